// The event dialog driven as real widgets against the fake event server, with the clock,
// the time zone and the locale pinned: the checks with their issue texts and label colours,
// the presets of create mode, the duration lists, the OK road with each payment method and
// a cancel at each step (what the server received), the failure texts, the reply of a
// create request that arrives after the dialog has gone, and the local-to-UTC rule in
// daylight-saving gaps and overlaps.
#include "ui/event/Dlg_EventAddEditFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/O_TVServer_Config.h"
#include "model/Payment_Data.h"
#include "support/AgentRun.h"
#include "support/EventDialogKit.h"
#include "support/FakeEventServer.h"
#include "support/FormKeys.h"
#include "support/FormTestKit.h"
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/event/Form_EventDialogBase.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace EventDialogKit;

// Fixture shared by the tests of this dialog. It adds only helpers: Run opens the dialog and hands
// it to a callback, WaitIdle waits out a server call, FillCreate makes a new event complete, and
// CreatePaidByCoupon joins these into one successful create. Answers for file choosers and nested
// dialogs are queued before the click that opens them, because that click uses them up. After Run
// returns, FDialog still holds the dialog, so a test can read its event, or reset it to see what
// happens once it is gone.
class EventDialog : public TDialogFixture<TdlgEventAddEdit> {
protected:
    // Runs the dialog once; handler drives it while it is shown.
    bool Run(const TDO_Event* event, std::function<void(TdlgEventAddEdit*)> handler)
    {
        // RunDialog takes the handler first and the dialog's arguments after it. A null event
        // means create mode, any other event edit mode. The result is true when the dialog ended
        // through OK and false when it was cancelled or closed itself after a failure.
        return RunDialog(handler, event);
    }

    // Returns the outcome of the wait, so callers wrap it in ASSERT_TRUE. In create mode nothing
    // may be typed before this, since the inputs stay disabled until the fee has arrived. In edit
    // mode it passes at once, as no fee is fetched.
    static bool WaitIdle(TdlgEventBase* d) { return SpinUntil([d] { return !d->IsBusy(); }); }

    // Everything a create needs: name, password, question file, two students with PINs.
    void FillCreate(TdlgEventAddEdit* d)
    {
        // Call this only on an idle dialog. Validation needs the name, the password and the
        // question file. The students are checked only when OK is pressed, but without them no
        // payment dialog would open.
        Type(d, "txtName", QStringLiteral("Torts Final"));
        Type(d, "txtPassword", QStringLiteral("Secret-1"));
        // The file name has to be queued before the click, because the click opens the chooser and
        // takes its answer.
        FFiles.QueueFileName(FPdf);
        Click(d, "btnResourceFilename");
        // One student ID per line: the paste action turns the two lines into students s1 and s2
        // and generates a password for each.
        FClipboard.SetText(QStringLiteral("s1\ns2"));
        d->StudentPanel()->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
    }

    // A create filled by FillCreate and paid with a coupon, through to the receipt.
    bool CreatePaidByCoupon()
    {
        // The handlers are queued in the order the dialogs will open: payment first, receipt last.
        // A failed ASSERT leaves only this lambda, not the calling test, so callers check the
        // returned value too.
        return Run(nullptr, [&](TdlgEventAddEdit* d) {
            ASSERT_TRUE(WaitIdle(d));
            FillCreate(d);
            QueueCouponPayment();
            QueueReceipt();
            Click(d, "btnOK");
            EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
        });
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Validation

TEST_F(EventDialog, ValidationMarksTheFieldsInOrderAndShowsTheLastTimingIssue)
{
    // Two shades are told apart: the dark one marks a date that is not set, the plain red one a
    // field that is empty or two dates in the wrong order.
    const TAlphaColor red = FormColors::LabelInvalid, dark = FormColors::LabelInvalidDark;
    struct TCase {
        const char* Name;
        std::function<void(TDO_Event&)> Change;
        bool OK;
        QString Issue;
        std::map<QString, TAlphaColor> Marked;   // every other label is black
    };
    // Each case spoils a complete event whose OPEN is 14:00 UTC and CLOSE 16:00 UTC on 6 March
    // 2024. Only timing faults have an issue text; the other faults just colour their label. Dates
    // are compared to the millisecond: a TDateTime counts days, so 0.4 / 86400000 is 0.4 ms, and a
    // CLOSE that much before OPEN counts as equal and is accepted.
    const std::vector<TCase> cases = {
        {"complete", [](TDO_Event&) {}, true, {}, {}},
        {"no name", [](TDO_Event& e) { e.SetName(QString()); }, false, {}, {{"lblName", red}}},
        {"no password", [](TDO_Event& e) { e.SetPassword(QString()); }, false, {}, {{"lblPassword", red}}},
        {"no event code", [](TDO_Event& e) { e.SetID(QString()); }, false, {}, {{"lblID", red}}},
        {"no file name", [](TDO_Event& e) { e.Quorvel()->SetResourceFilename(QString()); }, false, {},
         {{"lblResourceFilename", red}}},
        {"empty question file", [](TDO_Event& e) { e.Quorvel()->ResourceFileData()->SetSize(0); }, false, {},
         {{"lblResourceFilename", red}}},
        {"OPEN missing", [](TDO_Event& e) { e.Quorvel()->SetAvailabilityStartUTC(0); }, false,
         QStringLiteral("OPEN is required"), {{"lblAvailabilityStartLocal", dark}}},
        {"CLOSE missing", [](TDO_Event& e) { e.Quorvel()->SetAvailabilityStopUTC(0); }, false,
         QStringLiteral("CLOSE must be later than OPEN"),
         {{"lblAvailabilityStartLocal", red}, {"lblAvailabilityStopLocal", red}}},
        {"both missing",
         [](TDO_Event& e) {
             // With both dates at 0 neither is before the other, so no order fault arises and the
             // later of the two texts, the one for CLOSE, stays. With only CLOSE at 0 it lies
             // before OPEN, and the order text with two plain red labels wins instead.
             e.Quorvel()->SetAvailabilityStartUTC(0);
             e.Quorvel()->SetAvailabilityStopUTC(0);
         },
         false, QStringLiteral("CLOSE is required"),
         {{"lblAvailabilityStartLocal", dark}, {"lblAvailabilityStopLocal", dark}}},
        {"CLOSE a minute before OPEN", [](TDO_Event& e) { e.Quorvel()->SetAvailabilityStopUTC(kOpenUtc - kMinute); },
         false, QStringLiteral("CLOSE must be later than OPEN"),
         {{"lblAvailabilityStartLocal", red}, {"lblAvailabilityStopLocal", red}}},
        {"CLOSE equal to OPEN", [](TDO_Event& e) { e.Quorvel()->SetAvailabilityStopUTC(kOpenUtc); }, true, {}, {}},
        {"CLOSE under a millisecond before OPEN",
         [](TDO_Event& e) { e.Quorvel()->SetAvailabilityStopUTC(kOpenUtc - 0.4 / 86400000.0); }, true, {}, {}},
        {"several at once",
         [](TDO_Event& e) {
             // Three faults at once mark three labels, yet the text speaks only of OPEN, since
             // name and password have no text of their own.
             e.SetName(QString());
             e.SetPassword(QString());
             e.Quorvel()->SetAvailabilityStartUTC(0);
         },
         false, QStringLiteral("OPEN is required"),
         {{"lblName", red}, {"lblPassword", red}, {"lblAvailabilityStartLocal", dark}}},
    };
    // All six labels are looked at in each case, so a label coloured without cause fails the test
    // as well as one left black.
    const char* labels[] = {"lblID", "lblName", "lblAvailabilityStartLocal", "lblAvailabilityStopLocal",
                            "lblResourceFilename", "lblPassword"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh event for each case, because Change alters it and the faults would otherwise add
        // up from case to case.
        std::unique_ptr<TDO_Event> event = StoredEvent(false);
        c.Change(*event);
        Run(event.get(), [&](TdlgEventAddEdit* d) {
            EXPECT_EQ(d->btnOK->isEnabled(), c.OK);
            // The colour of the OK face must follow the enabled state; the two are set apart from
            // each other and could drift.
            EXPECT_EQ(d->Common()->OKFaceColor(), c.OK ? FormColors::OKEnabled : FormColors::Background);
            EXPECT_EQ(Issue(d), c.Issue);
            for (const char* l : labels) {
                const auto it = c.Marked.find(QString::fromLatin1(l));
                EXPECT_EQ(LabelColor(Find<QLabel>(d, l)), it == c.Marked.end() ? FormColors::LabelValid : it->second)
                    << l;
            }
        });
    }
    // Validation speaks through labels and the issue line only. A message box in any of the cases
    // would show up in this count.
    EXPECT_EQ(FBoxes.Shown().size(), 0);
}

// Checks that every edit is written to the dialog's event and validated straight away, with no
// need to leave the field or press OK.
TEST_F(EventDialog, TypingIntoTheFieldsRevalidatesAtOnce)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(d->btnOK->isEnabled());
        // Blanks alone are trimmed to an empty name, which counts as no name.
        Type(d, "txtName", QStringLiteral("   "));
        EXPECT_FALSE(d->btnOK->isEnabled());
        EXPECT_EQ(LabelColor(d->lblName), FormColors::LabelInvalid);
        EXPECT_TRUE(d->Event()->Name().isEmpty());
        // Blanks around a name are cut off before it is stored, so the event holds "Renamed" and
        // not what the box shows.
        Type(d, "txtName", QStringLiteral("  Renamed  "));
        EXPECT_TRUE(d->btnOK->isEnabled());
        EXPECT_EQ(d->Event()->Name(), QStringLiteral("Renamed"));

        // CLOSE moved before OPEN through the time edit.
        d->dtpAvailabilityStopLocalDate->setDate(QDate(2024, 3, 6));
        // OPEN is 09:00 local on the same day, so 08:59 is one minute too early.
        d->dtpAvailabilityStopLocalTime->setTime(QTime(8, 59, 0));
        EXPECT_FALSE(d->btnOK->isEnabled());
        EXPECT_EQ(Issue(d), QStringLiteral("CLOSE must be later than OPEN"));
        // 09:00 equals OPEN, and equal times are allowed.
        d->dtpAvailabilityStopLocalTime->setTime(QTime(9, 0, 0));
        EXPECT_TRUE(d->btnOK->isEnabled());
        EXPECT_TRUE(Issue(d).isEmpty());

        // The password box masks until the show/hide button is pressed.
        EXPECT_EQ(d->txtPassword->echoMode(), QLineEdit::Password);
        Click(d, "btnPasswordShowHide");
        EXPECT_EQ(d->txtPassword->echoMode(), QLineEdit::Normal);

        // A cancelled file choice changes nothing; an empty file marks the label.
        FFiles.QueueCancel();
        Click(d, "btnResourceFilename");
        EXPECT_EQ(d->txtResourceFilename->text(), QStringLiteral("Final exam.pdf"));
        const QString empty = FTemp.filePath(QStringLiteral("empty.pdf"));
        // The temporary QFile creates the file when it opens it and closes it at the end of the
        // statement, which leaves a file of zero bytes on disk.
        QFile(empty).open(QIODevice::WriteOnly);
        FFiles.QueueFileName(empty);
        Click(d, "btnResourceFilename");
        // The empty file does replace the earlier choice. It is its size, not its name, that marks
        // the label and turns OK off.
        EXPECT_EQ(d->txtResourceFilename->text(), QStringLiteral("empty.pdf"));
        EXPECT_EQ(LabelColor(d->lblResourceFilename), FormColors::LabelInvalid);
        EXPECT_FALSE(d->btnOK->isEnabled());

        d->cbxResourceAllowSave->setChecked(true);
        EXPECT_TRUE(d->Event()->Quorvel()->ResourceAllowSave());
    });
    // Both requests are counted, the cancelled one and the empty file. ASSERT is needed here
    // because the next lines index the list.
    ASSERT_EQ(FFiles.Requests().size(), 2);
    EXPECT_EQ(FFiles.Requests()[0].Title, QStringLiteral("Select Question File"));
    EXPECT_EQ(FFiles.Requests()[0].Filter, QStringLiteral("Questions (*.pdf)"));
}

TEST_F(EventDialog, EditModeShowsTheEventAndItsPrettyCode)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    // Seven lower-case characters show both halves of the pretty form: capitals, and groups of
    // three with the rest at the end.
    event->SetID(QStringLiteral("abc123x"));
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("View / Edit Event"));
        EXPECT_EQ(d->Common()->lblDescription()->text(), QStringLiteral("View / Edit Event"));
        EXPECT_EQ(d->Common()->lblOK()->text(), QStringLiteral("Update Event"));
        EXPECT_FALSE(d->txtID->isHidden());
        EXPECT_EQ(d->txtID->text(), QStringLiteral("ABC 123 X"));
        EXPECT_EQ(d->txtName->text(), QStringLiteral("Contracts Midterm"));
        // The password the event had when it was opened is kept as the authorising one; a later
        // update needs it even when the password field has been changed.
        EXPECT_EQ(d->AuthPassword(), QStringLiteral("Old-Pass"));
        // 14:00 UTC is 09:00 in New York.
        EXPECT_EQ(d->dtpAvailabilityStartLocalDate->date(), QDate(2024, 3, 6));
        EXPECT_EQ(d->dtpAvailabilityStartLocalTime->time(), QTime(9, 0, 0));
        // The stored CLOSE is 16:00 UTC, five hours ahead of New York in early March.
        EXPECT_EQ(d->dtpAvailabilityStopLocalTime->time(), QTime(11, 0, 0));
        EXPECT_EQ(d->StudentPanel()->gridStudents->rowCount(), 2);
        EXPECT_FALSE(d->IsBusy());
    });
    // Only create mode asks for a fee, which is why an edited event is never busy on opening.
    EXPECT_EQ(FeeRequests(), 0);
}

// ---------------------------------------------------------------------------------------
// Create mode: presets and the fee

TEST_F(EventDialog, CreateModePresetsOpenAndCloseToTheHourAndWaitsForTheFee)
{
    // The gate holds back the fee reply so that the busy state can be looked at for as long as
    // needed. It must be in place before Run, as the dialog sends the request when it opens.
    std::shared_ptr<FakeGate> gate = HoldReplies("/v1/customer/fetch_fee/");
    Run(nullptr, [&](TdlgEventAddEdit* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Create Event"));
        EXPECT_EQ(d->Common()->lblOK()->text(), QStringLiteral("Create Event"));
        EXPECT_TRUE(d->txtID->isHidden());
        EXPECT_EQ(d->txtID->text(), QStringLiteral("[random]"));
        // 14:37:12 local: both presets are today 14:00:00, 19:00:00 UTC.
        for (QDateEdit* e : {d->dtpAvailabilityStartLocalDate, d->dtpAvailabilityStopLocalDate})
            EXPECT_EQ(e->date(), QDate(2024, 3, 5));
        for (QTimeEdit* e : {d->dtpAvailabilityStartLocalTime, d->dtpAvailabilityStopLocalTime})
            EXPECT_EQ(e->time(), QTime(14, 0, 0));
        // 14:37:12 is cut down to 14:00:00. On 5 March New York is still on winter time, UTC-5,
        // which gives 19:00 UTC.
        const TDateTime expected = ZoltTime::EncodeDateTime(2024, 3, 5, 19, 0, 0);
        // A TDateTime is a floating-point number of days, so two ways of reaching the same instant
        // may differ in the last bits. Comparing in milliseconds avoids a false failure.
        EXPECT_EQ(CompareDateTimeMs(d->Event()->Quorvel()->AvailabilityStartUTC(), expected), 0);
        EXPECT_EQ(CompareDateTimeMs(d->Event()->Quorvel()->AvailabilityStopUTC(), expected), 0);

        // Busy until the fee has arrived: inputs off, OK off although everything is there.
        ASSERT_TRUE(d->IsBusy());
        EXPECT_FALSE(d->grpTiming->isEnabled());
        EXPECT_FALSE(d->grpStudents->isEnabled());
        EXPECT_FALSE(d->txtName->isEnabled());
        // Cancel must stay usable while the dialog waits, or a slow server would lock the user in.
        EXPECT_TRUE(d->btnCancel->isEnabled());
        EXPECT_TRUE(d->Common()->aniBusy()->IsAnimating());
        // The fields are disabled and would take no keystrokes, so the text is set directly. It
        // still reaches validation, and OK must stay off.
        d->txtName->setText(QStringLiteral("Torts Final"));
        d->txtPassword->setText(QStringLiteral("Secret-1"));
        EXPECT_FALSE(d->btnOK->isEnabled());

        // Nothing arrives before this call, so the checks above cannot race with the reply.
        gate->Open();
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_TRUE(d->grpTiming->isEnabled());
        EXPECT_FALSE(d->Common()->aniBusy()->IsAnimating());
        // Still no question file: OK waits for it.
        EXPECT_FALSE(d->btnOK->isEnabled());
        FFiles.QueueFileName(FPdf);
        Click(d, "btnResourceFilename");
        // OK comes on with no student in the list: students are not part of the running validation
        // but are checked when OK is pressed.
        EXPECT_TRUE(d->btnOK->isEnabled());
        // The payment steps take processor, amount and description from the fee reply, so these
        // must match what the server sent.
        EXPECT_EQ(d->PaymentReqs()->PaymentProcessor(), ppStripeTest);
        EXPECT_EQ(d->PaymentReqs()->ProductAmount_inCents(), FServer.Fee()->CreateEvent_FeeInCents());
        EXPECT_EQ(d->PaymentReqs()->ProductDescription(), FServer.Fee()->CreateEvent_Description());
    });
    // One request for the whole life of the dialog, and its path ends with the customer's ID.
    EXPECT_EQ(FeeRequests(), 1);
    EXPECT_TRUE(FServer.Http().Requests().front().Path.endsWith("/CUST-0042"));
    EXPECT_EQ(FConfig.CouponServerBaseURL(), FServer.BaseUrl());
}

// The darkest grey of a control as drawn (0 black, 255 white).
static int DarkestGrey(QWidget* w)
{
    // Grabs the control as it is really drawn, because the colour set on a label does not tell how
    // a disabled one looks. On a light background the darkest pixel belongs to the text, so the
    // minimum over all pixels measures the text and not the background.
    const QImage image = w->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// The label's own colour is black in both modes, so only the drawn pixels can tell the disabled
// look from the enabled one.
TEST_F(EventDialog, TheEventCodeLabelLooksEnabledOnlyInEditMode)
{
    // Each mode's validation has coloured the label black by then.
    int createDarkest = -1;
    Run(nullptr, [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(WaitIdle(d));
        Type(d, "txtName", QStringLiteral("Torts Final"));
        EXPECT_FALSE(d->lblID->isEnabled());
        EXPECT_EQ(LabelColor(d->lblID), FormColors::LabelValid);
        // Kept outside the handler for the comparison at the end. Should the handler stop early,
        // the starting value of -1 makes that comparison fail.
        createDarkest = DarkestGrey(d->lblID);
    });
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    // Lets go of the create dialog before the edit dialog is opened.
    FDialog.reset();
    int editDarkest = -1;
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        Type(d, "txtName", QStringLiteral("Contracts Final"));
        EXPECT_TRUE(d->lblID->isEnabled());
        editDarkest = DarkestGrey(d->lblID);
    });
    // An enabled label has to come out nearly black. The disabled one must then be more than 60
    // steps lighter: with 20 in edit mode, create mode has to give at least 81.
    EXPECT_LT(editDarkest, 60);
    // A disabled label is drawn in the style's light disabled colour, not in black.
    EXPECT_GT(createDarkest, editDarkest + 60) << createDarkest << " vs " << editDarkest;
}

TEST_F(EventDialog, AFailedFeeFetchIsToldAndClosesTheDialog)
{
    struct TCase {
        FakeResponse Reply;
        QString Text;
    };
    // As a rule the server's reason phrase follows the heading. Status 426 is the exception: its
    // phrase is replaced by advice to upgrade.
    const std::vector<TCase> cases = {
        {FakeResponse::Make(503, "Service Unavailable"),
         QStringLiteral("Unable to retrieve fee information.\r\nService Unavailable")},
        {FakeResponse::Make(426, "Upgrade Required"),
         QStringLiteral("Unable to retrieve fee information.\r\nPlease upgrade to the latest version of this software.")},
    };
    for (const TCase& c : cases) {
        // Boxes are collected across runs, so they are cleared to let each case expect exactly
        // one.
        FBoxes.Clear();
        // Queued before Run, because the fee request leaves as soon as the dialog opens.
        FServer.Http().QueueResponse(c.Reply);
        bool closed = false;
        // Nothing is clicked here: without a fee no event can be paid for, so the dialog has to
        // close by itself, and Run reports that like a cancel.
        const bool ok = Run(nullptr, [&](TdlgEventAddEdit* d) { closed = SpinUntil([d] { return !d->isVisible(); }); });
        EXPECT_TRUE(closed);
        EXPECT_FALSE(ok);
        ASSERT_EQ(FBoxes.Shown().size(), 1);
        EXPECT_EQ(FBoxes.Shown()[0].Kind, Seams::bkError);
        EXPECT_EQ(FBoxes.Shown()[0].Text, c.Text);
    }
}

TEST_F(EventDialog, ClosingWhileTheFeeIsFetchedLeavesNoHandlerBehind)
{
    std::shared_ptr<FakeGate> gate = HoldReplies("/v1/customer/fetch_fee/");
    const bool ok = Run(nullptr, [&](TdlgEventAddEdit* d) {
        // Waits until the request has reached the server. Closing earlier might mean that no reply
        // was on its way, and the test would prove nothing.
        ASSERT_TRUE(FServer.Http().WaitForRequests(1));
        Click(d, "btnCancel");
    });
    EXPECT_FALSE(ok);
    // The order matters: the dialog is freed first and the reply let through after it. A handler
    // still tied to the dialog would then run on freed memory or show a box.
    FDialog.reset();
    gate->Open();
    // Only once the agents are freed has the late reply been dealt with, so the check for boxes
    // has to come after this wait.
    EXPECT_TRUE(WaitForAgentsFreed());
    EXPECT_EQ(FBoxes.Shown().size(), 0);
}

// ---------------------------------------------------------------------------------------
// Duration limit

TEST_F(EventDialog, DurationListsShowTheStoredLimit)
{
    struct TCase {
        qint32 Minutes;
        bool Ticked;
        const char* Days;
        const char* Hours;
        const char* Mins;
    };
    // A limit above zero ticks the box, and the lists show it only when they have items for it.
    // 3085 is 2 * 1440 + 3 * 60 + 25, shown as 02, 03, 25. The value 7 is no multiple of five and
    // 28800 is 20 days, beyond the last item of 14, so both leave the lists at 00 with the box
    // ticked. The last case is the largest limit the lists can show.
    const TCase cases[] = {
        {0, false, "00", "00", "00"},     {-5, false, "00", "00", "00"},   {90, true, "00", "01", "30"},
        {7, true, "00", "00", "00"},      {3085, true, "02", "03", "25"},  {28800, true, "00", "00", "00"},
        {14 * 1440 + 23 * 60 + 55, true, "14", "23", "55"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Minutes);
        std::unique_ptr<TDO_Event> event = StoredEvent(false);
        event->Quorvel()->SetDurationLimit_InMinutes(c.Minutes);
        Run(event.get(), [&](TdlgEventAddEdit* d) {
            EXPECT_EQ(d->cbxDurationLimit_InMinutes->isChecked(), c.Ticked);
            EXPECT_EQ(d->lstDurationLimit_Days->currentText(), QString::fromLatin1(c.Days));
            EXPECT_EQ(d->lstDurationLimit_Hours->currentText(), QString::fromLatin1(c.Hours));
            EXPECT_EQ(d->lstDurationLimit_Minutes->currentText(), QString::fromLatin1(c.Mins));
            // Lists and captions follow the box and not the shown value, so a limit of 7 leaves
            // them enabled although they read 00.
            EXPECT_EQ(d->lstDurationLimit_Days->isEnabled(), c.Ticked);
            EXPECT_EQ(d->lblDurationLimit_Minutes->isEnabled(), c.Ticked);
            // What is shown never changes what is stored.
            EXPECT_EQ(d->Event()->Quorvel()->DurationLimit_InMinutes(), c.Minutes);
        });
    }
    // The lists' items.
    TdlgEventAddEdit d;
    // 00 to 14 days, 00 to 23 hours, and minutes in steps of five from 00 to 55. The table above
    // depends on these ranges.
    EXPECT_EQ(d.lstDurationLimit_Days->count(), 15);
    EXPECT_EQ(d.lstDurationLimit_Hours->count(), 24);
    ASSERT_EQ(d.lstDurationLimit_Minutes->count(), 12);
    EXPECT_EQ(d.lstDurationLimit_Minutes->itemText(1), QStringLiteral("05"));
    EXPECT_EQ(d.lstDurationLimit_Minutes->itemText(11), QStringLiteral("55"));
}

TEST_F(EventDialog, ClearingTheDurationBoxTurnsTheLimitOffEvenWhenTheListsShowNothing)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    // The lists already read 00 for this value, so clearing the box changes no list and no list
    // signals a change. The box itself has to set the limit to 0.
    event->Quorvel()->SetDurationLimit_InMinutes(7);
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        d->cbxDurationLimit_InMinutes->click();
        EXPECT_FALSE(d->cbxDurationLimit_InMinutes->isChecked());
        EXPECT_FALSE(d->lstDurationLimit_Hours->isEnabled());
        EXPECT_EQ(d->Event()->Quorvel()->DurationLimit_InMinutes(), 0);

        d->cbxDurationLimit_InMinutes->click();
        EXPECT_TRUE(d->lstDurationLimit_Hours->isEnabled());
        // Index 1 is one day, index 2 two hours, and index 1 of the minutes is 05, because they go
        // in fives: 1440 + 120 + 5 = 1565 minutes.
        d->lstDurationLimit_Days->setCurrentIndex(1);
        d->lstDurationLimit_Hours->setCurrentIndex(2);
        d->lstDurationLimit_Minutes->setCurrentIndex(1);
        EXPECT_EQ(d->Event()->Quorvel()->DurationLimit_InMinutes(), 1440 + 120 + 5);
        // Clearing the box also puts the lists back to 00, so the old choice does not return when
        // the box is ticked again.
        d->cbxDurationLimit_InMinutes->click();
        EXPECT_EQ(d->lstDurationLimit_Days->currentText(), QStringLiteral("00"));
        EXPECT_EQ(d->Event()->Quorvel()->DurationLimit_InMinutes(), 0);
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    // What counts in the end is the request: the cleared limit must leave as 0 and not as the 7 it
    // was opened with.
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Quorvel()->DurationLimit_InMinutes(), 0);
}

TEST_F(EventDialog, AStoredLimitThatNoItemShowsIsSentUnchanged)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    // Saving without touching the duration must not rebuild the limit from the lists, which show
    // 00 and would turn 7 minutes into no limit at all.
    event->Quorvel()->SetDurationLimit_InMinutes(7);
    EXPECT_TRUE(Run(event.get(), [&](TdlgEventAddEdit* d) {
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    }));
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Quorvel()->DurationLimit_InMinutes(), 7);
}

// ---------------------------------------------------------------------------------------
// Local time to UTC

TEST_F(EventDialog, LocalTimesInDaylightSavingGapsAndOverlapsConvertOneWay)
{
    struct TCase {
        const char* Name;
        QDate Date;
        QTime Time;
        TDateTime Utc;
    };
    // New York is at UTC-5 in winter and UTC-4 in summer, so 09:30 becomes 14:30 or 13:30 UTC. In
    // the gap, 02:30 is read with the winter offset and gives 07:30 UTC. In the overlap, the first
    // 01:30 gives 05:30 UTC, where the second would give 06:30. The last row makes sure that
    // milliseconds survive.
    const TCase cases[] = {
        {"winter", QDate(2024, 1, 15), QTime(9, 30, 0), ZoltTime::EncodeDateTime(2024, 1, 15, 14, 30, 0)},
        {"summer", QDate(2024, 7, 1), QTime(9, 30, 0), ZoltTime::EncodeDateTime(2024, 7, 1, 13, 30, 0)},
        // 02:30 does not exist on 10 March 2024: the clock moves on by the hour, 03:30 EDT.
        {"gap", QDate(2024, 3, 10), QTime(2, 30, 0), ZoltTime::EncodeDateTime(2024, 3, 10, 7, 30, 0)},
        // 01:30 happens twice on 3 November 2024: the first time, still EDT.
        {"overlap", QDate(2024, 11, 3), QTime(1, 30, 0), ZoltTime::EncodeDateTime(2024, 11, 3, 5, 30, 0)},
        {"milliseconds", QDate(2024, 1, 15), QTime(9, 30, 0, 250), ZoltTime::EncodeDateTime(2024, 1, 15, 14, 30, 0, 250)},
    };
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            // Date and time are set one after the other, so for a moment the event holds the new
            // date with the old time. Only the state after both is checked.
            d->dtpAvailabilityStartLocalDate->setDate(c.Date);
            d->dtpAvailabilityStartLocalTime->setTime(c.Time);
            // Called directly so that OPEN is worked out from both edits, whether or not the
            // setters signalled a change.
            d->dtpAvailabilityStartLocalChange();
            EXPECT_EQ(CompareDateTimeMs(d->Event()->Quorvel()->AvailabilityStartUTC(), c.Utc), 0)
                << TDateTimeTool::DateTimeZ_ToString(d->Event()->Quorvel()->AvailabilityStartUTC()).toStdString();
            // The dialog and the common conversion must agree. Date and time can simply be added,
            // because a TDateTime holds the day as the whole part and the time of day as the
            // fraction.
            EXPECT_EQ(CompareDateTimeMs(d->Event()->Quorvel()->AvailabilityStartUTC(),
                                        ZoltTime::LocalToUtc(FormTime::FromQDate(c.Date) + FormTime::FromQTime(c.Time))),
                      0);
        }
    });
}

// ---------------------------------------------------------------------------------------
// The OK road

TEST_F(EventDialog, CreateByCardSendsTheCreateRequestAndShowsTheReceipt)
{
    const bool ok = Run(nullptr, [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(WaitIdle(d));
        FillCreate(d);
        ASSERT_TRUE(d->btnOK->isEnabled());
        // Both answers are queued before OK is clicked: the payment dialogs open first and the
        // receipt after the server's reply.
        QueueCardPayment();
        QueueReceipt();
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(ok);
    // On failure this prints the last box, which usually says why the create did not go through.
    EXPECT_EQ(FBoxes.Shown().size(), 0) << FBoxes.LastText().toStdString();
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    const TDO_Event_Request& rq = *sent[0];
    EXPECT_EQ(rq.Action(), TDO_Event_Request::raCreateFromQuorvel);
    EXPECT_EQ(rq.CustomerID(), QStringLiteral("CUST-0042"));
    EXPECT_EQ(rq.ClientVersion(), TquilUtil_ApplicationVersion::Version_AsString(QString()));
    EXPECT_FALSE(rq.ClientVersion().isEmpty());
    ASSERT_EQ(FServer.IssuedTokens().size(), 1);
    // The request names the card only by the token the server issued for it. The coupon part must
    // stay empty, so that an event is paid in one way only.
    EXPECT_EQ(rq.CardToken(), FServer.IssuedTokens()[0]);
    EXPECT_EQ(rq.ReceiptEmail(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(rq.CouponTransaction()->Token().isEmpty());
    // A new event has no earlier password to prove, so the authorising password is sent only with
    // an update.
    EXPECT_TRUE(rq.AuthPassword().isEmpty());
    EXPECT_EQ(rq.Name(), QStringLiteral("Torts Final"));
    EXPECT_EQ(rq.Password(), QStringLiteral("Secret-1"));
    // The file name goes without its folder, and the content goes with it.
    EXPECT_EQ(rq.Quorvel()->ResourceFilename(), QStringLiteral("Final exam.pdf"));
    EXPECT_EQ(rq.Quorvel()->ResourceFileData()->Size(), 20);
    ASSERT_EQ(rq.Students()->Entries().size(), 2u);
    EXPECT_EQ(rq.Students()->Entries()[0]->ID(), QStringLiteral("s1"));
    // The generated passwords are predictable in this setup, so an exact value can be compared.
    EXPECT_EQ(rq.Students()->Entries()[0]->Password(), QStringLiteral("2234"));

    // The dialog's event is the server's, with its code; the receipt is on disk.
    const QString id = FDialog->Event()->ID();
    // Everything below looks the event up by this code, so an empty one ends the test here.
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(FServer.EventCount(), 1);
    // Dialogs in the order they closed.
    EXPECT_EQ(ShownDialogs(), (QStringList{QStringLiteral("TdlgSelectPaymentMethod"),
                                           QStringLiteral("TdlgStripe_CardPaymentInformation"),
                                           QStringLiteral("TdlgPaymentReceipt_EventCreate"),
                                           QStringLiteral("TdlgEventAddEdit")}));
    // The receipt on disk is found by the plain code but shows the code in its pretty form.
    const QString receipt = TextReceipt(id);
    EXPECT_TRUE(receipt.contains(QStringLiteral("Event Code: ") + TDO_Event::PrettifyID(id))) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains(QStringLiteral("Password: Secret-1")));
}

TEST_F(EventDialog, CreateByCouponCarriesTheCouponTransaction)
{
    const bool ok = CreatePaidByCoupon();
    EXPECT_TRUE(ok);
    EXPECT_EQ(FBoxes.Shown().size(), 0) << FBoxes.LastText().toStdString();
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Action(), TDO_Event_Request::raCreateFromQuorvel);
    EXPECT_EQ(sent[0]->CustomerID(), QStringLiteral("CUST-0042"));
    // The mirror image of payment by card: a coupon transaction with its code and no card token.
    EXPECT_FALSE(sent[0]->CouponTransaction()->Token().isEmpty());
    EXPECT_EQ(sent[0]->CouponTransaction()->CouponCode()->Code(), QStringLiteral("SPRING24CODE"));
    EXPECT_TRUE(sent[0]->CardToken().isEmpty());
    // The create completes the transaction, and that uses up the coupon; an open transaction or a
    // remaining use would mean that the event was not paid for.
    EXPECT_EQ(FServer.CompletedTransactionCount(), 1);
    EXPECT_EQ(FServer.CouponUsesRemaining(QStringLiteral("SPRING24CODE")), 0);
    EXPECT_EQ(ShownDialogs(), (QStringList{QStringLiteral("TdlgSelectPaymentMethod"),
                                           QStringLiteral("TdlgCouponCode_PaymentInformation"),
                                           QStringLiteral("TdlgPaymentReceipt_EventCreate"),
                                           QStringLiteral("TdlgEventAddEdit")}));
    EXPECT_FALSE(FDialog->Event()->ID().isEmpty());
}

TEST_F(EventDialog, CancelAtAnyPaymentStepSendsNothing)
{
    struct TCase {
        const char* Name;
        std::function<void()> Queue;
    };
    // Each case queues handlers for just the dialogs it expects, in opening order. Cancelling the
    // card or the coupon step ends the whole payment and does not lead back to the choice of
    // method.
    const std::vector<TCase> cases = {
        {"payment method", [this] { FDialogs.Queue([](QDialog* m) { Click(m, "btnCancel"); }); }},
        {"card",
         [this] {
             FDialogs.Queue([](QDialog* m) { Click(m, "btnPayByCreditCard"); });
             FDialogs.Queue([](QDialog* c) { Click(c, "btnCancel"); });
         }},
        {"coupon",
         [this] {
             FDialogs.Queue([](QDialog* m) { Click(m, "btnCouponCode"); });
             FDialogs.Queue([](QDialog* c) {
                 // The code is typed but not sent. No coupon transaction may be opened for it,
                 // which the count of pending ones checks at the end.
                 Type(c, "txtCouponCode", QStringLiteral("SPRING24CODE"));
                 Click(c, "btnCancel");
             });
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool ok = Run(nullptr, [&](TdlgEventAddEdit* d) {
            ASSERT_TRUE(WaitIdle(d));
            FillCreate(d);
            c.Queue();
            Click(d, "btnOK");
            // Lets the event loop run for a while, so that a request sent by mistake would have
            // time to reach the server before the checks.
            QTest::qWait(50);
            // A cancelled payment leads back to the filled-in dialog, ready for another try with
            // nothing lost.
            EXPECT_TRUE(d->isVisible());
            EXPECT_FALSE(d->IsBusy());
            EXPECT_TRUE(d->btnOK->isEnabled());
            Click(d, "btnCancel");
        });
        EXPECT_FALSE(ok);
    }
    // These counts cover all three cases together, as nothing is cleared between them.
    EXPECT_TRUE(EventRequests().empty());
    EXPECT_EQ(FServer.IssuedTokens().size(), 0);
    EXPECT_EQ(FServer.PendingTransactionCount(), 0);
    EXPECT_EQ(FBoxes.Shown().size(), 0);
}

TEST_F(EventDialog, TheOKStepRequiresStudentsAndTheirPasswords)
{
    Run(nullptr, [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(WaitIdle(d));
        Type(d, "txtName", QStringLiteral("Torts Final"));
        Type(d, "txtPassword", QStringLiteral("Secret-1"));
        FFiles.QueueFileName(FPdf);
        Click(d, "btnResourceFilename");
        // The first OK meets an empty student list and the second a row just added without a
        // password; each try stops at its own message.
        Click(d, "btnOK");
        Click(d, "btnStudentAdd");
        Click(d, "btnOK");
        Click(d, "btnCancel");
    });
    ASSERT_EQ(FBoxes.Shown().size(), 2);
    EXPECT_EQ(FBoxes.Shown()[0].Text,
              QStringLiteral("All students must be identified.\r\nOften instructors add themselves so\r\n"
                             "they can verify the student experience"));
    EXPECT_EQ(FBoxes.Shown()[1].Text, QStringLiteral("All students must have a password."));
    // The one dialog counted is the event dialog itself.
    EXPECT_EQ(FDialogs.Shown().size(), 1);   // no payment dialog
    EXPECT_TRUE(EventRequests().empty());
}

TEST_F(EventDialog, UpdateSendsTheNewPasswordAndAuthorisesWithTheOldOne)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    const bool ok = Run(event.get(), [&](TdlgEventAddEdit* d) {
        Type(d, "txtPassword", QStringLiteral("New-Pass"));
        Type(d, "txtName", QStringLiteral("Contracts Final"));
        Click(d, "btnOK");
        // The request runs in the background, so straight after the click the dialog is busy and
        // OK is off. This keeps a second click from sending the update twice.
        EXPECT_TRUE(d->IsBusy());
        EXPECT_FALSE(d->btnOK->isEnabled());
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(FBoxes.Shown().size(), 0) << FBoxes.LastText().toStdString();
    EXPECT_EQ(FDialogs.Shown().size(), 1);   // no payment step
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Action(), TDO_Event_Request::raUpdateFromQuorvel);
    EXPECT_EQ(sent[0]->Password(), QStringLiteral("New-Pass"));
    // The server still knows the event by its old password, so the old one authorises and the new
    // one travels as data. With the new one in both places the update could not be authorised.
    EXPECT_EQ(sent[0]->AuthPassword(), QStringLiteral("Old-Pass"));
    EXPECT_EQ(sent[0]->CustomerID(), QStringLiteral("CUST-0042"));
    EXPECT_EQ(sent[0]->ClientVersion(), TquilUtil_ApplicationVersion::Version_AsString(QString()));
    EXPECT_EQ(sent[0]->ID(), event->ID());
    // Read back from the server, to show that the update was applied and not merely sent.
    EXPECT_EQ(FServer.Event(event->ID())->Name(), QStringLiteral("Contracts Final"));
    // The caller's event is never changed.
    EXPECT_EQ(event->Password(), QStringLiteral("Old-Pass"));
}

TEST_F(EventDialog, ANewEventTakesTheDefaultUploadTypesSoItsUpdatesPass)
{
    const QStringList defaults =
        TDO_Event::Default_AcceptUpload_FileExtensionList();
    // Pins the length of the default list, so that an empty list cannot make the comparison below
    // pass by itself.
    ASSERT_EQ(defaults.size(), 12);
    const bool created = CreatePaidByCoupon();
    ASSERT_TRUE(created) << FBoxes.LastText().toStdString();
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    // Joined into one string, the lists are compared in order, and a failure prints both in
    // readable form.
    EXPECT_EQ(sent[0]->Quorvel()->UploadFileExtenstions().join(' ').toStdString(), defaults.join(' ').toStdString());

    // The event as the server holds it, opened again and saved: the server, which applies
    // the update rule, takes it. Then an event holding its own list sends that list back.
    std::unique_ptr<TDO_Event> stored = FServer.Event(FDialog->Event()->ID());
    ASSERT_NE(stored, nullptr);
    // The braces hold copies of both lists, so the assignment in the loop cannot alter the list
    // being walked. The first round sends back what the server stored, the second a list unlike
    // the defaults, to show that an update does not put the defaults in its place.
    for (const QStringList& held : {stored->Quorvel()->UploadFileExtenstions(), QStringList{QStringLiteral(".odt")}}) {
        SCOPED_TRACE(held.join(' ').toStdString());
        stored->Quorvel()->UploadFileExtenstions() = held;
        FDialog.reset();
        FBoxes.Clear();
        const bool updated = Run(stored.get(), [&](TdlgEventAddEdit* d) {
            Type(d, "txtName", QStringLiteral("Torts Final (room 2)"));
            Click(d, "btnOK");
            EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
        });
        EXPECT_TRUE(updated);
        EXPECT_EQ(FBoxes.Shown().size(), 0) << FBoxes.LastText().toStdString();
        // Requests add up over the whole test, so the newest is at the back, behind the create.
        sent = EventRequests();
        EXPECT_EQ(sent.back()->Action(), TDO_Event_Request::raUpdateFromQuorvel);
        EXPECT_EQ(sent.back()->Quorvel()->UploadFileExtenstions().join(' ').toStdString(),
                  held.join(' ').toStdString());
    }
}

// ---------------------------------------------------------------------------------------
// Failures

TEST_F(EventDialog, FailedRequestsAreToldAndTheDialogStaysOpen)
{
    struct TCase {
        const char* Name;
        bool Create;
        // A function and not a ready reply, because some replies are built with the help of the
        // server; it is called when the request comes in.
        std::function<FakeResponse(const FakeEventServer&)> Reply;
        QString Text;
    };
    const QString upgrade = QStringLiteral("Please upgrade to the latest version of this software.");
    const std::vector<TCase> cases = {
        {"create refused", true, [](const FakeEventServer&) { return FakeResponse::Make(503, "Service Unavailable"); },
         QStringLiteral("Unable to create event.\r\nService Unavailable")},
        {"create from an old client", true,
         [](const FakeEventServer&) { return FakeResponse::Make(426, "Upgrade Required"); },
         QStringLiteral("Unable to create event.\r\n") + upgrade},
        {"create reply without a code", true,
         [](const FakeEventServer& s) {
             // A reply that can be read but carries a name and no code. Without a code the event
             // could not be found again, so the dialog must treat it as a failure.
             TDO_Event created;
             created.SetName(QStringLiteral("Torts Final"));
             return s.EncipheredReply(created);
         },
         QStringLiteral("Unable to create event.\r\nThe server's reply carries no event code.")},
        {"create reply unreadable", true, [](const FakeEventServer&) { return FakeEventServer::GarbageReply(); },
         QStringLiteral("Unable to create event.\r\nUnable to read response")},
        {"update refused", false, [](const FakeEventServer&) { return FakeResponse::Make(403, "Forbidden"); },
         QStringLiteral("Unable to update event.\r\nForbidden")},
        {"update from an old client", false,
         [](const FakeEventServer&) { return FakeResponse::Make(426, "Upgrade Required"); },
         QStringLiteral("Unable to update event.\r\n") + upgrade},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FBoxes.Clear();
        // Only the reply to the event request is replaced; the fee and the coupon calls before it
        // work as usual. The filter refers to c, so it must be removed before the loop moves on.
        FServer.SetReplyFilter([&c, this](const FakeRequest& rq, FakeResponse reply) {
            return rq.Path == "/v1/event" ? c.Reply(FServer) : reply;
        });
        std::unique_ptr<TDO_Event> event = c.Create ? nullptr : StoredEvent();
        const bool ok = Run(event.get(), [&](TdlgEventAddEdit* d) {
            ASSERT_TRUE(WaitIdle(d));
            if (c.Create) {
                FillCreate(d);
                // No receipt is queued, because a failed create shows none.
                QueueCouponPayment();
            }
            Click(d, "btnOK");
            // Waits for the box and not for the dialog to close, since staying open is what is
            // being tested.
            EXPECT_TRUE(SpinUntil([this] { return FBoxes.Shown().size() > 0; }));
            EXPECT_TRUE(d->isVisible());
            EXPECT_FALSE(d->IsBusy());
            EXPECT_TRUE(d->btnOK->isEnabled());   // OK may be pressed again
            Click(d, "btnCancel");
        });
        EXPECT_FALSE(ok);
        ASSERT_EQ(FBoxes.Shown().size(), 1);
        EXPECT_EQ(FBoxes.Shown()[0].Kind, Seams::bkError);
        // The unreadable reply's text ends with the agent's reason in brackets.
        EXPECT_TRUE(FBoxes.Shown()[0].Text.startsWith(c.Text)) << FBoxes.Shown()[0].Text.toStdString();
        // For all but the unreadable reply the text must match in full, so nothing may be added to
        // it.
        if (!c.Text.endsWith(QStringLiteral("Unable to read response"))) {
            EXPECT_EQ(FBoxes.Shown()[0].Text, c.Text);
        }
        FServer.SetReplyFilter(nullptr);
    }
}

TEST_F(EventDialog, ACreatedEventWhoseDialogHasGoneStillGetsItsReceipt)
{
    // The reply arrives after the dialog was closed and freed, or closed and not yet freed.
    for (const bool freedFirst : {true, false}) {
        SCOPED_TRACE(freedFirst ? "freed" : "closed");
        // The list of shown dialogs keeps growing over both passes. This mark lets the second pass
        // look at its own part only.
        const qsizetype shownBefore = FDialogs.Shown().size();
        std::shared_ptr<FakeGate> gate = HoldReplies("/v1/event");
        // Each pass makes one request and one event, so the number of events so far equals the
        // number of requests so far. The wait below needs one more: 1 in the first pass, 2 in the
        // second.
        const int before = FServer.EventCount();
        const bool ok = Run(nullptr, [&](TdlgEventAddEdit* d) {
            ASSERT_TRUE(WaitIdle(d));
            FillCreate(d);
            QueueCardPayment();
            Click(d, "btnOK");
            // The cancel has to come after the request has arrived. Only then does the server
            // create an event whose reply finds no open dialog.
            ASSERT_TRUE(SpinUntil([&] { return int(EventRequests().size()) > before; }));
            EXPECT_TRUE(d->IsBusy());
            Click(d, "btnCancel");   // the instructor gives up waiting
        });
        EXPECT_FALSE(ok);
        if (freedFirst)
            FDialog.reset();
        // The waiting reply lives apart from the dialog and outlasts it. That is what allows the
        // receipt to be shown for an event already paid for.
        EXPECT_EQ(TEventCreateReply::PendingCount(), 1);

        QString shownCode;
        // Queued only now, because the receipt opens after the gate does. It stands in no dialog's
        // handler but is a dialog of its own.
        FDialogs.Queue([&](QDialog* r) {
            shownCode = Find<QLineEdit>(r, "txtEventID")->text();
            Find<QCheckBox>(r, "cbxOK")->setChecked(true);
            Click(r, "btnOK");
        });
        gate->Open();
        // First the reply has to be handled, then its agents freed; the checks after this would
        // otherwise run too early.
        ASSERT_TRUE(SpinUntil([] { return TEventCreateReply::PendingCount() == 0; }));
        ASSERT_TRUE(WaitForAgentsFreed());
        if (!freedFirst) {
            // The closed dialog was not reached: its event has no code.
            EXPECT_TRUE(FDialog->Event()->ID().isEmpty());
            // The late success must not turn the user's cancel into an accept.
            EXPECT_EQ(FDialog->result(), QDialog::Rejected);
            FDialog.reset();
        }

        ASSERT_EQ(FServer.EventCount(), before + 1);
        // Here the event dialog closes before the receipt. In an ordinary create it is the other
        // way round, because the event dialog stays open behind the receipt.
        EXPECT_EQ(ShownDialogs().mid(shownBefore),
                  (QStringList{QStringLiteral("TdlgSelectPaymentMethod"),
                               QStringLiteral("TdlgStripe_CardPaymentInformation"), QStringLiteral("TdlgEventAddEdit"),
                               QStringLiteral("TdlgPaymentReceipt_EventCreate")}));
        // The code the server gave is on the receipt shown and in the text receipt on disk.
        ASSERT_FALSE(shownCode.isEmpty());
        // The receipt shows the pretty form, which has to be undone before the server or the file
        // on disk can be asked for the event.
        const QString id = TDO_Event::NormalizeID(shownCode);
        ASSERT_TRUE(FServer.Event(id) != nullptr);
        const QString receipt = TextReceipt(id);
        EXPECT_TRUE(receipt.contains(QStringLiteral("Event Code: ") + TDO_Event::PrettifyID(id)))
            << receipt.toStdString();
        EXPECT_TRUE(receipt.contains(QStringLiteral("Password: Secret-1")));
        EXPECT_EQ(FBoxes.Shown().size(), 0);
        FServer.SetReplyFilter(nullptr);
    }
}

TEST_F(EventDialog, AFailedCreateWhoseDialogHasGoneShowsNothing)
{
    // The reply to be held is itself a failure, so the filter builds it here. It holds its own
    // share of the gate, which therefore lives as long as the filter does.
    auto gate = std::make_shared<FakeGate>();
    FServer.SetReplyFilter([gate](const FakeRequest& rq, FakeResponse reply) {
        return rq.Path == "/v1/event" ? FakeResponse::HeldBy(gate, FakeResponse::Make(503, "Service Unavailable"))
                                      : reply;
    });
    Run(nullptr, [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(WaitIdle(d));
        FillCreate(d);
        QueueCouponPayment();
        Click(d, "btnOK");
        // Makes sure that the create is under way before the dialog is cancelled.
        ASSERT_TRUE(SpinUntil([this] { return !EventRequests().empty(); }));
        Click(d, "btnCancel");
    });
    FDialog.reset();
    gate->Open();
    ASSERT_TRUE(SpinUntil([] { return TEventCreateReply::PendingCount() == 0; }));
    EXPECT_TRUE(WaitForAgentsFreed());
    EXPECT_EQ(FBoxes.Shown().size(), 0);
    // Payment method, coupon and the event dialog. A receipt would be the fourth.
    EXPECT_EQ(FDialogs.Shown().size(), 3);   // no receipt
}

// ---------------------------------------------------------------------------------------
// Help pop-up and size

TEST_F(EventDialog, TheHelpPopupOpensOnTheLinkAndClosesByItself)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        EXPECT_TRUE(d->lblAboutAccommodations->text().contains(QStringLiteral("About duration limits and accommodations...")));
        QTest::mouseClick(d->lblAboutAccommodations, Qt::LeftButton);
        EXPECT_TRUE(d->popupMsg->IsOpen());
        QTimer* timer = d->popupMsg->TimerHidePopup();
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 5000);
        QLabel* msg = Find<QLabel>(d->popupMsg, "lblMsgDurationLimit");
        EXPECT_TRUE(msg->text().contains(QStringLiteral("Duration limited events")));
        // The message is HTML, so the address stands in it in escaped form and has to be escaped
        // here as well.
        EXPECT_TRUE(msg->text().contains(EventDialogTexts::SupportPageUrl().toHtmlEscaped()));
        // The timer's own shot, without waiting the five seconds.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        // The timeout was invoked as a direct call, so its handlers have already run. The timer
        // must have stopped too, or it would go off again for a pop-up that is closed.
        EXPECT_FALSE(d->popupMsg->IsOpen());
        EXPECT_FALSE(timer->isActive());

        // Asks for less than the minimum; the dialog has to hold its smallest size in both
        // directions.
        d->resize(500, 300);
        EXPECT_GE(d->width(), TdlgEventAddEdit::kMinClientWidth);
        EXPECT_GE(d->height(), TdlgEventAddEdit::kMinClientHeight);
    });
}

// ---------------------------------------------------------------------------------------
// The keyboard, the screen reader, unset dates, the chooser's folder and the PIN

// Tab walks the left column top to bottom, then the student list, then Close and the
// primary button; the walk is checked up to the grid and back to it from the buttons (the
// grid's own keys are the grid's).
TEST_F(EventDialog, TabWalksTheFieldsInReadingOrder)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        // The walk starts from the event code and does not list it. The duration lists are left
        // out because they are disabled while their box is clear.
        d->txtID->setFocus();
        EXPECT_EQ(FormKeys::Walk(d, 14),
                  "txtName txtPassword btnPasswordShowHide dtpAvailabilityStartLocalDate "
                  "dtpAvailabilityStartLocalTime dtpAvailabilityStopLocalDate dtpAvailabilityStopLocalTime "
                  "cbxDurationLimit_InMinutes lblAboutAccommodations txtResourceFilename btnResourceFilename "
                  "cbxResourceAllowSave btnShowAccommodations gridStudents");
        d->btnCancel->setFocus();
        // After the last button, Tab wraps round to the first field, the event code, which can be
        // seen in edit mode.
        EXPECT_EQ(FormKeys::Walk(d, 2), "btnOK txtID");
        // The walk has moved the focus, so it is put back on Close before walking the other way.
        d->btnCancel->setFocus();
        // Edit and Delete wait for a ticked row.
        EXPECT_EQ(FormKeys::Walk(d, 2, true), "btnStudentAdd gridStudents");
        // With a duration limit its lists follow its box.
        d->cbxDurationLimit_InMinutes->setFocus();
        // Space toggles the focused box. This enables the three lists, and they join the tab order
        // right behind it.
        FormKeys::Press(d, Qt::Key_Space);
        ASSERT_TRUE(d->cbxDurationLimit_InMinutes->isChecked());
        EXPECT_EQ(FormKeys::Walk(d, 4),
                  "lstDurationLimit_Days lstDurationLimit_Hours lstDurationLimit_Minutes lblAboutAccommodations");
        // The help link opens from the keyboard.
        FormKeys::Press(d, Qt::Key_Space);
        EXPECT_TRUE(d->popupMsg->IsOpen());
        d->reject();
    });
}

TEST_F(EventDialog, ReturnPressesTheFocusedButtonOrTheUpdateAndEscapeCloses)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    // The focused Close: closed, nothing sent.
    EXPECT_FALSE(Run(event.get(), [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        // OK is the default button, yet Return must go to a focused Close. Otherwise a user who
        // tabbed to Close would send an update.
        EXPECT_EQ(FormKeys::DefaultButton(d), d->btnOK);
        d->btnCancel->setFocus();
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    }));
    // Escape: the same.
    FDialog.reset();
    // The same event serves all three runs, since the dialog never changes the caller's event.
    EXPECT_FALSE(Run(event.get(), [&](TdlgEventAddEdit* d) { FormKeys::Press(d, Qt::Key_Escape); }));
    EXPECT_TRUE(EventRequests().empty());

    // Return in a field while the event is incomplete: nothing; once complete: the update.
    FDialog.reset();
    EXPECT_TRUE(Run(event.get(), [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        d->txtName->setFocus();
        // With no name OK is disabled, so Return has no button to press, and it must not close the
        // dialog either.
        d->txtName->clear();
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        QTest::keyClicks(d->txtName, QStringLiteral("Contracts Final"));
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    }));
    // One request from three runs: the last Return alone sent something.
    const auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Action(), TDO_Event_Request::raUpdateFromQuorvel);
    EXPECT_EQ(sent[0]->Name(), QStringLiteral("Contracts Final"));
}

TEST_F(EventDialog, EveryControlHasANameInBothModesAndWithAccommodations)
{
    // Looks at the dialog as it stands at the moment of the call, so it is run again after each
    // change that brings in more controls. The label passed in tells which state failed.
    auto check = [](TdlgEventAddEdit* d, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_TRUE(FormKeys::SymbolButtonsWithoutTip(d).isEmpty()) << FormKeys::Lines(FormKeys::SymbolButtonsWithoutTip(d));
    };
    Run(nullptr, [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(WaitIdle(d));
        ASSERT_TRUE(FormKeys::Ready(d));
        // Once the fee is in, the focus is on the first field, not on Close.
        EXPECT_EQ(FormKeys::FocusedName(d), "txtName");
        check(d, "create");
        // Showing the accommodations adds controls that the first check could not see.
        d->StudentPanel()->actAccomm_Show->trigger();
        ASSERT_EQ(d->AccommMode(), amShow);
        check(d, "create, accommodations");
    });
    FDialog.reset();
    std::unique_ptr<TDO_Event> event = StoredEvent();
    Run(event.get(), [&](TdlgEventAddEdit* d) { check(d, "edit"); });
}

// An event whose OPEN is not set shows empty edits, never the zero date; the first click
// on them starts from the start of this hour.
TEST_F(EventDialog, AnUnsetOpenShowsEmptyEditsUntilItIsTouched)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    event->Quorvel()->SetAvailabilityStartUTC(0);
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_TRUE(d->dtpAvailabilityStartLocalDate->text().trimmed().isEmpty());
        EXPECT_TRUE(d->dtpAvailabilityStartLocalTime->text().trimmed().isEmpty());
        // Day zero of a TDateTime is 30 December 1899, so a year before 1900 would mean that the
        // unset value had reached the edit.
        EXPECT_GE(d->dtpAvailabilityStartLocalDate->date().year(), 1900);
        EXPECT_EQ(Issue(d), EventDialogTexts::OpenRequired());
        EXPECT_FALSE(d->btnOK->isEnabled());
        // CLOSE is set and shows as it is.
        EXPECT_EQ(d->dtpAvailabilityStopLocalTime->time(), QTime(11, 0, 0));

        // The click goes through the window like a real one, so the edit receives it just as it
        // would from a user.
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(d->dtpAvailabilityStartLocalDate));
        // 14:37 in New York: OPEN starts at 14:00 today, 19:00 UTC.
        EXPECT_EQ(d->dtpAvailabilityStartLocalDate->date(), QDate(2024, 3, 5));
        EXPECT_EQ(d->dtpAvailabilityStartLocalTime->time(), QTime(14, 0, 0));
        EXPECT_EQ(CompareDateTimeMs(d->Event()->Quorvel()->AvailabilityStartUTC(),
                                    ZoltTime::EncodeDateTime(2024, 3, 5, 19, 0, 0)),
                  0);
        // The new OPEN of 5 March 19:00 UTC lies before the stored CLOSE of 6 March 16:00 UTC, so
        // no other issue takes the place of the one just cleared.
        EXPECT_TRUE(Issue(d).isEmpty());
        EXPECT_TRUE(d->btnOK->isEnabled());
        d->reject();
    });
}

TEST_F(EventDialog, TheQuestionChooserStartsInTheDocumentsFolderThenWhereTheLastOneEnded)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    Run(event.get(), [&](TdlgEventAddEdit* d) {
        FFiles.QueueFileName(FPdf);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(d->btnResourceFilename));
        // The second chooser is cancelled; only the folder it started in matters, and that was set
        // by the choice before.
        FFiles.QueueCancel();
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(d->btnResourceFilename));
        d->reject();
    });
    ASSERT_EQ(FFiles.Requests().size(), 2);
    EXPECT_EQ(FFiles.Requests()[0].Directory, Seams::DocumentsFolder());
    // The program's working folder would be a chance place to start from, so it is ruled out by
    // name.
    EXPECT_NE(FFiles.Requests()[0].Directory, QDir::currentPath());
    EXPECT_EQ(FFiles.Requests()[1].Directory, QFileInfo(FPdf).absolutePath());
}

// The server gives a new event its accommodation PIN; the receipt shows it and keeps it.
TEST_F(EventDialog, ACreatedEventsReceiptShowsTheServersAccommodationPIN)
{
    QString shown;
    const bool ok = Run(nullptr, [&](TdlgEventAddEdit* d) {
        ASSERT_TRUE(WaitIdle(d));
        FillCreate(d);
        QueueCouponPayment();
        // Used in place of QueueReceipt in order to read the PIN while the receipt is open. It is
        // queued after the payment, because dialogs take their handlers in opening order.
        FDialogs.Queue([&](QDialog* r) {
            shown = Find<QLineEdit>(r, "txtEventAccommPIN")->text();
            Find<QCheckBox>(r, "cbxOK")->setChecked(true);
            Click(r, "btnOK");
        });
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    ASSERT_TRUE(ok);
    const QString id = FDialog->Event()->ID();
    const std::unique_ptr<TDO_Event> stored = FServer.Event(id);
    ASSERT_NE(stored, nullptr);
    // The server chooses the PIN, so its form of four digits is checked here and not a fixed
    // value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(stored->AccommPIN()).hasMatch())
        << stored->AccommPIN().toStdString();
    // Receipt on screen, server and text file must all give the same PIN.
    EXPECT_EQ(shown, stored->AccommPIN());
    EXPECT_TRUE(TextReceipt(id).contains(QStringLiteral("Accommodation PIN: ") + stored->AccommPIN()));
}
