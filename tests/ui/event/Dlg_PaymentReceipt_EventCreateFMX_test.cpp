// The event-creation receipt: the files it leaves under "Your Events" for a coupon and for
// a card payment, their contents and owner-only permissions, the file URL of the coupon
// page, which receipt URLs may be opened, the clipboard text, and that no way of closing
// works before the confirmation is ticked.
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Payment_Data.h"
#include "support/FormTestKit.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/FormKeys.h"

namespace {

// 2024-03-05 18:07:09 UTC = 13:07:09 in New York (EST).
const TDateTime kNowUtc = ZoltTime::EncodeDateTime(2024, 3, 5, 18, 7, 9);

// A file that cannot be opened gives the text "<missing>", which no expected receipt equals, so
// the comparison itself fails and names the cause; an empty file still reads as an empty string.
// The Text flag is left out, so line ends are compared as they lie on disk.
QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

// Each test gets its own home folder, a pinned clock and a filled event, then calls Run as often
// as it needs. Run leaves the last dialog in FDialog, so paths, event and receipt text can be read
// after the window has closed, while visibility has to be captured by the handler before that.
class ReceiptDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        // A home folder with a space and parentheses in its path: the Documents folder,
        // and so the configuration folder, lie below it.
        FHome = FTemp.path() + QStringLiteral("/Jo Smith (staff)");
        ASSERT_TRUE(QDir().mkpath(FHome));
        // The environment belongs to the whole process and outlives the fixture, so the old values
        // are taken before they are overwritten.
        FOldHome = qgetenv("HOME");
        FOldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", FHome.toUtf8());
        qputenv("XDG_CONFIG_HOME", (FTemp.path() + QStringLiteral("/xdg")).toUtf8());
        // Proves that the configuration folder follows HOME before a dialog writes anything. If it
        // did not, the tests would put receipts into the real Documents folder of whoever runs
        // them.
        ASSERT_EQ(TDO_ClientConfig::ConfigFolder(), FHome + QStringLiteral("/Documents/Tovra/"));
        FFolder = FHome + QStringLiteral("/Documents/Tovra/Your Events/");
        ZoltTime::SetClockForTests([] { return kNowUtc; });

        // The code is given in lower case and without a space, while the tests expect ABC123 in
        // file names and "ABC 123" on screen, so both forms are proved to be derived. The creation
        // time, 18:06:01, differs from the clock's 18:07:09, so mixing up the two would show.
        FEvent.SetID(QStringLiteral("abc123"));
        FEvent.SetName(QStringLiteral("Torts & Remedies <Final>"));
        FEvent.SetPassword(QStringLiteral("Secret-Pass"));
        FEvent.SetAccommPIN(QStringLiteral("0427"));
        FEvent.SetCreatedUTC(ZoltTime::EncodeDateTime(2024, 3, 5, 18, 6, 1));
        // The charge gets an ID but no receipt URL. That makes this the coupon case, in which the
        // dialog writes a page of its own; the card payment test sets a URL first.
        FEvent.PaymentCharge()->SetID(QStringLiteral("Coupon Code: SPRING24; Transaction ID: {0F1E}"));
    }
    void TearDown() override
    {
        ZoltTime::SetClockForTests(nullptr);
        qputenv("HOME", FOldHome);
        qputenv("XDG_CONFIG_HOME", FOldXdg);
    }

    // Runs the dialog; handler drives it while it is shown.
    void Run(std::function<void(TdlgPaymentReceipt_EventCreate&)> handler = nullptr)
    {
        // The handler has to be queued before Execute, which shows the dialog and returns after it
        // has ended. A handler need not close the dialog: several tests leave it open and Execute
        // still comes back. The static_cast holds because this is the one dialog shown, which the
        // size check confirms.
        Seams::TTestDialogs dialogs;
        dialogs.Queue([&](QDialog* d) {
            if (handler)
                handler(*static_cast<TdlgPaymentReceipt_EventCreate*>(d));
        });
        FDialog = std::make_unique<TdlgPaymentReceipt_EventCreate>();
        FDialog->Execute(&FConfig, &FEvent);
        ASSERT_EQ(dialogs.Shown().size(), 1);
        EXPECT_EQ(dialogs.Shown()[0].Title, QStringLiteral("Transaction Receipt"));
    }

    template <class T>
    static T* Find(QWidget& d, const char* name)
    {
        return d.findChild<T*>(QString::fromLatin1(name));
    }

    QTemporaryDir FTemp;
    QString FHome;
    QString FFolder;
    QByteArray FOldHome, FOldXdg;
    TDO_ClientConfig FConfig;
    TDO_Event FEvent;
    // Declared last and so destroyed first: the dialog was handed pointers to FConfig and FEvent,
    // which are still alive while it goes.
    std::unique_ptr<TdlgPaymentReceipt_EventCreate> FDialog;
};

TEST_F(ReceiptDialog, CouponPaymentLeavesTheTextReceiptAndThePageWithItsFileUrl)
{
    Seams::TTestLauncher launcher;
    // Read while the dialog is up and checked afterwards, because isVisible gives false for a
    // button whose window has closed, which would say nothing about the button itself.
    bool viewVisible = false;
    QString shownName, shownCode, shownPassword, shownPIN;
    Run([&](TdlgPaymentReceipt_EventCreate& d) {
        viewVisible = Find<QPushButton>(d, "btnViewReceipt")->isVisible();
        shownName = Find<QLabel>(d, "txtEventName")->text();
        shownCode = Find<QLineEdit>(d, "txtEventID")->text();
        shownPassword = Find<QLineEdit>(d, "txtEventPassword")->text();
        shownPIN = Find<QLineEdit>(d, "txtEventAccommPIN")->text();
        QTest::mouseClick(Find<QPushButton>(d, "btnViewReceipt"), Qt::LeftButton);
    });

    const QString htm = FFolder + QStringLiteral("ABC123-Receipt.htm");
    const QString txt = FFolder + QStringLiteral("ABC123.txt");
    ASSERT_TRUE(QFileInfo::exists(htm));
    ASSERT_TRUE(QFileInfo::exists(txt));
    EXPECT_EQ(FDialog->HtmlReceiptFile(), htm);
    EXPECT_EQ(FDialog->TextReceiptFile(), txt);

    const QString url = FDialog->Event()->PaymentCharge()->ReceiptUrl();
    // Percent-encoding turns each space into %20 and the parentheses into %28 and %29. The
    // toLocalFile check below runs the other way, decoding the URL back to the plain path on disk.
    const QString encodedHome = FTemp.path() + QStringLiteral("/Jo%20Smith%20%28staff%29");
    EXPECT_EQ(url, QStringLiteral("file://") + encodedHome
                       + QStringLiteral("/Documents/Tovra/Your%20Events/ABC123-Receipt.htm"));
    EXPECT_EQ(QUrl(url).toLocalFile(), htm);

    // The whole text is compared, so order and line ends count too. The pinned 18:07:09 UTC is
    // 13:07:09 in New York and appears as 01:07:09 pm, whereas the page further down gives the
    // creation time in UTC.
    EXPECT_EQ(ReadText(txt), QStringLiteral("Saved: Mar 5, 2024 01:07:09 pm\n"
                                            "Event Name: Torts & Remedies <Final>\n"
                                            "Event Code: ABC 123\n"
                                            "Password: Secret-Pass\n"
                                            "Accommodation PIN: 0427\n"
                                            "Receipt URL: ")
                                 + url + QStringLiteral("\n"));

    const QString page = ReadText(htm);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    // The page (each of its lines ended by a line feed), then one line feed.
    EXPECT_TRUE(page.endsWith(QStringLiteral("</html>\n\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("ABC 123")));
    EXPECT_TRUE(page.contains(QStringLiteral("Secret-Pass")));
    EXPECT_TRUE(page.contains(QStringLiteral("0427")));
    EXPECT_TRUE(page.contains(QStringLiteral("2024/03/05 18:06:01 UTC")));
    // The charge ID reads "Coupon Code: SPRING24; Transaction ID: ..."; the page breaks the line
    // where the semicolon stood.
    EXPECT_TRUE(page.contains(QStringLiteral("Coupon Code: SPRING24<br>")));

    EXPECT_TRUE(viewVisible);
    EXPECT_EQ(shownName, QStringLiteral("Torts & Remedies <Final>"));
    EXPECT_EQ(shownCode, QStringLiteral("ABC 123"));
    EXPECT_EQ(shownPassword, QStringLiteral("Secret-Pass"));
    EXPECT_EQ(shownPIN, QStringLiteral("0427"));
    ASSERT_EQ(launcher.Opened().size(), 1);
    EXPECT_EQ(launcher.Opened()[0].toLocalFile(), htm);
    // The caller's event keeps its empty receipt URL.
    EXPECT_TRUE(FEvent.PaymentCharge()->ReceiptUrl().isEmpty());
}

TEST_F(ReceiptDialog, ReceiptsAreTheOwnersOnly)
{
    // A receipts folder left open by something else is closed again.
    ASSERT_TRUE(QDir().mkpath(FFolder));
    // In Qt's flags 0x7777 is read, write and execute for owner, current user, group and others,
    // so the folder starts fully open and the run has to narrow it.
    QFile::setPermissions(FFolder, QFileDevice::Permissions(0x7777));
    Run();
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString& name : {QStringLiteral("ABC123.txt"), QStringLiteral("ABC123-Receipt.htm")}) {
        const QFileDevice::Permissions p = QFileInfo(FFolder + name).permissions();
        // Qt may report the current user's rights besides the owner's, so those bits are masked
        // out. A file with 0x6600 leaves 0x6000, just the owner's read and write; group read would
        // leave 0x6040 and fail.
        EXPECT_EQ(p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner) << name.toStdString();
    }
    const QFileDevice::Permissions folder =
        QFileInfo(FFolder).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(folder, owner | QFileDevice::ExeOwner);
}

TEST_F(ReceiptDialog, CardPaymentLeavesOnlyTheTextReceiptWithTheProvidersUrl)
{
    const QString providerUrl = QStringLiteral("https://pay.example.com/receipts/acct_1/ch_2?s=ap");
    // A receipt URL already on the charge is what keeps the dialog from writing a page of its own.
    FEvent.PaymentCharge()->SetReceiptUrl(providerUrl);
    Seams::TTestLauncher launcher;
    bool viewVisible = false;
    Run([&](TdlgPaymentReceipt_EventCreate& d) {
        viewVisible = Find<QPushButton>(d, "btnViewReceipt")->isVisible();
        QTest::mouseClick(Find<QPushButton>(d, "btnViewReceipt"), Qt::LeftButton);
    });
    EXPECT_FALSE(QFileInfo::exists(FFolder + QStringLiteral("ABC123-Receipt.htm")));
    EXPECT_EQ(QDir(FFolder).entryList(QDir::Files), QStringList{QStringLiteral("ABC123.txt")});
    EXPECT_TRUE(ReadText(FFolder + QStringLiteral("ABC123.txt"))
                    .endsWith(QStringLiteral("\nReceipt URL: ") + providerUrl + QStringLiteral("\n")));
    EXPECT_TRUE(viewVisible);
    ASSERT_EQ(launcher.Opened().size(), 1);
    EXPECT_EQ(launcher.Opened()[0].toString(), providerUrl);
}

TEST_F(ReceiptDialog, ReceiptUrlsThatAreNotWebPagesAreNeverOpened)
{
    // One sample for each reason to refuse: a local file, a script, another network scheme, a path
    // without a scheme, and an https address without a host.
    for (const QString& url : {QStringLiteral("file:///Applications/Calculator.app"),
                               QStringLiteral("javascript:alert(1)"), QStringLiteral("smb://host/share"),
                               QStringLiteral("/usr/bin/open"), QStringLiteral("https://")}) {
        FEvent.PaymentCharge()->SetReceiptUrl(url);
        // A new launcher for each URL, so that a page opened for one address cannot be counted
        // against the next. viewVisible starts as true, the value the check rejects, so a handler
        // that did not run would fail the test.
        Seams::TTestLauncher launcher;
        bool viewVisible = true;
        Run([&](TdlgPaymentReceipt_EventCreate& d) {
            QPushButton* view = Find<QPushButton>(d, "btnViewReceipt");
            viewVisible = view->isVisible();
            // click() also reaches a hidden button as long as it is enabled, so hiding the button
            // would not be enough by itself.
            view->click();   // even a forced click opens nothing
        });
        EXPECT_FALSE(viewVisible) << url.toStdString();
        EXPECT_TRUE(launcher.Opened().isEmpty()) << url.toStdString();
        // The receipt still records what the server sent.
        EXPECT_TRUE(ReadText(FFolder + QStringLiteral("ABC123.txt")).endsWith(url + QStringLiteral("\n")));
    }
}

TEST_F(ReceiptDialog, FileNamesComeFromTheCodeMadeSafe)
{
    // An empty Stem means that the exact name is left open and its place is checked instead; a
    // filled one is the expected name without its ending. An ID that is empty or blank leaves no
    // code to use, so the time stands in: 13:07:09 gives Event-20240305-130709.
    struct Case {
        QString ID;
        QString Stem;
    };
    // The clock reads 13:07:09 local time on 2024-03-05.
    const Case cases[] = {
        {QStringLiteral("../../evil"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("   "), QStringLiteral("Event-20240305-130709")},
        {QString(), QStringLiteral("Event-20240305-130709")},
    };
    for (const Case& c : cases) {
        QDir(FFolder).removeRecursively();
        FEvent.SetID(c.ID);
        Run();
        const QStringList files = QDir(FFolder).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 2) << c.ID.toStdString();
        for (const QString& f : files) {
            EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
            EXPECT_NE(f, QStringLiteral("..")) << f.toStdString();
        }
        EXPECT_TRUE(FDialog->TextReceiptFile().startsWith(FFolder));
        EXPECT_TRUE(FDialog->HtmlReceiptFile().startsWith(FFolder));
        if (!c.Stem.isEmpty()) {
            EXPECT_TRUE(files.contains(c.Stem + QStringLiteral(".txt")));
            EXPECT_TRUE(files.contains(c.Stem + QStringLiteral("-Receipt.htm")));
        }
    }
    // Nothing landed beside or above the receipts folder.
    EXPECT_EQ(QDir(FHome + QStringLiteral("/Documents/Tovra")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Your Events")});
}

TEST_F(ReceiptDialog, RunningAgainReplacesBothFiles)
{
    Run();
    const QString txt = FFolder + QStringLiteral("ABC123.txt");
    const QString htm = FFolder + QStringLiteral("ABC123-Receipt.htm");
    ASSERT_TRUE(ReadText(txt).startsWith(QStringLiteral("Saved: Mar 5, 2024 01:07:09 pm\n")));
    // TDateTime counts days, so adding 1.0 moves the clock by exactly one day: the time of day
    // stays 01:07:09 pm and the date becomes Mar 6. The names hold the code and no time, so the
    // second run meets the first run's files.
    ZoltTime::SetClockForTests([] { return kNowUtc + 1.0; });
    FEvent.SetPassword(QStringLiteral("Changed"));
    Run();
    EXPECT_TRUE(ReadText(txt).startsWith(QStringLiteral("Saved: Mar 6, 2024 01:07:09 pm\n")));
    EXPECT_TRUE(ReadText(txt).contains(QStringLiteral("\nPassword: Changed\n")));
    EXPECT_TRUE(ReadText(htm).contains(QStringLiteral("Changed")));
    EXPECT_EQ(QDir(FFolder).entryList(QDir::Files).size(), 2);
}

TEST_F(ReceiptDialog, AFolderThatCannotBeMadeStillShowsTheReceipt)
{
    // A file where the receipts folder should be.
    ASSERT_TRUE(QDir().mkpath(FHome + QStringLiteral("/Documents/Tovra")));
    // A plain file under the folder's name makes creating the folder fail whatever rights the test
    // runs with, even as root.
    QFile blocker(FHome + QStringLiteral("/Documents/Tovra/Your Events"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bool shown = false, viewVisible = true;
    Run([&](TdlgPaymentReceipt_EventCreate& d) {
        shown = d.isVisible();
        viewVisible = Find<QPushButton>(d, "btnViewReceipt")->isVisible();
    });
    EXPECT_TRUE(shown);
    EXPECT_FALSE(viewVisible);
    EXPECT_TRUE(FDialog->Event()->PaymentCharge()->ReceiptUrl().isEmpty());
    EXPECT_TRUE(FDialog->TextReceiptFile().isEmpty());
    EXPECT_EQ(FDialog->BuildTextReceipt().last(), QStringLiteral("Receipt URL: "));
}

TEST_F(ReceiptDialog, CopyPutsTheFiveCredentialLinesOnTheClipboard)
{
    Seams::TTestClipboard clipboard;
    Seams::TTestMessageBoxes boxes;
    Run([&](TdlgPaymentReceipt_EventCreate& d) {
        QTest::mouseClick(Find<QPushButton>(d, "btnCopyToClipboard"), Qt::LeftButton);
    });
    const QString url = FDialog->Event()->PaymentCharge()->ReceiptUrl();
    EXPECT_EQ(clipboard.Text(), QStringLiteral("Event Name: Torts & Remedies <Final>\n"
                                               "Event Code: ABC 123\n"
                                               "Password: Secret-Pass\n"
                                               "Accommodation PIN: 0427\n"
                                               "Receipt URL: ")
                                    + url + QStringLiteral("\n"));
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(ReceiptDialog, AClipboardThatTakesNothingIsSaidSo)
{
    FormTestKit::TRefusingClipboard refusing;
    Seams::TTestMessageBoxes boxes;
    Run([&](TdlgPaymentReceipt_EventCreate& d) {
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnCopyToClipboard")));
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_EQ(refusing.Offered, 1);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.LastText(), QStringLiteral("Unable to copy to clipboard"));
}

TEST_F(ReceiptDialog, NoWayOfClosingWorksBeforeTheConfirmationIsTicked)
{
    struct Way {
        const char* Name;
        std::function<void(TdlgPaymentReceipt_EventCreate&)> Close;
    };
    const Way ways[] = {
        {"Close button", [](TdlgPaymentReceipt_EventCreate& d) {
             // Both a mouse click and a call of click() are tried; Qt ignores either on a disabled
             // button.
             QPushButton* ok = d.findChild<QPushButton*>(QStringLiteral("btnOK"));
             QTest::mouseClick(ok, Qt::LeftButton);
             ok->click();
         }},
        {"Escape", [](TdlgPaymentReceipt_EventCreate& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"window close box", [](TdlgPaymentReceipt_EventCreate& d) { d.close(); }},
        {"accept", [](TdlgPaymentReceipt_EventCreate& d) { d.accept(); }},
    };
    for (const Way& way : ways) {
        // Each flag starts at the value its check rejects, so a handler that stopped early or did
        // not run cannot pass.
        bool openAfterTry = false, okEnabledBefore = true, okEnabledTicked = false, okEnabledCleared = true;
        bool closedAfterTick = false;
        Run([&](TdlgPaymentReceipt_EventCreate& d) {
            QCheckBox* tick = Find<QCheckBox>(d, "cbxOK");
            QPushButton* ok = Find<QPushButton>(d, "btnOK");
            okEnabledBefore = ok->isEnabled();
            // The way is tried in three states: not yet ticked, ticked and cleared again, and
            // ticked. The middle one shows that the dialog goes by the box's present state and
            // does not remember an earlier tick. openAfterTry is joined with && so that it holds
            // the result of both refusals.
            way.Close(d);
            openAfterTry = d.isVisible();
            QTest::mouseClick(tick, Qt::LeftButton);
            okEnabledTicked = ok->isEnabled();
            QTest::mouseClick(tick, Qt::LeftButton);
            okEnabledCleared = ok->isEnabled();
            way.Close(d);
            openAfterTry = openAfterTry && d.isVisible();
            tick->setChecked(true);
            way.Close(d);
            closedAfterTick = !d.isVisible();
        });
        EXPECT_FALSE(okEnabledBefore) << way.Name;
        EXPECT_TRUE(openAfterTry) << way.Name;
        EXPECT_TRUE(okEnabledTicked) << way.Name;
        EXPECT_FALSE(okEnabledCleared) << way.Name;
        EXPECT_TRUE(closedAfterTick) << way.Name;
    }
}

} // namespace

// From the keyboard: Tab runs the buttons, the tick and the credentials; Return on a
// focused button works that button; the tick by Space, then Return closes (Close is the
// default, enabled by the tick); every control is named by its label.
TEST_F(ReceiptDialog, TheKeyboardReachesEverythingAndReturnClosesOnlyOnceTicked)
{
    Seams::TTestLauncher launcher;
    Seams::TTestClipboard clipboard;
    bool closed = false;
    Run([&](TdlgPaymentReceipt_EventCreate& d) {
        ASSERT_TRUE(FormKeys::Ready(&d));
        EXPECT_TRUE(FormKeys::Unnamed(&d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(&d));
        EXPECT_EQ(FormKeys::SpokenName(Find<QLineEdit>(d, "txtEventAccommPIN")), QStringLiteral("Accomm. PIN"));
        EXPECT_EQ(FormKeys::FocusedName(&d), "btnViewReceipt");
        FormKeys::Press(&d, Qt::Key_Return);
        EXPECT_EQ(launcher.Opened().size(), 1);
        // Six steps lead round the full circle back to the start. btnOK is missing from it because
        // a disabled button takes no focus.
        EXPECT_EQ(FormKeys::Walk(&d, 6),
                  "btnCopyToClipboard cbxOK txtEventID txtEventPassword txtEventAccommPIN btnViewReceipt");
        EXPECT_EQ(FormKeys::Walk(&d, 1), "btnCopyToClipboard");
        FormKeys::Press(&d, Qt::Key_Return);
        EXPECT_TRUE(clipboard.Text().startsWith(QStringLiteral("Event Name: ")));
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(FormKeys::Walk(&d, 1), "cbxOK");
        FormKeys::Press(&d, Qt::Key_Return);   // not ticked: Close is disabled
        EXPECT_TRUE(d.isVisible());
        FormKeys::Press(&d, Qt::Key_Space);
        ASSERT_TRUE(Find<QCheckBox>(d, "cbxOK")->isChecked());
        EXPECT_EQ(FormKeys::DefaultButton(&d), Find<QPushButton>(d, "btnOK"));
        // Focus still lies on the tick box, so Return goes to the default button, which the tick
        // has just enabled.
        FormKeys::Press(&d, Qt::Key_Return);
        closed = !d.isVisible();
    });
    EXPECT_TRUE(closed);
}
