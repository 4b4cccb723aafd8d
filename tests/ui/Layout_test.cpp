// Every form and dialog as a user meets it, opened with demo data that includes long texts
// (a 60-character fee description, a 40-character event name, a 30-character student ID),
// at the size it opens with and at its minimum size: every caption readable whole, no
// control lying over another (the header logos included), every control taking a click
// at its centre, no column header cut at both ends, no zero date shown. Each is then used
// from the keyboard (support/KeyboardCheck.h): Tab and Shift+Tab in reading order through
// every control and out of every grid, Return, Escape, focus and press visible, every
// control named for a screen reader. With TOVRA_SCREENS_DIR set, every window looked at is
// also written there as a PNG (scripts/screens.sh).
#include "support/FakeEventServer.h"
#include "support/FilesFixture.h"
#include "support/FormTestKit.h"
#include "support/KeyboardCheck.h"
#include "support/LayoutCheck.h"
#include "support/StudentTestKit.h"
#include "support/WaitFor.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/O_TVServer_Config.h"
#include "model/Payment_Data.h"
#include "ui/event/Dlg_EventAddEditFMX.h"
#include "ui/event/Dlg_EventCreateFMX.h"
#include "ui/event/Dlg_EventEdit_StudentFMX.h"
#include "ui/event/Dlg_EventEditFMX.h"
#include "ui/event/Dlg_EventOpenFMX.h"
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/files/Dlg_EventFiles_StudentsFMX.h"
#include "ui/files/Dlg_EventFilesFMX.h"
#include "ui/kit/Dlg_AccommodationPINPromptFMX.h"
#include "ui/kit/Dlg_PasswordPromptFMX.h"
#include "ui/kit/Form_Seams.h"
#include "ui/main/Dlg_AboutFMX.h"
#include "ui/main/Frm_MainFMX.h"
#include "ui/payment/Dlg_CouponCode_PaymentInformationFMX.h"
#include "ui/payment/Dlg_SelectPaymentMethodFMX.h"
#include "ui/payment/Dlg_Stripe_CardPaymentInformationFMX.h"
#include "ui/student/Dlg_EventClientFMX.h"
#include "ui/student/Dlg_PaymentReceipt_UploadFileFMX.h"
#include "ui/student/Frame_EventClientFMX.h"
#include "ui/student/Frm_DocumentViewerFMX.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The long texts a real run meets.
const QString kDescription60 = QStringLiteral("Event creation fee, Spring 2027 term, Faculty of Law 1 event");
// SetUp asserts this text at exactly 40 characters, so a change of wording has to keep the length.
const QString kEventName40 = QStringLiteral("Contracts and Torts Final Exam, Sec. 2B.");
const QString kStudentID30 = QStringLiteral("LAW-2027-STUDENT-0000123456789");

// 15 January 2026, 14:03:09 UTC.
const TDateTime kNowUtc = ZoltTime::EncodeDateTime(2026, 1, 15, 14, 3, 9);

// Each test queues what to do with a dialog through OnDialog and then makes the modal call that
// opens it. The body runs inside that call, because the call returns only once the dialog has
// closed. Windows that are shown without a modal call are looked at directly.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A shortened text would still pass the layout checks but would no longer try the long
        // case, so the lengths are asserted before anything else.
        ASSERT_EQ(kDescription60.size(), 60);
        ASSERT_EQ(kEventName40.size(), 40);
        ASSERT_EQ(kStudentID30.size(), 30);
        ASSERT_TRUE(FHome.isValid());
        // HOME is kept here before it points into the temporary folder. TearDown puts it back, so
        // later tests in the same process do not see a deleted folder.
        FOldHome = qgetenv("HOME");
        qputenv("HOME", FHome.path().toUtf8());
        // The clock stands still at kNowUtc. The demo windows are reckoned from the same value, so
        // whether an event is open does not depend on the day the tests run.
        ZoltTime::SetClockForTests([] { return kNowUtc; });
        TAgent_Client_Base::SetTimeoutsForTests(2000, 5000);
        // The server has to run before the lines below ask it for the URLs that go into the
        // settings, the fee and the client configuration.
        ASSERT_TRUE(FServer.Start());
        FOldSettings = TInstallationSettings::Instance();
        // A changed copy is installed and FOldSettings stays as it was, so TearDown can put the
        // original back whole.
        TInstallationSettings s = FOldSettings;
        s.PaymentProviderBaseUrl = FServer.ProviderBaseUrl();
        TInstallationSettings::SetInstanceForTests(s);

        TDO_Config_Payment fee;
        fee.SetProcessor(ppStripeTest);
        // The fee is in cents: 125000 is 1,250.00. PaymentDialogs builds its own requirements with
        // the same processor, amount and description.
        fee.SetCreateEvent_FeeInCents(125000);
        fee.SetCreateEvent_Description(kDescription60);
        fee.SetUploadFile_Description(kDescription60);
        fee.SetCouponServerBaseURL(FServer.BaseUrl());
        FServer.SetFee(fee);

        FConfig.SetServerBaseURL(FServer.BaseUrl());
        FConfig.SetCustomerID(QStringLiteral("CUST-0042"));
        FConfig.Brand()->SetLabel_Text(QStringLiteral("Faculty of Law"));
        FConfig.BillingAddress()->Duplicate(TquilPayment_Data_BillingAddress::CreateTest().get());

        FEvent = DemoEvent();
        // The event goes to the server without an ID and takes the one it returns. Dialogs that
        // are handed FEvent and those that fetch by FEventID therefore mean the same event.
        FEventID = FServer.AddEvent(*FEvent);
        FEvent->SetID(FEventID);
    }
    void TearDown() override
    {
        // Agent threads may still be reading the settings, the timeouts and the clock, so they
        // have to end before those are put back. This is an EXPECT, not an ASSERT, so that the
        // lines below run even if a thread hangs.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAgent_Thread::LiveCount() == 0; }, 10000));
        TInstallationSettings::SetInstanceForTests(FOldSettings);
        TAgent_Client_Base::SetTimeoutsForTests(0, 0);
        ZoltTime::SetClockForTests({});
        qputenv("HOME", FOldHome);
    }

    // The demo event: a long name, a question, a window from now to a week on, two
    // students, one of them with a long ID, deferred and with accommodation time.
    static std::unique_ptr<TDO_Event> DemoEvent()
    {
        auto e = std::make_unique<TDO_Event>();
        e->SetName(kEventName40);
        e->SetPassword(QStringLiteral("demo-password"));
        e->SetAccommPIN(QStringLiteral("1234"));
        e->Quorvel()->SetResourceFilename(QStringLiteral("question.pdf"));
        e->Quorvel()->ResourceFileData()->SetData(StudentTestKit::MakePdf(1));
        // TDateTime counts in days, so 1.0 / 24 is one hour. The window runs from 15 January
        // 13:03:09 to 22 January 14:03:09 UTC, with the fixed clock inside it.
        e->Quorvel()->SetAvailabilityStartUTC(kNowUtc - 1.0 / 24);
        e->Quorvel()->SetAvailabilityStopUTC(kNowUtc + 7);
        e->Quorvel()->SetDurationLimit_InMinutes(90);
        e->Quorvel()->UploadFileExtenstions() = QStringList{".pdf", ".txt", ".docx"};
        // The order matters: the tests take the first entry as the deferred student with 125 extra
        // minutes, and the second, "1002", as the one without a deferral.
        e->Students()->AddEntry(Student(kStudentID30, QString(), 125, true));
        e->Students()->AddEntry(Student(QStringLiteral("1002"), QStringLiteral("pw1002"), 0, false));
        return e;
    }
    static std::unique_ptr<TDO_Event_StudentEntry> Student(const QString& id, const QString& password, int minutes,
                                                           bool deferred)
    {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(id);
        s->SetPassword(password);
        s->SetAccomodation_Time_InMinutes(minutes);
        // A deferred student gets a window of 16 January 14:03:09 to 17 January 14:03:09 UTC,
        // inside that of the event. For the others neither date is set, which is the case the
        // zero-date check needs.
        if (deferred) {
            s->SetAvailabilityStartUTC(kNowUtc + 1);
            s->SetAvailabilityStopUTC(kNowUtc + 2);
        }
        return s;
    }
    // The demo event as the download dialog receives it: the students and the uploads of
    // the files fixture, with the long name and a long student ID among them.
    static std::unique_ptr<TDO_Event_WithUploadedList> DemoEventWithUploads()
    {
        auto e = FilesFixture::Event();
        e->SetName(kEventName40);
        // The long ID goes into both lists, the uploads here and the students below, with the same
        // FilesFixture::At(9, 0) value, so that the two entries belong to one student.
        e->Upload_AddEntry(FilesFixture::Upload(kStudentID30, QStringLiteral("0042"), 1, FilesFixture::At(10, 0),
                                                FilesFixture::At(10, 30), FilesFixture::At(9, 0),
                                                QStringLiteral("Final answer of the contracts exam.docx")));
        e->Students_WhoHaveUploaded_AddEntry(FilesFixture::Student(kStudentID30, FilesFixture::At(9, 0)));
        return e;
    }

    // Looks at the window at each of its sizes, writes its screens, and puts its size back.
    void Look(QWidget* window, const QString& name, const QStringList& mustClick = {})
    {
        // A failed ASSERT leaves only this helper, not the test. LookWalkEscape then still goes on
        // to the walk and to Escape, which closes the dialog.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
        // The size is kept because the loop ends at whichever size SizesOf names last, while the
        // walk that follows is meant for the window as it opened.
        const QSize opened = window->size();
        for (const QSize& size : LayoutCheck::SizesOf(window)) {
            window->resize(size);
            // The layout has to take up the new size before it is measured, or the check would
            // read the positions of the size before.
            LayoutCheck::Settle();
            // The tag carries the size the window really has, not the one asked for, as a window
            // may refuse to shrink below its minimum. An example of the form is "About-400x300".
            const QString tag = QStringLiteral("%1-%2x%3").arg(name).arg(window->width()).arg(window->height());
            LayoutCheck::Screenshot(window, tag);
            const QStringList problems = LayoutCheck::Problems(window, mustClick);
            // Problems are only expected to be absent, so one bad size does not keep the remaining
            // sizes from being checked. Each failure lists all problems found at its size.
            EXPECT_TRUE(problems.isEmpty()) << tag.toStdString() << ":\n  "
                                            << problems.join(QStringLiteral("\n  ")).toStdString();
        }
        window->resize(opened);
        LayoutCheck::Settle();
    }

    // Walks the window from the keyboard as it is now; the window stays open.
    void Walk(QWidget* window, const QString& name)
    {
        const QStringList problems = KeyboardCheck::Problems(window, name);
        EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << " from the keyboard:\n  "
                                        << problems.join(QStringLiteral("\n  ")).toStdString();
    }
    // Presses Escape: a dialog closes.
    void Escape(QWidget* window, const QString& name)
    {
        const QStringList problems = KeyboardCheck::EscapeProblems(window, name);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n  ")).toStdString();
    }
    // Looks at the window, walks it, and closes it with Escape.
    void LookWalkEscape(QWidget* window, const QString& name, const QStringList& mustClick = {})
    {
        // Escape comes last because it closes the dialog. Look has put the opening size back by
        // the time Walk starts.
        Look(window, name, mustClick);
        Walk(window, name);
        Escape(window, name);
    }

    // Runs body on the next dialog a form runs modally, once it is idle.
    template <class TDialog>
    void OnDialog(std::function<void(TDialog*)> body)
    {
        // The body is captured by value, since OnDialog has returned, and its parameter is gone,
        // before the dialog opens.
        FDialogs.Queue([body](QDialog* d) {
            auto* dlg = qobject_cast<TDialog*>(d);
            // qobject_cast gives null for a dialog of another class. The message then names the
            // class that did open, and the body is not run on it.
            ASSERT_NE(dlg, nullptr) << d->metaObject()->className();
            body(dlg);
        });
    }

    // Members are destroyed in reverse order, so the home folder, declared first, is removed after
    // the server and the seams below are gone.
    QTemporaryDir FHome;
    QByteArray FOldHome;
    FakeEventServer FServer;
    TInstallationSettings FOldSettings;
    TDO_ClientConfig FConfig;
    std::unique_ptr<TDO_Event> FEvent;
    QString FEventID;
    Seams::TTestDialogs FDialogs;
    // Records the message boxes shown. Several tests end by expecting none, and print the text of
    // the last one if there was any.
    Seams::TTestMessageBoxes FBoxes;
    Seams::TTestFileDialogs FFiles;
    Seams::TTestClipboard FClipboard;
};

TEST_F(LayoutTest, MainWindowAndAboutBox)
{
    QTemporaryDir folder;
    TfrmMain main(TRunOverrides::FromValues(folder.path(), FServer.BaseUrl()));
    main.show();
    // The main window is shown, not run modally, so it needs no queued body and stays open for the
    // second look below.
    Look(&main, QStringLiteral("MainWindow"), {QStringLiteral("lblVersion")});
    Walk(&main, QStringLiteral("MainWindow"));
    // A title given while the window is shown is laid out anew.
    main.findChild<QLabel*>(QStringLiteral("lblDescription"))->setText(kEventName40);
    // The second look has its own name, because the sizes are the same and the tags would
    // otherwise be equal to those of the first.
    Look(&main, QStringLiteral("MainWindow-LongTitle"), {QStringLiteral("lblVersion")});

    // The box is a child of main and both are on the stack. It is declared after main so that it
    // is destroyed first; in the other order main would delete a child it must not delete.
    TdlgAbout about(&main);
    about.SetServerBaseURL(QStringLiteral("https://events.example.edu:8443/tovra/api/v1"));
    about.show();
    LookWalkEscape(&about, QStringLiteral("About"));
}

TEST_F(LayoutTest, EventOpenAndPrompts)
{
    OnDialog<TdlgEventOpen>([this](TdlgEventOpen* d) { LookWalkEscape(d, QStringLiteral("EventOpen")); });
    TdlgEventOpen open;
    // The null result shows that leaving the dialog with Escape opens no event, although the ID
    // handed in is one the server knows.
    EXPECT_EQ(open.GetEvent(&FConfig, FEventID, QString()), nullptr);

    OnDialog<TdlgPasswordPrompt>(
        [this](TdlgPasswordPrompt* d) { LookWalkEscape(d, QStringLiteral("PasswordPrompt")); });
    TdlgPasswordPrompt password;
    password.Execute();
    OnDialog<TdlgAccommodationPINPrompt>(
        [this](TdlgAccommodationPINPrompt* d) { LookWalkEscape(d, QStringLiteral("AccommodationPINPrompt")); });
    TdlgAccommodationPINPrompt pin;
    pin.Execute();
    // A dialog that never opened would leave its body in the queue and its checks undone, and the
    // test would pass without them. This count catches that.
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

TEST_F(LayoutTest, StudentEditorWithAndWithoutAccommodations)
{
    // A plain pointer into the list that FEvent owns. It stays good because nothing here changes
    // the list.
    const TDO_Event_StudentEntry* first = FEvent->Students()->Entries().front().get();
    for (const bool accommodations : {true, false}) {
        const QString name = accommodations ? QStringLiteral("StudentEditor-Accommodations")
                                            : QStringLiteral("StudentEditor");
        OnDialog<TdlgEventEdit_Student>([this, name](TdlgEventEdit_Student* d) { LookWalkEscape(d, name); });
        TdlgEventEdit_Student editor;
        editor.Execute(QList<const TDO_Event_StudentEntry*>{first}, accommodations);
    }
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

// Several students, the first without a deferral of its own: no zero date shown, before or
// after ticking "Deferred".
TEST_F(LayoutTest, StudentEditorForStudentsWithoutDeferral)
{
    // The reference is to the event's own list, and both entries are used by index below, hence
    // the check of the size first.
    const auto& entries = FEvent->Students()->Entries();
    ASSERT_EQ(entries.size(), 2u);
    OnDialog<TdlgEventEdit_Student>([this](TdlgEventEdit_Student* d) {
        // Look leaves the dialog open, so the same dialog can be ticked and then looked at again
        // in its other state.
        Look(d, QStringLiteral("StudentEditor-Several"));
        auto* deferred = d->findChild<QCheckBox*>(QStringLiteral("cbxDeferred"));
        ASSERT_NE(deferred, nullptr);
        // The box is asserted unticked before the click and ticked after it, so the two looks are
        // certain to see two different states.
        ASSERT_FALSE(deferred->isChecked());
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(deferred));
        ASSERT_TRUE(deferred->isChecked());
        LookWalkEscape(d, QStringLiteral("StudentEditor-Several-Deferred"));
    });
    TdlgEventEdit_Student editor;
    // The second student comes first on purpose: "1002" has no deferral and the other one has. The
    // box then starts unticked although one of the two students is deferred.
    editor.Execute(QList<const TDO_Event_StudentEntry*>{entries[1].get(), entries[0].get()}, true);
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

TEST_F(LayoutTest, PaymentDialogs)
{
    OnDialog<TdlgSelectPaymentMethod>(
        [this](TdlgSelectPaymentMethod* d) { LookWalkEscape(d, QStringLiteral("PaymentMethod")); });
    TdlgSelectPaymentMethod method;
    method.Execute(&FConfig);

    // Handed over by address, so it has to live until Execute returns.
    const TquilPayment_Data_PaymentRequirements requirements(ppStripeTest, 125000, kDescription60);
    OnDialog<TdlgStripe_CardPaymentInformation>(
        [this](TdlgStripe_CardPaymentInformation* d) { LookWalkEscape(d, QStringLiteral("CardPayment")); });
    TdlgStripe_CardPaymentInformation card;
    card.Execute(&FConfig, &requirements);

    // The steps of LookWalkEscape are written out here because the cut title has to be checked
    // before Escape closes the dialog.
    OnDialog<TdlgCouponCode_PaymentInformation>([this](TdlgCouponCode_PaymentInformation* d) {
        Look(d, QStringLiteral("CouponPayment"));
        Walk(d, QStringLiteral("CouponPayment"));
        // Too long for two lines of the narrowest header: cut, with the whole text at hand.
        d->resize(d->minimumSize());
        LayoutCheck::Settle();
        auto* title = d->findChild<QLabel*>(QStringLiteral("lblDescription"));
        // text() has to give back the whole description even at the narrowest size. Shortening may
        // touch what is drawn, not the text the label holds.
        EXPECT_EQ(title->text(), kDescription60);
        EXPECT_EQ(title->toolTip(), kDescription60);
        Escape(d, QStringLiteral("CouponPayment"));
    });
    TdlgCouponCode_PaymentInformation coupon;
    coupon.Execute(&FConfig, kDescription60);
    EXPECT_EQ(FDialogs.Unanswered(), 0);
    EXPECT_TRUE(FBoxes.Shown().isEmpty()) << FBoxes.LastText().toStdString();
}

TEST_F(LayoutTest, EventDialogInCreateAndEditMode)
{
    // The labels that take clicks: the help link and the student list's hint.
    const QStringList clickLabels{QStringLiteral("lblAboutAccommodations"), QStringLiteral("lblRightClickMessage")};
    OnDialog<TdlgEventAddEdit>([this, clickLabels](TdlgEventAddEdit* d) {
        // The dialog is still at work when it opens. A look before it is idle would judge a
        // passing state.
        ASSERT_EVENTUALLY(!d->IsBusy(), 10000);
        d->txtName->setText(kEventName40);
        Look(d, QStringLiteral("EventCreate"), clickLabels);
        Walk(d, QStringLiteral("EventCreate"));
        // With the accommodation columns, whose headers are longer than their columns.
        auto* show = d->findChild<QPushButton*>(QStringLiteral("btnShowAccommodations"));
        ASSERT_NE(show, nullptr);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(show));
        // Three columns become ten with the accommodations. The look waits for that, as it would
        // otherwise measure the headers of the short grid.
        ASSERT_EVENTUALLY(d->StudentPanel()->gridStudents->columnCount() == 10, 5000);
        Look(d, QStringLiteral("EventCreate-Accommodations"), clickLabels);
        Escape(d, QStringLiteral("EventCreate-Accommodations"));
    });
    TdlgEventAddEdit create;
    // A null event opens the dialog in create mode. The second half hands in FEvent and so gets
    // edit mode.
    create.Execute(&FConfig, nullptr);

    OnDialog<TdlgEventAddEdit>([this, clickLabels](TdlgEventAddEdit* d) {
        ASSERT_EVENTUALLY(!d->IsBusy(), 10000);
        LookWalkEscape(d, QStringLiteral("EventEdit"), clickLabels);
    });
    TdlgEventAddEdit edit;
    edit.Execute(&FConfig, FEvent.get());
    EXPECT_EQ(FDialogs.Unanswered(), 0);
    EXPECT_TRUE(FBoxes.Shown().isEmpty()) << FBoxes.LastText().toStdString();
}

TEST_F(LayoutTest, OlderEventDialogs)
{
    OnDialog<TdlgEventCreate>([this](TdlgEventCreate* d) {
        ASSERT_EVENTUALLY(!d->IsBusy(), 10000);
        d->txtName->setText(kEventName40);
        LookWalkEscape(d, QStringLiteral("OlderEventCreate"));
    });
    TdlgEventCreate create;
    create.Execute(&FConfig);

    OnDialog<TdlgEventEdit>([this](TdlgEventEdit* d) {
        ASSERT_EVENTUALLY(!d->IsBusy(), 10000);
        LookWalkEscape(d, QStringLiteral("OlderEventEdit"));
    });
    TdlgEventEdit edit;
    edit.Execute(&FConfig, FEvent.get());
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

TEST_F(LayoutTest, EventCreationReceipt)
{
    OnDialog<TdlgPaymentReceipt_EventCreate>([this](TdlgPaymentReceipt_EventCreate* d) {
        // The receipt is looked at and walked with its box still unticked, as a user first meets
        // it. The box is ticked only for the Escape that follows.
        Look(d, QStringLiteral("EventCreationReceipt"));
        Walk(d, QStringLiteral("EventCreationReceipt"));
        // The receipt closes once the credentials are confirmed saved.
        d->findChild<QCheckBox*>(QStringLiteral("cbxOK"))->setChecked(true);
        Escape(d, QStringLiteral("EventCreationReceipt"));
    });
    TdlgPaymentReceipt_EventCreate receipt;
    receipt.Execute(&FConfig, FEvent.get());
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

TEST_F(LayoutTest, DownloadFilesAndStudentActivity)
{
    // Both dialogs get the same event by pointer, so it is kept here until the end of the test.
    const auto event = DemoEventWithUploads();
    const QStringList stats{QStringLiteral("lblStatsTotal"),      QStringLiteral("txtStatsTotal"),
                            QStringLiteral("lblStatsSubmitted"),  QStringLiteral("txtStatsSubmitted"),
                            QStringLiteral("lblStatsStarted"),    QStringLiteral("txtStatsStarted"),
                            QStringLiteral("lblStatsNotStarted"), QStringLiteral("txtStatsNotStarted"),
                            QStringLiteral("lblRightClickMessage")};
    OnDialog<TdlgEventFiles>(
        [this, stats](TdlgEventFiles* d) { LookWalkEscape(d, QStringLiteral("DownloadFiles"), stats); });
    TdlgEventFiles files;
    files.Execute(&FConfig, event.get());

    OnDialog<TdlgEventFiles_Students>(
        [this](TdlgEventFiles_Students* d) { LookWalkEscape(d, QStringLiteral("StudentActivity")); });
    TdlgEventFiles_Students students;
    students.Execute(&FConfig, event.get(), true);
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

TEST_F(LayoutTest, StudentWindowBeforeAndAfterFetchingTheEvent)
{
    QTemporaryDir folder;
    OnDialog<TdlgEventClient>([this](TdlgEventClient* d) {
        TframeEventClient* frame = d->Frame();
        // Being idle is not enough here: the frame inside the dialog has to be visible as well
        // before its controls can be looked at.
        ASSERT_EVENTUALLY(frame->isVisible() && !d->IsBusy(), 10000);
        Look(d, QStringLiteral("StudentWindow"));
        Walk(d, QStringLiteral("StudentWindow"));
        // The ID is that of the demo event's first student and the event ID is the one the server
        // gave, so the fetch below finds both.
        QTest::keyClicks(frame->findChild<QLineEdit*>(QStringLiteral("txtStudentID")), kStudentID30);
        QTest::keyClicks(frame->findChild<QLineEdit*>(QStringLiteral("txtProtectedInfo")), QStringLiteral("0042"));
        QTest::keyClicks(frame->findChild<QLineEdit*>(QStringLiteral("txtEventID")), FEventID);
        frame->btnGetEventClick();
        // Step 3 is reached only after the event has come from the server. Waiting for the frame
        // to be idle too keeps the second look off a half-filled page.
        ASSERT_EVENTUALLY(frame->Step() == 3 && !frame->IsBusy(), 10000);
        LookWalkEscape(d, QStringLiteral("StudentWindow-Event"));
    });
    TdlgEventClient window(nullptr);
    window.Execute(&FConfig, folder.path());
    EXPECT_EQ(FDialogs.Unanswered(), 0);
    EXPECT_TRUE(FBoxes.Shown().isEmpty()) << FBoxes.LastText().toStdString();
}

TEST_F(LayoutTest, UploadReceiptAndQuestionViewer)
{
    QTemporaryDir folder;
    TDO_UploadedFile upload;
    upload.SetEventID(FEventID);
    upload.SetStudentID(kStudentID30);
    upload.SetProtectedInfo(QStringLiteral("0042"));
    upload.SetCopyNumber(1);
    upload.SetFilename(QStringLiteral("Final answer of the contracts exam.docx"));
    // 523000 bytes give the receipt a file size of six digits to find room for.
    upload.FileData()->SetData(QByteArray(523000, 'x'));
    upload.SetCreatedUTC(kNowUtc);
    OnDialog<TdlgPaymentReceipt_UploadFile>([this](TdlgPaymentReceipt_UploadFile* d) {
        Look(d, QStringLiteral("UploadReceipt"));
        Walk(d, QStringLiteral("UploadReceipt"));
        d->findChild<QCheckBox*>(QStringLiteral("cbxOK"))->setChecked(true);
        Escape(d, QStringLiteral("UploadReceipt"));
    });
    TdlgPaymentReceipt_UploadFile receipt(nullptr);
    receipt.Execute(&FConfig, FEvent.get(), &upload, folder.path());
    EXPECT_EQ(FDialogs.Unanswered(), 0);

    // The viewer is not run through the dialog queue: Execute returns with the window open, and
    // the test closes it itself.
    TfrmDocumentViewer viewer(nullptr);
    viewer.Execute(StudentTestKit::MakePdf(2), QStringLiteral("question.pdf"), true);
    Look(&viewer, QStringLiteral("QuestionViewer"));
    Walk(&viewer, QStringLiteral("QuestionViewer"));
    viewer.close();
}

// The About box and the student editor open in the middle of the screen, not over the
// window that opened them.
TEST_F(LayoutTest, AboutBoxAndStudentEditorOpenCentredOnTheScreen)
{
    QWidget owner;
    // The owner sits in the top left corner, well away from the middle of the screen, so that the
    // two possible places for a dialog can be told apart.
    owner.setGeometry(0, 0, 200, 150);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QPoint middle = owner.screen()->availableGeometry().center();
    // On a screen too small for this the test would prove nothing, so it stops. On one of 800 by
    // 600 the middles are about 300 across and 225 down apart, which makes 525.
    ASSERT_GT((middle - owner.frameGeometry().center()).manhattanLength(), 100);
    auto expectCentred = [&](QWidget* d) {
        // The distance is across plus down and allows for rounding: 3 and 1 off still passes, 3
        // and 2 does not.
        EXPECT_LE((d->frameGeometry().center() - middle).manhattanLength(), 4)
            << d->objectName().toStdString() << " at " << d->x() << "," << d->y();
    };

    TdlgAbout about(&owner);
    about.show();
    // The frame belongs to the measured geometry, and its size is not settled until the window is
    // on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    expectCentred(&about);
    about.close();

    for (const bool accommodations : {true, false}) {
        // Capturing by reference is fine here, since the body runs inside the Execute of the same
        // pass, while everything it refers to still lives.
        OnDialog<TdlgEventEdit_Student>([&](TdlgEventEdit_Student* d) { expectCentred(d); });
        TdlgEventEdit_Student editor(&owner);
        editor.Execute(QList<const TDO_Event_StudentEntry*>{}, accommodations);
    }
    EXPECT_EQ(FDialogs.Unanswered(), 0);
}

} // namespace
