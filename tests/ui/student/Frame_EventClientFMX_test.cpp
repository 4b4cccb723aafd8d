// The student frame, driven through its real widgets against the fake event server with
// the clock, time zone (America/New_York) and locale (C) pinned.
#include "ui/student/Frame_EventClientFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "support/FakeEventServer.h"
#include "support/FormTestKit.h"
#include "support/StudentTestKit.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/student/Frm_DocumentViewerFMX.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using StudentTestKit::WaitUntil;

// OPEN 2024-03-12 14:00 UTC (10:00 in New York), CLOSE 16:30 UTC (12:30).
const TDateTime kOpen = ZoltTime::EncodeDateTime(2024, 3, 12, 14, 0, 0);
const TDateTime kClose = ZoltTime::EncodeDateTime(2024, 3, 12, 16, 30, 0);
// TDateTime counts in days, so a millisecond is 1/86400000 of one. The same arithmetic gives the
// other offsets in these tests: 30.0 / 1440 is thirty minutes and 2.0 / 24 is two hours.
constexpr double kMs = 1.0 / 86400000.0;

// Holds one complete event, a server that knows it and a frame built on both. Members are
// destroyed in reverse order, so the frame, declared last, goes before the server, the
// configuration and the test doubles it was driven with. Keep it last when adding members.
struct FrameFixture : ::testing::Test {
    FakeEventServer server;
    QTemporaryDir temp;
    TDO_ClientConfig config;
    TDO_Event event;
    QByteArray pdf = StudentTestKit::MakePdf(2);
    Seams::TTestMessageBoxes boxes;
    Seams::TTestDialogs dialogs;
    Seams::TTestFileDialogs files;
    // The default time is 14:30 UTC, half an hour after OPEN and two hours before CLOSE, so a
    // successful fetch lands on step 3 unless a test moves the clock first.
    StudentTestKit::TPinnedClock clock{kOpen + 30.0 / 1440};
    std::unique_ptr<TframeEventClient> frame;

    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        // This is a static setting that outlives the fixture, which is why TearDown calls it again
        // with zeros. The short values keep a test that gets no answer from hanging for long.
        TAgent_Client_Base::SetTimeoutsForTests(2000, 5000);
        config.SetServerBaseURL(server.BaseUrl());
        config.SetCustomerID(QStringLiteral("CUST-7"));
        event.SetID(QStringLiteral("ABC123"));
        event.SetName(QStringLiteral("Evidence Midterm"));
        event.SetPassword(QStringLiteral("instructor"));
        TDO_Event_Quorvel* q = event.Quorvel();
        q->SetResourceFilename(QStringLiteral("question.pdf"));
        q->ResourceFileData()->SetData(pdf);
        q->SetResourceAllowSave(true);
        q->SetAvailabilityStartUTC(kOpen);
        q->SetAvailabilityStopUTC(kClose);
        q->UploadFileExtenstions() = QStringList{QStringLiteral(".pdf"), QStringLiteral(".docx")};
        q->SetUploadKilobyteLimit(2048);   // the server takes what the program allows
        // S17 has a password and so goes through the prompt; OPEN1 has none and is admitted on the
        // first request. Tests pick between them according to whether they want the prompt
        // involved.
        AddStudent(QStringLiteral("S17"), QStringLiteral("secret"));
        AddStudent(QStringLiteral("OPEN1"), QString());
        // The event is filled in completely, students included, before the server gets it, so the
        // tests do not depend on later changes to the fixture's event reaching the server.
        server.AddEvent(event);
        frame = std::make_unique<TframeEventClient>(nullptr);
        frame->resize(391, 432);
        // The second argument is the folder for local files: the text receipt is later read back
        // from "Your Uploads" below it. It lies in the temporary directory, so a run leaves
        // nothing behind.
        frame->Perform(&config, temp.path() + QStringLiteral("/Tovra"));
    }

    void TearDown() override
    {
        // The frame goes first, while the test timeouts and the rest of the fixture are still in
        // place. Tests that have already destroyed it are fine, since resetting an empty
        // unique_ptr does nothing.
        frame.reset();
        TAgent_Client_Base::SetTimeoutsForTests(0, 0);
    }

    void AddStudent(const QString& id, const QString& password)
    {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(id);
        s->SetPassword(password);
        event.Students()->AddEntry(std::move(s));
    }

    template <class T = QWidget>
    T* W(const char* name) const
    {
        // The search goes by object name and type through the whole widget tree, so a widget of
        // another class under the right name is also reported as not found. The expectation
        // records the failure but does not stop the test: the caller gets null and must not be
        // assumed to survive using it.
        T* w = frame->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Real key events are sent, so the key filters of the edit see each character, which setText
    // would skip. The text is added to what the edit already holds; start from an empty one.
    void Type(const char* edit, const QString& text) { QTest::keyClicks(W<QLineEdit>(edit), text); }

    // Queues the password prompt: each entry is typed and OK pressed; a null entry cancels.
    void QueuePrompt(const QString& password)
    {
        // The handler runs when the frame opens the dialog, so it has to be queued before the
        // action that leads to the prompt. Several calls answer successive prompts in the order
        // queued.
        dialogs.Queue([password](QDialog* d) {
            // Null and empty differ here: QString() cancels, while an empty but non-null string
            // would be typed as nothing and confirmed with OK.
            if (password.isNull()) {
                QTest::mouseClick(d->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
                return;
            }
            QTest::keyClicks(d->findChild<QLineEdit*>("txtPassword"), password);
            QTest::mouseClick(d->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
    }

    bool WaitIdle() { return WaitUntil([&] { return !frame->IsBusy(); }); }

    // Types the three inputs and presses Enter; returns once the frame is idle again.
    void Fetch(const QString& student, const QString& pin = QStringLiteral("1234"),
               const QString& code = QStringLiteral("abc123"))
    {
        // The default code is in lower case on purpose and relies on the edit's filter to become
        // ABC123. The assertions below leave just this helper when they fail, not the calling
        // test, so callers check the step or the outcome again for themselves.
        Type("txtStudentID", student);
        Type("txtProtectedInfo", pin);
        Type("txtEventID", code);
        ASSERT_TRUE(W<QPushButton>("btnGetEvent")->isEnabled());
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetEvent")));
        // The frame must be busy as soon as the click returns: the request starts inside the click
        // handler, and its reply is handled later, while WaitIdle runs the event loop.
        ASSERT_TRUE(frame->IsBusy());
        ASSERT_TRUE(WaitIdle());
    }

    // S17 with the right password on the first prompt: step 3.
    void FetchS17()
    {
        QueuePrompt(QStringLiteral("secret"));
        Fetch(QStringLiteral("S17"));
        // Being idle is not proof that the password round has finished, since the first request is
        // refused before the prompt leads to a second one. Waiting for the step covers the whole
        // exchange.
        ASSERT_TRUE(WaitUntil([&] { return frame->Step() == 3; }));
    }

    std::vector<std::unique_ptr<TDO_Event_Request>> EventRequests()
    {
        // Requests are returned in order of arrival, so an index is the position in the exchange.
        // Both kinds of fetch, with and without resources, use this path and are counted together;
        // uploads go elsewhere and are left out.
        std::vector<std::unique_ptr<TDO_Event_Request>> out;
        for (const FakeRequest& rq : server.Http().Requests())
            if (rq.Path == "/v1/event")
                out.push_back(server.DecodeRequest<TDO_Event_Request>(rq));
        return out;
    }

    int UploadRequestCount()
    {
        int n = 0;
        // The comparison yields 0 or 1, so the sum is the number of uploads that reached the
        // server, whatever the server then answered.
        for (const FakeRequest& rq : server.Http().Requests())
            n += rq.Path == "/v1/event/upload";
        return n;
    }

    QString MakeFile(const QString& name, qint64 size)
    {
        const QString path = temp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The content is filler, whatever the extension says; size and name are what the tests
        // look at. The file is closed when f leaves scope, so all the bytes are written before the
        // caller uses the path.
        f.write(QByteArray(size, 'a'));
        return path;
    }

    void ChooseFile(const QString& path)
    {
        // The name is queued before the click because the chooser is opened, and answered, while
        // the click is being handled.
        files.QueueFileName(path);
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnFilename")));
    }
};

// ---------------------------------------------------------------------------------------

TEST_F(FrameFixture, KeyFiltersShapeTheInputsAndEnterNeedsAllThree)
{
    auto* code = W<QLineEdit>("txtEventID");
    auto* id = W<QLineEdit>("txtStudentID");
    auto* pin = W<QLineEdit>("txtProtectedInfo");
    auto* enter = W<QPushButton>("btnGetEvent");

    // Letters are raised to upper case while the spaces, the dash and the dot are dropped, so nine
    // keys leave six characters.
    Type("txtEventID", QStringLiteral("abc 1-2.3"));
    EXPECT_EQ(code->text(), QStringLiteral("ABC123"));
    // The focus event is sent directly, so the test does not depend on the window system giving
    // the edit real focus. Leaving the edit splits the code for reading, ABC123 becoming ABC 123;
    // the space is display only and is gone again from the request checked below.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(code, &out);
    EXPECT_EQ(code->text(), QStringLiteral("ABC 123"));

    // The student ID loses its space but keeps its case, unlike the event code.
    Type("txtStudentID", QStringLiteral("Ann Lee"));
    EXPECT_EQ(id->text(), QStringLiteral("AnnLee"));
    // Letters are skipped and input stops at four digits: 1, 2, 3 and 4 are taken from between the
    // letters, then 5 and 6 are refused.
    Type("txtProtectedInfo", QStringLiteral("1a2b3c456"));
    EXPECT_EQ(pin->text(), QStringLiteral("1234"));
    EXPECT_TRUE(enter->isEnabled());

    // Any one of the three empty keeps Enter disabled, and Return does nothing then.
    for (QLineEdit* edit : {code, id, pin}) {
        const QString kept = edit->text();
        edit->clear();
        EXPECT_FALSE(enter->isEnabled()) << edit->objectName().toStdString();
        QTest::keyClick(code, Qt::Key_Return);
        EXPECT_FALSE(frame->IsBusy());
        // Putting the text back with setText also has to enable Enter, so the button follows the
        // content of the edits and not just typed keys.
        edit->setText(kept);
        EXPECT_TRUE(enter->isEnabled());
    }
    // Counts requests of every path, proving that the three Return presses with an input missing
    // sent nothing at all.
    EXPECT_EQ(server.Http().RequestCount(), 0);

    // Return in the event code fetches; the request carries the normal form of the code.
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_TRUE(frame->IsBusy());
    ASSERT_TRUE(WaitIdle());
    auto requests = EventRequests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0]);
    EXPECT_EQ(requests[0]->Action(), TDO_Event_Request::raFetchForStudent_ExcludeResources);
    EXPECT_EQ(requests[0]->ID(), QStringLiteral("ABC123"));
    EXPECT_EQ(requests[0]->StudentID(), QStringLiteral("AnnLee"));
    EXPECT_EQ(requests[0]->StudentProtectedInfo(), QStringLiteral("1234"));
    // The first request goes out without a password, because whether one is needed is learned from
    // the server's refusal. The customer ID is left empty too, although the configuration has one;
    // it is the upload that carries it.
    EXPECT_TRUE(requests[0]->StudentPassword().isEmpty());
    EXPECT_TRUE(requests[0]->CustomerID().isEmpty());
    EXPECT_FALSE(requests[0]->ClientVersion().isEmpty());
    // AnnLee is not on the list: the server's reason follows the fixed text.
    EXPECT_EQ(boxes.LastText(), QStringLiteral("Unable to retrieve event.\r\nForbidden"));
    EXPECT_EQ(frame->Step(), 0);
}

// One moment and the step expected for it. The numbers do not follow the clock: 1 is before OPEN,
// 3 is while the question is available and 2 is after CLOSE. Step 0, used in other tests, means
// that no event has been accepted yet.
struct StepCase {
    const char* Name;
    TDateTime Now;
    int Step;
};

class FrameSteps : public FrameFixture, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FrameSteps, TheClockChoosesTheStep)
{
    // The clock is set before the fetch because the step is chosen when the event arrives. OPEN1
    // keeps the password prompt out of the way.
    clock.Set(GetParam().Now);
    Fetch(QStringLiteral("OPEN1"));
    const int step = GetParam().Step;
    EXPECT_EQ(frame->Step(), step);
    auto* getQuestion = W<QPushButton>("btnGetQuestions");
    auto* getLabel = W<QLabel>("lblGetQuestions");
    auto* strip = W<QWidget>("rectInstructions1");
    auto* instructions = W<QLabel>("lblInstructions1");

    for (const char* edit : {"txtStudentID", "txtProtectedInfo", "txtEventID"})
        EXPECT_FALSE(W(edit)->isEnabled()) << edit;
    EXPECT_FALSE(W(("btnGetEvent"))->isEnabled());
    // isHidden() reads the widget's own flag, so these checks hold even when the frame is not on
    // screen; isVisible() would also depend on every parent being shown.
    EXPECT_FALSE(W<QLabel>("txtEventName")->isHidden());
    EXPECT_EQ(W<QLabel>("txtEventName")->text(), QStringLiteral("Evidence Midterm"));
    EXPECT_FALSE(strip->isHidden());
    // No file has been chosen yet, so uploading is disabled at every step. What differs by step is
    // whether the button is shown: hidden at step 1, present but grey at steps 2 and 3.
    EXPECT_FALSE(W("btnUpload")->isEnabled());
    EXPECT_EQ(W<QLineEdit>("txtEventID")->text(), QStringLiteral("ABC 123"));
    switch (step) {
    case 1:
        EXPECT_EQ(instructions->text(), QStringLiteral("Return when this event is available."));
        EXPECT_TRUE(getQuestion->isHidden());
        EXPECT_TRUE(W("btnUpload")->isHidden());
        EXPECT_TRUE(W("txtFilename")->isHidden());
        break;
    // After CLOSE the question can no longer be fetched, but the upload controls stay, so an
    // answer written earlier can still be handed in.
    case 2:
        EXPECT_EQ(instructions->text(), QStringLiteral("Now write your answer. Return here to upload."));
        EXPECT_FALSE(getQuestion->isHidden());
        EXPECT_FALSE(getQuestion->isEnabled());
        EXPECT_EQ(getLabel->text(), QStringLiteral("Question Unavailable"));
        EXPECT_EQ(getLabel->font().pointSize(), 14);
        EXPECT_FALSE(W("btnUpload")->isHidden());
        // The rectangles behind the buttons carry their own fill, which has to change together
        // with the enabled state: 0xFF969696 when disabled and 0xFF678BC7 when enabled.
        EXPECT_EQ(W<TRectangle>("rectGetQuestions")->FillColor(), 0xFF969696u);
        break;
    case 3:
        EXPECT_EQ(instructions->text(), QStringLiteral("Now write your answer. Return here to upload."));
        EXPECT_FALSE(getQuestion->isHidden());
        EXPECT_TRUE(getQuestion->isEnabled());
        EXPECT_EQ(getLabel->text(), QStringLiteral("Get Question"));
        EXPECT_EQ(getLabel->font().pointSize(), 18);
        EXPECT_FALSE(W("btnUpload")->isHidden());
        EXPECT_EQ(W<TRectangle>("rectGetQuestions")->FillColor(), 0xFF678BC7u);
        break;
    }
    EXPECT_EQ(W<TRectangle>("rectUpload")->FillColor(), 0xFF969696u);
}

// The window includes both ends and is compared to the millisecond. A time 0.4 ms before OPEN or
// after CLOSE counts as the boundary itself and gives step 3, while a full millisecond outside
// gives step 1 or step 2. An exact comparison of the doubles would fail the two 0.4 ms cases.
INSTANTIATE_TEST_SUITE_P(
    AroundOpenAndClose, FrameSteps,
    ::testing::Values(StepCase{"LongBeforeOpen", kOpen - 1, 1}, StepCase{"OneMsBeforeOpen", kOpen - kMs, 1},
                      StepCase{"UnderAMsBeforeOpen", kOpen - 0.4 * kMs, 3}, StepCase{"AtOpen", kOpen, 3},
                      StepCase{"Between", (kOpen + kClose) / 2, 3}, StepCase{"AtClose", kClose, 3},
                      StepCase{"UnderAMsAfterClose", kClose + 0.4 * kMs, 3},
                      StepCase{"OneMsAfterClose", kClose + kMs, 2}, StepCase{"DaysAfterClose", kClose + 3, 2}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.Name); });

TEST_F(FrameFixture, TimesAreShownInLocalTimeAndTheDueTimeFollowsTheLateMode)
{
    // Around the spring change in New York (2024-03-10 07:00 UTC).
    EXPECT_EQ(TframeEventClient::LocalShortText(ZoltTime::EncodeDateTime(2024, 3, 10, 6, 59, 0)),
              QStringLiteral("10 Mar 01:59"));
    // One minute of UTC moves the local clock by an hour and a minute: 06:59 is still five hours
    // behind UTC and shows 01:59, 07:00 is four hours behind and shows 03:00. The offset must
    // therefore come from the date being shown, not from the current one.
    EXPECT_EQ(TframeEventClient::LocalShortText(ZoltTime::EncodeDateTime(2024, 3, 10, 7, 0, 0)),
              QStringLiteral("10 Mar 03:00"));
    // Zero or less stands for a time that was not given and shows as nothing. The event cases
    // below rely on this when no deadline is sent.
    EXPECT_EQ(TframeEventClient::LocalShortText(0), QString());
    EXPECT_EQ(TframeEventClient::LocalShortText(-0.5), QString());

    // Duration is in minutes, and a zero Deadline means none was sent. A deadline that was sent
    // wins over the duration: with 90 minutes and OPEN plus two hours, the label shows 16:00 UTC
    // as 12:00. Without it, a duration is put into words, and with neither the label stays blank.
    struct Case {
        const char* Name;
        qint32 Duration;
        TDateTime Deadline;
        const char* Shown;
    };
    const Case cases[] = {
        {"after CLOSE, deadline sent", 0, kClose, "12 Mar 12:30"},
        {"after CLOSE, none sent", 0, 0, ""},
        {"duration, none sent", 90, 0, "90 minutes after getting question"},
        {"duration, deadline sent", 90, kOpen + 2.0 / 24, "12 Mar 12:00"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case works on a copy under an ID of its own, DUE1 to DUE4, so the server finds four
        // separate events and the fixture's own stays unchanged.
        TDO_Event e(event);
        e.SetID(QStringLiteral("DUE%1").arg(++n));
        e.Quorvel()->SetDurationLimit_InMinutes(c.Duration);
        e.Quorvel()->SetSubmissionDeadlineUTC(c.Deadline);
        server.AddEvent(e);
        // Calling Perform again starts the frame over. Without it the inputs would still be
        // disabled and filled from the previous case, and Fetch could not type into them.
        frame->Perform(&config);
        // A single digit is enough as protected info; four is the upper limit, not a required
        // length.
        Fetch(QStringLiteral("OPEN1"), QStringLiteral("1"), e.ID());
        ASSERT_EQ(frame->Step(), 3) << c.Name;
        EXPECT_EQ(W<QLabel>("txtAvailabilityStartLocal")->text(), QStringLiteral("12 Mar 10:00")) << c.Name;
        EXPECT_EQ(W<QLabel>("txtAvailabilityStopLocal")->text(), QStringLiteral("12 Mar 12:30")) << c.Name;
        EXPECT_EQ(W<QLabel>("txtSubmissionDeadlineLocal")->text(), QString::fromLatin1(c.Shown)) << c.Name;
    }
}

TEST_F(FrameFixture, AWrongPasswordAsksAgainAndTheOneFoundIsUsedForQuestionAndUpload)
{
    QueuePrompt(QStringLiteral("wrong"));
    // The spaces around the second entry test trimming: the remembered password and the third
    // request both hold plain "secret".
    QueuePrompt(QStringLiteral("  secret "));
    Fetch(QStringLiteral("S17"));
    ASSERT_TRUE(WaitUntil([&] { return frame->Step() == 3; }));
    EXPECT_EQ(dialogs.Shown().size(), 2);
    EXPECT_EQ(dialogs.Shown().at(0).Title, QStringLiteral("Enter Password"));
    // A wrong password leads straight to the next prompt, with no message box in between.
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(frame->RememberedStudentPassword(), QStringLiteral("secret"));
    auto requests = EventRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]->StudentPassword(), QString());
    EXPECT_EQ(requests[1]->StudentPassword(), QStringLiteral("wrong"));
    EXPECT_EQ(requests[2]->StudentPassword(), QStringLiteral("secret"));

    // Get Question fetches the document with the same credentials and opens the viewer.
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetQuestions")));
    ASSERT_TRUE(WaitIdle());
    requests = EventRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3]->Action(), TDO_Event_Request::raFetchForStudent_IncludeResources);
    EXPECT_EQ(requests[3]->StudentPassword(), QStringLiteral("secret"));
    EXPECT_EQ(requests[3]->StudentProtectedInfo(), QStringLiteral("1234"));
    ASSERT_TRUE(frame->IsDocumentViewerOpen());

    // The upload sends the password found by the prompt.
    ChooseFile(MakeFile(QStringLiteral("answer.pdf"), 100));
    // The receipt opens when the upload's reply is handled, so its answer is queued before the
    // button is pressed.
    dialogs.QueueResult(QDialog::Rejected);   // the receipt
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnUpload")));
    // The count rises when the request reaches the server, before its reply is handled. Waiting
    // for idle as well lets the frame finish with the reply before the test goes on.
    ASSERT_TRUE(WaitUntil([&] { return UploadRequestCount() == 1 && !frame->IsBusy(); }));
    auto upload = server.DecodeRequest<TDO_UploadedFile_Request>(server.Http().LastRequest());
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->Password(), QStringLiteral("secret"));
}

TEST_F(FrameFixture, CancellingThePasswordPromptSaysSoAndLeavesTheStep)
{
    QueuePrompt(QString());
    Fetch(QStringLiteral("S17"));
    // Waits for the message itself, because Fetch may return before the prompt has been answered.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Shown().isEmpty(); }));
    EXPECT_EQ(boxes.LastText(), QStringLiteral("A password is required to access this event.\r\nUnauthorized"));
    EXPECT_EQ(frame->Step(), 0);
    EXPECT_TRUE(frame->Event()->ID().isEmpty());
    // Cancelling ends the exchange: the refused first request is the sole one, and no second try
    // without a password follows.
    EXPECT_EQ(EventRequests().size(), 1u);
    // The student can try again at once.
    EXPECT_TRUE(W("txtEventID")->isEnabled());
    EXPECT_TRUE(W("btnGetEvent")->isEnabled());
}

TEST_F(FrameFixture, FailedFetchesAreToldAndLeaveTheInputsOpen)
{
    struct Case {
        const char* Name;
        FakeResponse Reply;
        QString Text;
    };
    const Case cases[] = {
        {"outdated client", FakeResponse::Make(426, "Upgrade Required"),
         QStringLiteral("Unable to retrieve event.\r\nPlease upgrade to the latest version of this software.")},
        {"unknown event", FakeResponse::Make(404, "Not Found"), QStringLiteral("Unable to retrieve event.\r\nNot Found")},
        {"connection dropped", FakeResponse::Drop(), QStringLiteral("Unable to retrieve event.\r\nCannot reach server")},
    };
    // The inputs are typed once for all three cases. That works because a failed fetch keeps their
    // text, which the loop depends on for each further press.
    Type("txtStudentID", QStringLiteral("OPEN1"));
    Type("txtProtectedInfo", QStringLiteral("1234"));
    Type("txtEventID", QStringLiteral("ABC123"));
    for (const Case& c : cases) {
        boxes.Clear();
        // A queued response is given in place of the server's own answer, so the event's existence
        // does not matter here. For status 426 the frame shows its upgrade advice instead of the
        // reason phrase "Upgrade Required".
        server.Http().QueueResponse(c.Reply);
        frame->btnGetEventClick();
        ASSERT_TRUE(WaitIdle()) << c.Name;
        ASSERT_EQ(boxes.Shown().size(), 1) << c.Name;
        // Just the start is compared, so a case may have further detail after the fixed text
        // without failing.
        EXPECT_TRUE(boxes.LastText().startsWith(c.Text)) << c.Name << ": " << boxes.LastText().toStdString();
        EXPECT_EQ(frame->Step(), 0) << c.Name;
        EXPECT_TRUE(W("txtEventID")->isEnabled()) << c.Name;
        EXPECT_TRUE(W("btnGetEvent")->isEnabled()) << c.Name;
    }
}

TEST_F(FrameFixture, GetQuestionFetchesOnceThenRaisesTheViewerFromMemory)
{
    FetchS17();
    // Already two for S17, the refused request and the one with the password, so what follows is
    // measured against this count.
    const size_t before = EventRequests().size();
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetQuestions")));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(EventRequests().size(), before + 1);
    QList<TfrmDocumentViewer*> viewers = frame->findChildren<TfrmDocumentViewer*>();
    ASSERT_EQ(viewers.size(), 1);
    // A guarded pointer, because the viewer is destroyed after it is closed and a plain one would
    // then dangle. It turns null by itself, which the wait further down uses.
    QPointer<TfrmDocumentViewer> viewer = viewers[0];
    EXPECT_EQ(viewer->Document(), pdf);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Document Viewer - question.pdf"));
    EXPECT_TRUE(viewer->AllowSave());
    EXPECT_EQ(frame->Step(), 3);

    // Pressed again while open: the same viewer, no request.
    viewer->hide();
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetQuestions")));
    EXPECT_EQ(EventRequests().size(), before + 1);
    EXPECT_EQ(frame->findChildren<TfrmDocumentViewer*>().size(), 1);
    EXPECT_TRUE(viewer->isVisible());

    // Closed, then pressed: a new viewer from the document in memory, still no request.
    viewer->close();
    EXPECT_FALSE(frame->IsDocumentViewerOpen());
    // Closing makes the frame report the viewer as gone at once, but the object is deleted later
    // from the event loop. Waiting for that ensures the next press cannot find the old viewer.
    ASSERT_TRUE(WaitUntil([&] { return viewer.isNull(); }));
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetQuestions")));
    EXPECT_EQ(EventRequests().size(), before + 1);
    EXPECT_TRUE(frame->IsDocumentViewerOpen());
}

TEST_F(FrameFixture, TheAnswerFileChooserUsesTheEventsExtensions)
{
    // Each extension gets a star in front and the patterns are joined by semicolons after the
    // fixed label. An empty list leaves the label with no pattern.
    EXPECT_EQ(TframeEventClient::UploadFileFilter({".pdf", ".docx"}), QStringLiteral("Document|*.pdf;*.docx"));
    EXPECT_EQ(TframeEventClient::UploadFileFilter({}), QStringLiteral("Document|"));
    FetchS17();
    files.QueueCancel();
    // A double click on the file name field opens the same chooser as the button. Cancelling it
    // leaves the field empty.
    QTest::mouseDClick(W<QLineEdit>("txtFilename"), Qt::LeftButton);
    ASSERT_EQ(files.Requests().size(), 1);
    EXPECT_EQ(files.Requests().at(0).Kind, Seams::fcOpenFile);
    EXPECT_EQ(files.Requests().at(0).Title, QStringLiteral("Select File to Upload"));
    EXPECT_EQ(files.Requests().at(0).Filter, Seams::FilterFromPipeList(QStringLiteral("Document|*.pdf;*.docx")));
    EXPECT_TRUE(W<QLineEdit>("txtFilename")->text().isEmpty());

    const QString path = MakeFile(QStringLiteral("answer.pdf"), 10);
    ChooseFile(path);
    EXPECT_EQ(W<QLineEdit>("txtFilename")->text(), path);
    EXPECT_TRUE(W("btnUpload")->isEnabled());
    EXPECT_EQ(W<TRectangle>("rectUpload")->FillColor(), 0xFF678BC7u);
}

TEST_F(FrameFixture, TheSizeLimitIsCheckedOnTheBytesReadAndOnlyRegularFilesPass)
{
    FetchS17();
    auto* label = W<QLabel>("lblFilename");
    auto* upload = W<QPushButton>("btnUpload");

    // One byte over: refused before anything is sent.
    ChooseFile(MakeFile(QStringLiteral("big.pdf"), TframeEventClient::kMaxAnswerFileBytes + 1));
    // Choosing an oversized file is allowed; the size is checked when the button is pressed, on
    // what was actually read. The refusal then disables the button until another file is chosen.
    ASSERT_TRUE(upload->isEnabled());
    QTest::mouseClick(upload, Qt::LeftButton);
    EXPECT_FALSE(upload->isEnabled());
    EXPECT_EQ(label->text(), QStringLiteral("Maximum 1 MB"));
    EXPECT_EQ(LabelColor(label), 0xFFCC0000u);
    EXPECT_FALSE(frame->IsBusy());
    EXPECT_EQ(UploadRequestCount(), 0);

    // Neither a pipe nor a device can be chosen, and neither blocks the window.
    const QString fifo = temp.filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe can block until a writer appears, and reading /dev/zero never reaches an end.
    // Choosing again also clears the earlier refusal, so the label returns from "Maximum 1 MB" to
    // "Answer file".
    for (const QString& odd : {fifo, QStringLiteral("/dev/zero")}) {
        ChooseFile(odd);
        EXPECT_EQ(label->text(), QStringLiteral("Answer file"));
        EXPECT_FALSE(upload->isEnabled()) << odd.toStdString();
        // Calling the slot directly gets past the disabled button and shows that the handler
        // refuses by itself too.
        frame->btnUploadClick();
        EXPECT_FALSE(frame->IsBusy());
    }
    EXPECT_EQ(UploadRequestCount(), 0);

    // Exactly the limit is accepted, and exactly those bytes are sent.
    const QString exact = MakeFile(QStringLiteral("exact.pdf"), TframeEventClient::kMaxAnswerFileBytes);
    ChooseFile(exact);
    EXPECT_EQ(label->text(), QStringLiteral("Answer file"));
    EXPECT_EQ(LabelColor(label), 0xFF000000u);
    dialogs.QueueResult(QDialog::Rejected);   // the receipt
    QTest::mouseClick(upload, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return UploadRequestCount() == 1 && !frame->IsBusy(); }));
    auto sent = server.DecodeRequest<TDO_UploadedFile_Request>(server.Http().LastRequest());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->FileData()->Size(), TframeEventClient::kMaxAnswerFileBytes);
    EXPECT_EQ(sent->Filename(), QStringLiteral("exact.pdf"));
}

// Needs no frame or server, since ReadAnswerFile is static and reports through its result and the
// two output arguments.
TEST(FrameAnswerFile, ReadingStopsOneByteOverTheLimitWhateverTheFileIs)
{
    QTemporaryDir temp;
    QByteArray data;
    QString error;
    const qint64 limit = TframeEventClient::kMaxAnswerFileBytes;

    // Several gigabytes (sparse): no more than limit + 1 bytes are read.
    const QString huge = temp.filePath("huge.pdf");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int. Resizing
        // sets the length without writing data, so the file of 5 GiB takes little disk space where
        // sparse files are supported.
        ASSERT_TRUE(f.resize(qint64(5) << 30));
    }
    EXPECT_EQ(TframeEventClient::ReadAnswerFile(huge, limit, data, error), TframeEventClient::rrTooLarge);
    // The extra byte is what tells a file that is too large from one that exactly fills the limit,
    // without asking for the file's size.
    EXPECT_EQ(data.size(), limit + 1);

    // A pipe with no writer: refused at once, not waited on.
    const QString fifo = temp.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(TframeEventClient::ReadAnswerFile(fifo, limit, data, error), TframeEventClient::rrNotRegular);
    EXPECT_EQ(TframeEventClient::ReadAnswerFile("/dev/zero", limit, data, error), TframeEventClient::rrNotRegular);
    EXPECT_EQ(TframeEventClient::ReadAnswerFile(temp.filePath("none"), limit, data, error),
              TframeEventClient::rrMissing);
    EXPECT_EQ(TframeEventClient::ReadAnswerFile(temp.path(), limit, data, error), TframeEventClient::rrNotRegular);

    // A read-only file passes like any other.
    const QString ro = temp.filePath("ro.pdf");
    {
        QFile f(ro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    // The file is closed by now, as its block has ended. With write permission gone, a reader that
    // opened it for both reading and writing would fail for an ordinary user.
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0400), 0);
    EXPECT_EQ(TframeEventClient::ReadAnswerFile(ro, limit, data, error), TframeEventClient::rrOK);
    // The buffer held limit + 1 bytes from the first read, so this also shows that a new read
    // replaces the data instead of adding to it.
    EXPECT_EQ(data, QByteArray("abc"));
}

TEST_F(FrameFixture, AHeldUploadKeepsTheFrameBusyThenTheReceiptAndAFreshStart)
{
    FetchS17();
    // The gate holds back the reply to the upload while the request itself is received, which
    // keeps the frame busy for as long as the test needs. It is shared because the filter keeps
    // its own reference inside the server.
    auto gate = std::make_shared<FakeGate>();
    server.SetReplyFilter([gate](const FakeRequest& rq, FakeResponse reply) {
        return rq.Path == "/v1/event/upload" ? FakeResponse::HeldBy(gate, std::move(reply)) : reply;
    });
    const QString path = MakeFile(QStringLiteral("my answer.pdf"), 1500);
    ChooseFile(path);
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnUpload")));
    ASSERT_TRUE(WaitUntil([&] { return UploadRequestCount() == 1; }));
    EXPECT_TRUE(frame->IsBusy());
    EXPECT_TRUE(W<TActivityIndicator>("aniBusy")->IsAnimating());
    for (const char* name : {"btnUpload", "btnFilename", "txtFilename", "btnGetQuestions", "btnStudentID"})
        EXPECT_FALSE(W(name)->isEnabled()) << name;
    // A second press while busy sends nothing.
    frame->btnUploadClick();
    // Runs the event loop for a moment, so that a second request, had one been started, would have
    // time to arrive and be counted.
    QTest::qWait(100);
    EXPECT_EQ(UploadRequestCount(), 1);

    QString receiptTitle;
    QString shownExamID;
    QString shownFile;
    // The handler writes to the three local strings by reference, so they must stay in scope until
    // the receipt has been shown. It is queued before the gate opens, since the reply brings up
    // the dialog.
    dialogs.Queue([&](QDialog* d) {
        receiptTitle = d->windowTitle();
        shownExamID = d->findChild<QLabel*>("txtExamineeID")->text();
        shownFile = d->findChild<QLabel*>("txtFileInfo")->text();
        d->findChild<QCheckBox*>("cbxOK")->setChecked(true);
        d->accept();
    });
    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return !receiptTitle.isEmpty(); }));
    EXPECT_EQ(receiptTitle, QStringLiteral("Transaction Receipt"));
    EXPECT_EQ(shownExamID, QStringLiteral("S17 (1234)"));
    // The size of the bytes sent (the server's reply carries none of them).
    EXPECT_EQ(shownFile, QStringLiteral("my answer.pdf (1 KB)"));
    EXPECT_TRUE(boxes.Shown().isEmpty());

    // What the server stored is what was chosen.
    auto stored = server.Uploads(QStringLiteral("ABC123"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->StudentID(), QStringLiteral("S17"));
    EXPECT_EQ(stored[0]->ProtectedInfo(), QStringLiteral("1234"));
    EXPECT_EQ(stored[0]->Filename(), QStringLiteral("my answer.pdf"));
    EXPECT_EQ(stored[0]->FileData()->Size(), 1500);
    auto sent = server.DecodeRequest<TDO_UploadedFile_Request>(server.Http().LastRequest());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Action(), TDO_UploadedFile_Request::ufaSubmit);
    EXPECT_EQ(sent->CustomerID(), QStringLiteral("CUST-7"));
    EXPECT_EQ(sent->EventID(), QStringLiteral("ABC123"));
    // The file is named after the event ID, the student ID and, in brackets, the protected info,
    // so the name repeats the examinee text shown in the receipt.
    QFile textReceipt(temp.path() + QStringLiteral("/Tovra/Your Uploads/ABC123_S17 (1234).txt"));
    ASSERT_TRUE(textReceipt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(textReceipt.readAll().contains("\nFile: my answer.pdf (1 KB)\n"));

    // Then everything starts over, and the window stays.
    EXPECT_EQ(frame->Step(), 0);
    // The event, the password and the inputs are all forgotten, so the next student at the same
    // window cannot submit under the previous identity.
    EXPECT_TRUE(frame->Event()->ID().isEmpty());
    EXPECT_TRUE(frame->RememberedStudentPassword().isEmpty());
    for (const char* edit : {"txtStudentID", "txtProtectedInfo", "txtEventID", "txtFilename"}) {
        EXPECT_TRUE(W<QLineEdit>(edit)->text().isEmpty()) << edit;
    }
    EXPECT_TRUE(W("txtEventID")->isEnabled());
    EXPECT_TRUE(W("txtEventName")->isHidden());
    EXPECT_TRUE(W("btnUpload")->isHidden());
}

TEST_F(FrameFixture, AStudentAdmittedWithoutAPasswordUploadsToo)
{
    // OPEN1 has no password: the event is read without a prompt, and the upload that
    // follows carries no password either.
    Fetch(QStringLiteral("OPEN1"));
    ASSERT_EQ(frame->Step(), 3);
    EXPECT_TRUE(dialogs.Shown().isEmpty());
    // The event lists .pdf and .docx, yet this .txt file goes through: in this exchange the list
    // shapes the chooser's filter and does not decide what is sent.
    ChooseFile(MakeFile(QStringLiteral("open answer.txt"), 5000));
    QString shownFile;
    dialogs.Queue([&](QDialog* d) {
        shownFile = d->findChild<QLabel*>("txtFileInfo")->text();
        d->findChild<QCheckBox*>("cbxOK")->setChecked(true);
        d->accept();
    });
    ASSERT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnUpload")));
    // Either outcome ends the wait. If the upload fails, the next line then reports the message's
    // text instead of a bare timeout.
    ASSERT_TRUE(WaitUntil([&] { return !shownFile.isEmpty() || !boxes.Shown().isEmpty(); }));
    EXPECT_TRUE(boxes.Shown().isEmpty()) << boxes.LastText().toStdString();
    EXPECT_EQ(shownFile, QStringLiteral("open answer.txt (5 KB)"));
    auto sent = server.DecodeRequest<TDO_UploadedFile_Request>(server.Http().LastRequest());
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->Password().isEmpty());
    auto stored = server.Uploads(QStringLiteral("ABC123"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->StudentID(), QStringLiteral("OPEN1"));
    EXPECT_EQ(stored[0]->FileData()->Size(), 5000);
}

TEST_F(FrameFixture, AFrameDestroyedWhileItsUploadIsHeldHearsNothingLater)
{
    FetchS17();
    auto gate = std::make_shared<FakeGate>();
    server.SetReplyFilter([gate](const FakeRequest& rq, FakeResponse reply) {
        return rq.Path == "/v1/event/upload" ? FakeResponse::HeldBy(gate, std::move(reply)) : reply;
    });
    ChooseFile(MakeFile(QStringLiteral("a.pdf"), 10));
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnUpload")));
    ASSERT_TRUE(WaitUntil([&] { return UploadRequestCount() == 1; }));
    // The request has reached the server but its reply is still held, so the frame is destroyed in
    // the middle of the exchange. The order matters: opening the gate first could let the reply be
    // handled while the frame still exists.
    frame.reset();
    gate->Open();
    // Leaves time for the released reply to come in. A callback still tied to the frame would show
    // up here as a message, a receipt or a crash.
    QTest::qWait(300);
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_TRUE(dialogs.Shown().size() == 1);   // only the password prompt
}

TEST_F(FrameFixture, UploadFailuresAreToldAndLeaveTheStep)
{
    FetchS17();
    const QString path = MakeFile(QStringLiteral("a.pdf"), 10);
    struct Case {
        const char* Name;
        FakeResponse Reply;
        QString Text;
    };
    // Success needs more than the status: a reply that names no upload is reported as a failure,
    // with the reason phrase "OK" after the fixed text.
    TDO_UploadedFile empty;   // a 200 without the upload's identity
    const Case cases[] = {
        {"server error", FakeResponse::Make(500, "Internal Server Error"),
         QStringLiteral("Unable to upload file.\r\nInternal Server Error")},
        {"outdated client", FakeResponse::Make(426, "Upgrade Required"),
         QStringLiteral("Unable to upload file.\r\nPlease upgrade to the latest version of this software.")},
        {"no upload record", server.EncipheredReply(empty), QStringLiteral("Unable to upload file.\r\nOK")},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        // The file is chosen afresh in each round, so a case does not depend on what the failure
        // before it left in the field.
        ChooseFile(path);
        server.Http().QueueResponse(c.Reply);
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnUpload")));
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Shown().isEmpty(); })) << c.Name;
        EXPECT_EQ(boxes.LastText(), c.Text) << c.Name;
        EXPECT_EQ(frame->Step(), 3) << c.Name;
        // A failed upload keeps the event, so the student can press Upload again without fetching
        // or typing anything. A failed fetch of the question, tested next, drops it.
        EXPECT_EQ(frame->Event()->ID(), QStringLiteral("ABC123")) << c.Name;
        // The identity stays as the step set it.
        EXPECT_FALSE(W("txtStudentID")->isEnabled()) << c.Name;
        EXPECT_TRUE(W("btnUpload")->isEnabled()) << c.Name;
    }
    EXPECT_EQ(dialogs.Shown().size(), 1);   // only the password prompt: no receipt
}

TEST_F(FrameFixture, NothingIsSubmittedWhileNoEventIsLoaded)
{
    FetchS17();
    // The fetch of the question fails: the event is gone, the step display stays.
    server.Http().QueueResponse(FakeResponse::Make(404, "Not Found"));
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetQuestions")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(boxes.LastText(), QStringLiteral("Unable to retrieve event.\r\nNot Found"));
    // The step alone does not say that an event is loaded: here it is still 3 while the event's ID
    // is empty. Code that submits has to look at the event.
    EXPECT_EQ(frame->Step(), 3);
    EXPECT_TRUE(frame->Event()->ID().isEmpty());
    EXPECT_FALSE(W("btnGetQuestions")->isEnabled());
    EXPECT_TRUE(W("btnGetEvent")->isEnabled());

    ChooseFile(MakeFile(QStringLiteral("a.pdf"), 10));
    EXPECT_FALSE(W("btnUpload")->isEnabled());
    // The slot is called directly because the disabled button would swallow a click; the handler
    // must refuse without an event even when a file is chosen.
    frame->btnUploadClick();
    EXPECT_FALSE(frame->IsBusy());
    EXPECT_EQ(UploadRequestCount(), 0);

    // Fetching again brings the event back and the step by the clock.
    QueuePrompt(QStringLiteral("secret"));
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnGetEvent")));
    // The step was 3 before this fetch began, so waiting for it alone would succeed at once. The
    // event's ID is what shows that the new reply has arrived.
    ASSERT_TRUE(WaitUntil([&] { return frame->Step() == 3 && !frame->Event()->ID().isEmpty(); }));
}

TEST_F(FrameFixture, HelpPopUpsShowTheirOwnTextAndCloseByThemselves)
{
    auto* popup = W<THelpPopup>("popupMsg");
    frame->show();
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnStudentID")));
    EXPECT_TRUE(popup->IsOpen());
    EXPECT_EQ(popup->width(), 256);
    EXPECT_FALSE(W("lblMsgStudentID")->isHidden());
    EXPECT_TRUE(W("lblMsgProtectedInfo")->isHidden());
    EXPECT_TRUE(W<QLabel>("lblMsgStudentID")->text().contains("whatever identifier your instructor is expecting"));
    // The timer is inspected rather than waited for, which saves the test the five seconds until
    // the pop-up would close.
    EXPECT_TRUE(popup->TimerHidePopup()->isActive());
    EXPECT_EQ(popup->TimerHidePopup()->interval(), 5000);

    // The second button is pressed while the first help text is still open: the one pop-up is
    // reused, swapping its label and its width from 256 to 313.
    EXPECT_TRUE(FormTestKit::ClickThroughWindow(W<QPushButton>("btnProtectedInfo")));
    EXPECT_EQ(popup->width(), 313);
    EXPECT_FALSE(W("lblMsgProtectedInfo")->isHidden());
    EXPECT_TRUE(W("lblMsgStudentID")->isHidden());
    // A click on the pop-up's own surface closes it before the timer does.
    QTest::mouseClick(popup->rectMsg(), Qt::LeftButton);
    EXPECT_FALSE(popup->IsOpen());
    // The developer controls never show.
    for (const char* dev : {"btnTestID", "btnTestFile", "btnReset"})
        EXPECT_TRUE(W(dev)->isHidden()) << dev;
}

} // namespace
