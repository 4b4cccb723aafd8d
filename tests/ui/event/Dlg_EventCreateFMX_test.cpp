// The older event-creation dialog: its own time window for OPEN and CLOSE, the 5 MB limit of
// the question file, the name label that is its own issue marker, the duration help that
// opens on the first tick, the information box, and the create road against the fake server.
#include "ui/event/Dlg_EventCreateFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "support/EventDialogKit.h"
#include "support/FormKeys.h"
#include "ui/kit/Form_Common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

using namespace EventDialogKit;

// TDateTime counts in days, so an hour is 1/24 of one; the tests add such fractions straight to
// kNowUtc.
const TDateTime kHour = 1.0 / 24.0;

class OlderCreateDialog : public TDialogFixture<TdlgEventCreate> {
protected:
    // The dialog fetches the fee when it opens and stays busy meanwhile, so the handler waits for
    // that to end. A timeout is recorded with ADD_FAILURE, which does not stop the run: the
    // handler is still called, and its own checks may then fail as a consequence. The result is
    // that of RunDialog.
    bool Run(std::function<void(TdlgEventCreate*)> handler)
    {
        return RunDialog([&](TdlgEventCreate* dlg) {
            if (!SpinUntil([dlg] { return !dlg->IsBusy(); }))
                ADD_FAILURE() << "fee not fetched";
            handler(dlg);
        });
    }

    // OPEN and CLOSE through the local date and time edits.
    static void SetTimes(TdlgEventCreate* d, TDateTime openUtc, TDateTime closeUtc)
    {
        // The edits hold local time while the cases are reckoned in UTC, so both moments are
        // converted first and the expectations do not depend on the time zone of the machine. The
        // four setters run one after another, so the dialog passes through mixed states; check it
        // after the last one.
        QDate date;
        QTime time;
        FormTime::UtcToLocalParts(openUtc, date, time);
        d->dtpAvailabilityStartLocalDate->setDate(date);
        d->dtpAvailabilityStartLocalTime->setTime(time);
        FormTime::UtcToLocalParts(closeUtc, date, time);
        d->dtpAvailabilityStopLocalDate->setDate(date);
        d->dtpAvailabilityStopLocalTime->setTime(time);
    }

    // The size is part of the name, so files of different sizes stand side by side in the
    // temporary folder. resize sets the length without writing any PDF content: tests that use
    // this file rely on its size alone. The file is closed when f goes out of scope, before the
    // caller hands the path to the dialog.
    QString FileOfSize(qint64 size)
    {
        const QString path = FTemp.filePath(QStringLiteral("q%1.pdf").arg(size));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        return path;
    }

    // Brings the form to the point where Create Event is enabled, provided the file is acceptable;
    // the times keep their presets. The file name has to be queued before the click, because the
    // click asks for a file and takes the queued answer.
    void Fill(TdlgEventCreate* d, const QString& file)
    {
        Type(d, "txtName", QStringLiteral("Torts Final"));
        Type(d, "txtPassword", QStringLiteral("Secret-1"));
        FFiles.QueueFileName(file);
        Click(d, "btnResourceFilename");
    }
};

} // namespace

TEST_F(OlderCreateDialog, OpenAndCloseMustLieInTheirWindows)
{
    const TAlphaColor dark = FormColors::LabelInvalidDark;
    // An empty Issue also means that Create Event must be enabled; the two colours tell which of
    // the labels carries the blame.
    struct TCase {
        const char* Name;
        TDateTime Open;
        TDateTime Close;
        QString Issue;
        TAlphaColor OpenLabel;
        TAlphaColor CloseLabel;
    };
    const TDateTime day = 1.0;
    const TDateTime minute = 1.0 / 1440.0;
    const TAlphaColor ok = FormColors::LabelValid;
    // The accepted ranges are wider than the messages say: OPEN passes at 24 hours 30 minutes ago
    // and fails at 25 hours, passes at 30 days 12 hours ahead and fails at 31 days 1 minute. CLOSE
    // passes at exactly 31 days after OPEN and fails one minute later. The rows that move OPEN
    // ahead of now set CLOSE to the same moment, so the span between the two cannot add an issue.
    // In the last row both labels turn dark, as the order of the two is at fault.
    const std::vector<TCase> cases = {
        {"24 hours 30 minutes ago", kNowUtc - day - 30 * minute, kNowUtc, {}, ok, ok},
        {"25 hours ago", kNowUtc - day - kHour, kNowUtc, QStringLiteral("OPEN can be no earlier than 24 hours ago"), dark,
         ok},
        {"30 days 12 hours ahead", kNowUtc + 30 * day + 12 * kHour, kNowUtc + 30 * day + 12 * kHour, {}, ok, ok},
        {"31 days 1 minute ahead", kNowUtc + 31 * day + minute, kNowUtc + 31 * day + minute,
         QStringLiteral("OPEN can be up to 30 days from now"), dark, ok},
        {"CLOSE 31 days after OPEN", kNowUtc, kNowUtc + 31 * day, {}, ok, ok},
        {"CLOSE 31 days 1 minute after OPEN", kNowUtc, kNowUtc + 31 * day + minute,
         QStringLiteral("CLOSE can be up to 30 days from OPEN"), ok, dark},
        {"CLOSE before OPEN", kNowUtc + day, kNowUtc + day - minute, QStringLiteral("CLOSE must be later than OPEN"), dark,
         dark},
    };
    Run([&](TdlgEventCreate* d) {
        // With name, password and file in place, the times are the one thing left that can block
        // the button.
        Fill(d, FPdf);
        // One dialog serves the whole table, so a valid row after an invalid one also proves that
        // the issue, the colours and the button recover.
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            SetTimes(d, c.Open, c.Close);
            EXPECT_EQ(d->btnOK->isEnabled(), c.Issue.isEmpty());
            EXPECT_EQ(d->Common()->OKFaceColor(), c.Issue.isEmpty() ? FormColors::OKEnabled : FormColors::OKDisabled);
            EXPECT_EQ(Issue(d), c.Issue);
            EXPECT_EQ(LabelColor(d->lblAvailabilityStartLocal), c.OpenLabel);
            EXPECT_EQ(LabelColor(d->lblAvailabilityStopLocal), c.CloseLabel);
        }
    });
}

TEST_F(OlderCreateDialog, TheQuestionFileMayHoldUpToFiveMegabytes)
{
    struct TCase {
        qint64 Size;
        bool OK;
        QString Issue;
    };
    // The limit is inclusive: 5 * 1024 * 1024 = 5242880 bytes pass and one byte more is refused.
    // An empty file is refused too, but without an issue text: the dark label is its sole sign.
    const TCase cases[] = {
        {1, true, {}},
        {5242880, true, {}},
        {5242881, false, QStringLiteral("Maximum PDF file size 5 MB")},
        {0, false, {}},
    };
    Run([&](TdlgEventCreate* d) {
        Fill(d, FPdf);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Size);
            // Every round picks a new file over the one before, so the accepted file of an earlier
            // round must not keep the button enabled.
            FFiles.QueueFileName(FileOfSize(c.Size));
            Click(d, "btnResourceFilename");
            EXPECT_EQ(d->btnOK->isEnabled(), c.OK);
            EXPECT_EQ(Issue(d), c.Issue);
            EXPECT_EQ(LabelColor(d->lblResourceFilename), c.OK ? FormColors::LabelValid : FormColors::LabelInvalidDark);
        }
    });
}

TEST_F(OlderCreateDialog, TheNameLabelIsItsOwnIssueMarker)
{
    // Fill is left out here on purpose of the check: the texts and presets are those of an
    // untouched form.
    Run([&](TdlgEventCreate* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Create Event"));
        EXPECT_EQ(d->size(), QSize(TdlgEventCreate::kClientWidth, TdlgEventCreate::kClientHeight));
        EXPECT_EQ(d->lblPassword->text(), QStringLiteral("Set password"));
        EXPECT_EQ(d->cbxResourceAllowSave->text(), QStringLiteral("Let students save question"));
        EXPECT_EQ(d->txtPassword->echoMode(), QLineEdit::Password);
        // Presets: today at the start of the hour.
        EXPECT_EQ(d->dtpAvailabilityStartLocalTime->time(), QTime(14, 0, 0));
        EXPECT_EQ(d->dtpAvailabilityStopLocalDate->date(), QDate(2024, 3, 5));
        // While the name is empty the label itself carries the request, as red markup; typing a
        // name brings back the plain caption. The password, still empty, is marked by its label
        // colour instead.
        EXPECT_EQ(d->lblName->text(),
                  QStringLiteral("<font color=\"#CC0000\">Enter new exam or task <b>Event Name</b></font>"));
        Type(d, "txtName", QStringLiteral("Torts"));
        EXPECT_EQ(d->lblName->text(), TdlgEventCreate::NameCaption());
        EXPECT_EQ(LabelColor(d->lblPassword), FormColors::LabelInvalidDark);
    });
}

TEST_F(OlderCreateDialog, TheDurationHelpOpensOnTheFirstTickOnly)
{
    Run([&](TdlgEventCreate* d) {
        EXPECT_EQ(d->popupMsg->TimerHidePopup(), nullptr);   // stays until clicked
        EXPECT_FALSE(d->lstDurationLimit_Days->isEnabled());
        // The first tick opens the help and sets the flag that DurationLimitPopupShownBefore
        // reports.
        d->cbxDurationLimit_InMinutes->click();
        EXPECT_TRUE(d->popupMsg->IsOpen());
        EXPECT_TRUE(d->DurationLimitPopupShownBefore());
        QLabel* msg = Find<QLabel>(d->popupMsg, "lblMsgDurationLimit");
        EXPECT_TRUE(msg->text().contains(QStringLiteral("Instructors MUST add student IDs for ALL answer files expected.")));
        EXPECT_TRUE(msg->text().contains(QStringLiteral("Set this up on the Edit Event screen.")));
        d->popupMsg->ClosePopup();
        // Two clicks clear the box and tick it again. The second tick must leave the help shut
        // because the flag is already set; the button below opens it regardless of the flag.
        d->cbxDurationLimit_InMinutes->click();
        d->cbxDurationLimit_InMinutes->click();
        EXPECT_FALSE(d->popupMsg->IsOpen());
        Click(d, "btnDurationLimit_InMinutes");
        EXPECT_TRUE(d->popupMsg->IsOpen());
        EXPECT_EQ(d->popupMsg->width(), 256);

        QTest::mouseClick(d->lblAboutAccommodations, Qt::LeftButton);
    });
    // The information box came from the click on the label; the ticks and the help popup added
    // none.
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    EXPECT_EQ(FBoxes.Shown()[0].Kind, Seams::bkInformation);
    EXPECT_TRUE(FBoxes.Shown()[0].Text.startsWith(
        QStringLiteral("If ANY student requires an accommodation,\r\nALL student IDs must be entered for the event.")));
}

TEST_F(OlderCreateDialog, TheDurationListsStayShutWhileTheirBoxIsClearAfterTheFee)
{
    // The gate holds back the fee reply so that the dialog can be looked at while busy. The filter
    // keeps its own shared pointer, so the gate lives as long as the filter does.
    auto gate = std::make_shared<FakeGate>();
    FServer.SetReplyFilter([gate](const FakeRequest& rq, FakeResponse reply) {
        return rq.Path.startsWith("/v1/customer/fetch_fee/") ? FakeResponse::HeldBy(gate, reply) : reply;
    });
    // Run is no use here, since it waits for the fee before it calls the handler. This one has to
    // see the name disabled first, then open the gate itself.
    FDialogs.Queue([&](QDialog* dlg) {
        auto* d = static_cast<TdlgEventCreate*>(dlg);
        EXPECT_FALSE(d->txtName->isEnabled());
        gate->Open();
        ASSERT_TRUE(SpinUntil([d] { return !d->IsBusy(); }));
        EXPECT_TRUE(d->txtName->isEnabled());
        EXPECT_TRUE(d->cbxDurationLimit_InMinutes->isEnabled());
        // The end of the fetch enables the form, yet the hours list depends on its check box as
        // well; enabling everything alike would break this.
        EXPECT_FALSE(d->lstDurationLimit_Hours->isEnabled());
    });
    FDialog = std::make_unique<TdlgEventCreate>();
    FDialog->Execute(&FConfig);
}

TEST_F(OlderCreateDialog, CreatesTheEventWithoutStudentsAndShowsTheReceipt)
{
    const bool ok = Run([&](TdlgEventCreate* d) {
        Fill(d, FPdf);
        ASSERT_TRUE(d->btnOK->isEnabled());
        // Both answers must be queued before the click, which starts the payment and, after the
        // create, the receipt.
        QueueCouponPayment();
        QueueReceipt();
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(FBoxes.Shown().size(), 0) << FBoxes.LastText().toStdString();
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Action(), TDO_Event_Request::raCreateFromQuorvel);
    EXPECT_EQ(sent[0]->CustomerID(), QStringLiteral("CUST-0042"));
    EXPECT_EQ(sent[0]->ClientVersion(), TquilUtil_ApplicationVersion::Version_AsString(QString()));
    EXPECT_FALSE(sent[0]->CouponTransaction()->Token().isEmpty());
    EXPECT_TRUE(sent[0]->Students()->Entries().empty());
    // The dialog object outlives its own closing, so the event and the ID it got can still be
    // read. ASSERT stops here on an empty ID, because the receipt is looked up by it.
    ASSERT_FALSE(FDialog->Event()->ID().isEmpty());
    EXPECT_TRUE(TextReceipt(FDialog->Event()->ID()).contains(QStringLiteral("Password: Secret-1")));
}

TEST_F(OlderCreateDialog, AFailedCreateIsToldAndCancelSendsNothing)
{
    // Just the create path is answered with 426; the fee request passes through, or the dialog
    // would not get ready.
    FServer.SetReplyFilter([](const FakeRequest& rq, FakeResponse reply) {
        return rq.Path == "/v1/event" ? FakeResponse::Make(426, "Upgrade Required") : reply;
    });
    Run([&](TdlgEventCreate* d) {
        Fill(d, FPdf);
        // The first attempt is cancelled at the payment step, so no request may have gone out. The
        // second one pays, reaches the server and fails.
        FDialogs.Queue([](QDialog* m) { Click(m, "btnCancel"); });
        Click(d, "btnOK");
        EXPECT_TRUE(EventRequests().empty());
        QueueCouponPayment();
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([this] { return FBoxes.Shown().size() > 0; }));
        EXPECT_TRUE(d->isVisible());
        Click(d, "btnCancel");
    });
    // A single box for two attempts: cancelling the payment is silent, and the 426 becomes the
    // request to upgrade.
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    EXPECT_EQ(FBoxes.Shown()[0].Text,
              QStringLiteral("Unable to create event.\r\nPlease upgrade to the latest version of this software."));
}

// Top to bottom: the name (the old order jumped from it to the password), the schedule,
// the duration, the question, the password, then Close and Create Event as they stand;
// Return creates only while it may; every control is named.
TEST_F(OlderCreateDialog, TabWalksTopToBottomReturnCreatesAndEveryControlIsNamed)
{
    Run([&](TdlgEventCreate* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtName");
        // Thirteen stops, then the name and the first date again, which proves that the ring
        // closes. Create Event is missing from it because the incomplete form keeps it disabled;
        // the duration lists are disabled too while their box is clear.
        EXPECT_EQ(FormKeys::Walk(d, 15),
                  "dtpAvailabilityStartLocalDate dtpAvailabilityStartLocalTime dtpAvailabilityStopLocalDate "
                  "dtpAvailabilityStopLocalTime cbxDurationLimit_InMinutes btnDurationLimit_InMinutes "
                  "lblAboutAccommodations txtResourceFilename btnResourceFilename cbxResourceAllowSave txtPassword "
                  "btnPasswordShowHide btnCancel txtName dtpAvailabilityStartLocalDate");
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_TRUE(FormKeys::SymbolButtonsWithoutTip(d).isEmpty());
        // The name's markup caption is not what a screen reader says.
        EXPECT_EQ(FormKeys::SpokenName(d->txtName), QStringLiteral("Event Name"));

        // Incomplete: Return does nothing. Complete: Return is Create Event (the payment
        // method comes next; cancelled here).
        d->txtName->setFocus();
        FormKeys::Press(d, Qt::Key_Return);
        // The list is empty although the create dialog is open, so a dialog is entered in it once
        // it has ended; below, the payment dialog is therefore entry 0.
        EXPECT_TRUE(FDialogs.Shown().isEmpty());
        Fill(d, FileOfSize(100));
        ASSERT_TRUE(d->btnOK->isEnabled());
        // Queued ahead of Return, so the payment dialog is dismissed as soon as it comes up.
        FDialogs.QueueResult(QDialog::Rejected);
        d->txtName->setFocus();
        EXPECT_EQ(FormKeys::DefaultButton(d), d->btnOK);
        FormKeys::Press(d, Qt::Key_Return);
        ASSERT_EQ(FDialogs.Shown().size(), 1);
        EXPECT_EQ(FDialogs.Shown()[0].ClassName, QStringLiteral("TdlgSelectPaymentMethod"));
        FormKeys::Press(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_TRUE(EventRequests().empty());
}
