// What every form shares: the brand strip follows the configuration and stays inside the
// header, the primary button's face follows its state (enabled, focused, under the mouse,
// held down), the busy state disables the inputs but not Cancel, questions
// carry their default buttons, help pop-ups close by themselves, and UTC fields are shown
// and read back in local time.
#include "ui/kit/Form_Common.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include "support/FormTestKit.h"
#include "support/WaitFor.h"

namespace {

struct TSampleForm : QDialog {
    TSampleForm()
    {
        resize(400, 300);
        common = new TFormCommon(this);
        common->BuildHeader(QStringLiteral("Specify Event"));
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtID"));
        cancel = new QPushButton(QStringLiteral("Cancel"), this);
        common->BuildPrimaryButton(this, QStringLiteral("Open"));
        common->SetBusyInputs({edit});
        common->SetValidator([this] { return !edit->text().isEmpty(); });
    }
    TFormCommon* common;
    QLineEdit* edit;
    QPushButton* cancel;
};

} // namespace

TEST(FormCommon, HeaderControlsCarryTheirNames)
{
    TSampleForm form;
    for (const char* name : {"rectTop", "imgTovra", "imgCorvantis", "lblDescription", "rectBrand", "lblBrand",
                             "rectBackground", "aniBusy", "btnOK", "rectOK", "lblOK"})
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(form.common->rectTop()->height(), TFormCommon::kHeaderHeight);
    EXPECT_EQ(form.common->rectTop()->FillColor(), 0xFF000000u);
    EXPECT_EQ(form.common->rectBackground()->FillColor(), FormColors::Background);
    EXPECT_FALSE(form.common->imgTovra()->pixmap().isNull());
}

TEST(FormCommon, BrandStripFollowsTheConfigurationAndHidesWithoutText)
{
    TSampleForm form;
    form.show();
    TDO_ClientConfig config;
    config.Brand()->SetLabel_Text(QStringLiteral("Law School"));
    config.Brand()->SetRect_FillColor(0xFF112233u);
    config.Brand()->SetRect_StrokeColor(0xFF445566u);
    config.Brand()->SetLabel_ForeColor(0xFFFFEE00u);
    form.common->ApplyBranding(&config);
    EXPECT_TRUE(form.common->rectBrand()->isVisible());
    EXPECT_EQ(form.common->lblBrand()->text(), QStringLiteral("Law School"));
    EXPECT_EQ(form.common->rectBrand()->FillColor(), 0xFF112233u);
    EXPECT_EQ(form.common->rectBrand()->StrokeColor(), 0xFF445566u);
    EXPECT_EQ(LabelColor(form.common->lblBrand()), 0xFFFFEE00u);

    // The strip stands on the header's lower edge, clear of the logo, and reaches no lower:
    // the form's first row starts right below the header.
    for (const QString& text : {QStringLiteral("Law School"), QStringLiteral("<b>Faculty of Law</b>")}) {
        config.Brand()->SetLabel_Text(text);
        form.common->ApplyBranding(&config);
        const QRect strip = form.common->rectBrand()->geometry();
        EXPECT_EQ(strip.bottom() + 1, TFormCommon::kHeaderHeight) << text.toStdString();
        EXPECT_EQ(strip.left(), 0);
        EXPECT_FALSE(strip.intersects(form.common->imgTovra()->geometry())) << text.toStdString();
        EXPECT_TRUE(QRect(QPoint(), strip.size()).contains(form.common->lblBrand()->geometry())) << text.toStdString();
    }

    config.Brand()->SetLabel_Text(QString());
    form.common->ApplyBranding(&config);
    EXPECT_FALSE(form.common->rectBrand()->isVisible());
}

TEST(FormCommon, BusyStateDisablesInputsAndPrimaryButtonButNotCancel)
{
    TSampleForm form;
    form.show();
    form.common->Revalidate();
    EXPECT_FALSE(form.common->btnOK()->isEnabled());
    EXPECT_EQ(form.common->OKFaceColor(), FormColors::OKDisabled);
    form.edit->setText(QStringLiteral("ABC"));
    form.common->Revalidate();
    EXPECT_TRUE(form.common->btnOK()->isEnabled());
    EXPECT_EQ(form.common->OKFaceColor(), FormColors::OKEnabled);

    form.common->SetBusy(true);
    EXPECT_TRUE(form.common->aniBusy()->isVisible());
    EXPECT_TRUE(form.common->aniBusy()->IsAnimating());
    EXPECT_FALSE(form.edit->isEnabled());
    EXPECT_TRUE(form.cancel->isEnabled());
    EXPECT_FALSE(form.common->btnOK()->isEnabled());
    EXPECT_EQ(form.common->OKFaceColor(), FormColors::OKDisabled);

    form.common->SetBusy(false);
    EXPECT_FALSE(form.common->aniBusy()->isVisible());
    EXPECT_FALSE(form.common->aniBusy()->IsAnimating());
    EXPECT_TRUE(form.edit->isEnabled());
    EXPECT_TRUE(form.common->btnOK()->isEnabled());
}

TEST(FormCommon, ClickOnTheFaceReachesTheButton)
{
    TSampleForm form;
    form.show();
    form.common->SetOKEnabled(true);
    int clicks = 0;
    QObject::connect(form.common->btnOK(), &QPushButton::clicked, [&] { ++clicks; });
    form.common->btnOK()->setGeometry(100, 150, 120, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Clicks go to the window, which finds the control under the point as a real click does.
    QWindow* window = form.windowHandle();
    const QPoint centre = form.common->lblOK()->mapTo(&form, form.common->lblOK()->rect().center());
    const QPoint corner = form.common->rectOK()->mapTo(&form, QPoint(4, 4));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    // The second click far from the first and later, so that it is not a double click.
    QTest::mouseClick(window, Qt::LeftButton, {}, corner, 500);
    EXPECT_EQ(clicks, 2);
    form.common->SetOKEnabled(false);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre, 500);
    EXPECT_EQ(clicks, 2);
}

// The face keeps its colour at rest and shows, through the window, the focus (a white ring
// inside its edge), the mouse over it and the press, each looking different; a disabled
// face shows its disabled fill whatever the mouse does.
TEST(FormCommon, PrimaryFaceShowsFocusHoverAndPress)
{
    TSampleForm form;
    form.edit->setText(QStringLiteral("ABC"));
    form.common->Revalidate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QPushButton* ok = form.common->btnOK();
    TRectangle* face = form.common->rectOK();
    ok->setGeometry(100, 150, 160, 44);
    QWindow* window = form.windowHandle();
    const QPoint outside(20, 280);
    QTest::mouseMove(window, outside);
    form.edit->setFocus();
    const auto pixel = [&](const QImage& img, QPoint at) { return img.pixelColor(at).rgb(); };
    const QPoint ringAt(1, face->height() / 2);   // on the ring's left side
    const QPoint fillAt(0, 0);                    // outside the ring

    const QImage rest = face->grab().toImage();
    EXPECT_EQ(face->ShownFillColor(), FormColors::OKEnabled);
    EXPECT_EQ(pixel(rest, fillAt), ToQColor(FormColors::OKEnabled).rgb());
    EXPECT_EQ(pixel(rest, ringAt), ToQColor(FormColors::OKEnabled).rgb());

    // Tab from the edit: Cancel, then OK.
    for (int i = 0; i < 3 && !ok->hasFocus(); ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(ok->hasFocus());
    const QImage focused = face->grab().toImage();
    EXPECT_NE(focused, rest);
    EXPECT_EQ(pixel(focused, ringAt), QColor(Qt::white).rgb());
    EXPECT_EQ(pixel(focused, fillAt), ToQColor(FormColors::OKEnabled).rgb());

    const QPoint centre = ok->mapTo(&form, ok->rect().center());
    QTest::mouseMove(window, centre);
    EXPECT_EVENTUALLY(ok->underMouse(), 2000);
    const QImage hovered = face->grab().toImage();
    EXPECT_EQ(face->ShownFillColor(), FromQColor(ToQColor(FormColors::OKEnabled).darker(TRectangle::kHoverDarker)));
    EXPECT_EQ(pixel(hovered, fillAt), ToQColor(face->ShownFillColor()).rgb());

    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(ok->isDown());
    const QImage pressed = face->grab().toImage();
    EXPECT_EQ(face->ShownFillColor(), FromQColor(ToQColor(FormColors::OKEnabled).darker(TRectangle::kPressedDarker)));
    EXPECT_EQ(pixel(pressed, fillAt), ToQColor(face->ShownFillColor()).rgb());
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(ok->isDown());
    for (const QImage* a : {&rest, &focused, &hovered, &pressed}) {
        for (const QImage* b : {&rest, &focused, &hovered, &pressed}) {
            if (a != b) {
                EXPECT_NE(*a, *b);
            }
        }
    }

    // Disabled: the disabled fill, under the mouse or pressed alike.
    form.edit->clear();
    form.common->Revalidate();
    ASSERT_FALSE(ok->isEnabled());
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    const QImage disabled = face->grab().toImage();
    EXPECT_EQ(face->ShownFillColor(), FormColors::OKDisabled);
    EXPECT_EQ(pixel(disabled, QPoint(face->width() / 2, 2)), ToQColor(FormColors::OKDisabled).rgb());
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
}

TEST(FormCommon, FailureTextAndQuestionsThroughTheSeams)
{
    EXPECT_EQ(FormTexts::FailureText(QStringLiteral("open event"), false, QStringLiteral("Forbidden")),
              QStringLiteral("Unable to open event.\r\nForbidden"));
    EXPECT_EQ(FormTexts::FailureText(QStringLiteral("open event"), true, QStringLiteral("Upgrade Required")),
              QStringLiteral("Unable to open event.\r\nPlease upgrade to the latest version of this software."));

    TSampleForm form;
    Seams::TTestMessageBoxes boxes;
    boxes.QueueAnswer(Seams::btnYes);
    EXPECT_TRUE(form.common->ConfirmDestructive(QStringLiteral("Delete? This cannot be undone. Proceed?")));
    boxes.QueueAnswer(Seams::btnNo);
    EXPECT_FALSE(form.common->ConfirmImport(QStringLiteral("Import? Proceed?")));
    form.common->ShowError(QStringLiteral("Unable to x.\r\n<b>y</b>"));
    ASSERT_EQ(boxes.Shown().size(), 3);
    EXPECT_EQ(boxes.Shown()[0].Default, Seams::btnNo);
    EXPECT_EQ(boxes.Shown()[1].Default, Seams::btnYes);
    EXPECT_EQ(boxes.Shown()[2].Kind, Seams::bkError);
    EXPECT_EQ(boxes.Shown()[2].Text, QStringLiteral("Unable to x.\r\n<b>y</b>"));
}

TEST(FormCommon, HelpPopupClosesByItselfAndOnClick)
{
    TSampleForm form;
    form.show();
    auto* popup = new THelpPopup(&form, true);
    popup->AddMessage(QStringLiteral("lblMsgA"), QStringLiteral("Help A"));
    popup->AddMessage(QStringLiteral("lblMsgB"), QStringLiteral("Help B"));
    popup->TimerHidePopup()->setInterval(50);   // 5000 ms in the program
    EXPECT_EQ(THelpPopup::kHideAfterMs, 5000);

    popup->Open(form.edit, QStringLiteral("lblMsgB"), 200);
    EXPECT_TRUE(popup->IsOpen());
    EXPECT_FALSE(popup->findChild<QLabel*>(QStringLiteral("lblMsgA"))->isVisible());
    EXPECT_TRUE(popup->findChild<QLabel*>(QStringLiteral("lblMsgB"))->isVisible());
    EXPECT_TRUE(popup->TimerHidePopup()->isActive());
    EXPECT_EVENTUALLY(!popup->IsOpen(), 2000);
    EXPECT_FALSE(popup->TimerHidePopup()->isActive());

    popup->TimerHidePopup()->setInterval(60000);
    popup->Open(form.edit, QStringLiteral("lblMsgA"), 200);
    QTest::mouseClick(popup->rectMsg(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(popup->IsOpen());
}

TEST(FormCommon, MinimumClientSizeSpringsBack)
{
    QWidget w;
    SetMinimumClientSize(&w, 450, 713);
    w.show();
    w.resize(100, 100);
    EXPECT_EQ(w.width(), 713);
    EXPECT_EQ(w.height(), 450);
}

// ctest pins TZ=America/New_York: -5 h in winter, -4 h in summer.
TEST(FormCommon, UtcFieldsShownInLocalTimeAndReadBack)
{
    struct TCase {
        int y, mo, d, h, mi;      // UTC
        int localDay, localHour;
    } cases[] = {
        {2026, 1, 15, 3, 30, 14, 22},    // winter: previous local day
        {2026, 7, 15, 16, 5, 15, 12},    // summer
    };
    for (const TCase& c : cases) {
        const TDateTime utc = ZoltTime::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, 0);
        QDate date;
        QTime time;
        FormTime::UtcToLocalParts(utc, date, time);
        EXPECT_EQ(date.day(), c.localDay);
        EXPECT_EQ(time.hour(), c.localHour);
        EXPECT_EQ(time.minute(), c.mi);
        EXPECT_NEAR(FormTime::LocalPartsToUtc(date, time), utc, 1e-8);
    }
}

// The grids' date and time cells of a UTC field (the student lists, the upload list): the
// local wall clock, and nothing at all for a field the server did not set, in every zone.
TEST(FormCommon, UtcCellTextsShowTheLocalClockAndNothingForAFieldNotSet)
{
    for (const char* tz : {"America/New_York", "Pacific/Auckland", "UTC", "Asia/Kolkata"}) {
        FormTestKit::TScopedTimeZone zone(tz);
        EXPECT_TRUE(FormTime::DateCellText(0).isEmpty()) << tz;
        EXPECT_TRUE(FormTime::TimeCellText(0).isEmpty()) << tz;
        EXPECT_TRUE(FormTime::DateCellText(-1).isEmpty()) << tz;
        EXPECT_TRUE(FormTime::DateCellText(std::nan("")).isEmpty()) << tz;
        EXPECT_TRUE(FormTime::TimeCellText(std::nan("")).isEmpty()) << tz;
    }
    const struct {
        const char* tz;
        const char* date;
        const char* time;
    } cases[] = {
        // 2024-03-10 07:05:09 UTC: the night daylight saving began in New York.
        {"America/New_York", "Mar 10, 2024", "03:05:09"},
        {"Pacific/Auckland", "Mar 10, 2024", "20:05:09"},
        {"UTC", "Mar 10, 2024", "07:05:09"},
        {"Asia/Kolkata", "Mar 10, 2024", "12:35:09"},
    };
    const TDateTime utc = ZoltTime::EncodeDateTime(2024, 3, 10, 7, 5, 9);
    for (const auto& c : cases) {
        FormTestKit::TScopedTimeZone zone(c.tz);
        EXPECT_EQ(FormTime::DateCellText(utc), QString::fromLatin1(c.date)) << c.tz;
        EXPECT_EQ(FormTime::TimeCellText(utc), QString::fromLatin1(c.time)) << c.tz;
    }
}
