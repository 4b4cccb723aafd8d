// The student window: the fee lookup that comes first, its size rules and its refusal to
// close while the question document is open.
#include "ui/student/Dlg_EventClientFMX.h"

#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "support/FakeEventServer.h"
#include "support/FormKeys.h"
#include "support/FormTestKit.h"
#include "support/StudentTestKit.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/student/Frame_EventClientFMX.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using StudentTestKit::WaitUntil;

// Runs the student window against a fake HTTP server on a pinned clock and checks what the student
// sees and can do. A test first prepares the server and the config, then queues a callback in
// dialogs, and only then calls Execute, which shows the window and runs the callback on it. Checks
// in the callback therefore happen before Execute returns, and local flags carry their results
// out. Message boxes are recorded in boxes, so a test can count them and read the last text.
struct WindowFixture : ::testing::Test {
    FakeEventServer server;
    QTemporaryDir temp;
    TDO_ClientConfig config;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestDialogs dialogs;
    // Lies inside the 14:00 to 16:00 availability that the tests give their events on the same
    // day; moving one without the other makes the question unavailable.
    StudentTestKit::TPinnedClock clock{ZoltTime::EncodeDateTime(2024, 3, 12, 15, 0, 0)};

    void SetUp() override
    {
        // The server must be running before its base URL is read below. A failed ASSERT in SetUp
        // also keeps the test body from running.
        ASSERT_TRUE(server.Start());
        // Set on the class and not on an object, so the values would outlive this fixture;
        // TearDown sets them back to zero for the tests that follow.
        TAgent_Client_Base::SetTimeoutsForTests(2000, 5000);
        config.SetServerBaseURL(server.BaseUrl());
        config.SetCustomerID(QStringLiteral("CUST-7"));
    }
    void TearDown() override { TAgent_Client_Base::SetTimeoutsForTests(0, 0); }

    // Counts the recorded requests whose path matches exactly; each comparison adds 0 or 1. The
    // path ends in the customer ID that SetUp puts into the config.
    int FeeRequests()
    {
        int n = 0;
        for (const FakeRequest& rq : server.Http().Requests())
            n += rq.Path == "/v1/customer/fetch_fee/CUST-7";
        return n;
    }
};

TEST_F(WindowFixture, AFailedFeeLookupEndsTheWindowWithCancel)
{
    struct Case {
        FakeResponse Reply;
        QString Text;
    };
    // A 500 shows the server's own reason phrase under the first line, while a 426 is replaced by
    // a fixed text asking for an upgrade.
    const Case cases[] = {
        {FakeResponse::Make(500, "Internal Server Error"),
         QStringLiteral("Unable to retrieve fee information.\r\nInternal Server Error")},
        {FakeResponse::Make(426, "Upgrade Required"),
         QStringLiteral("Unable to retrieve fee information.\r\nPlease upgrade to the latest version of this software.")},
    };
    for (const Case& c : cases) {
        // Without this, LastText could still hold the previous case's message and hide a missing
        // one.
        boxes.Clear();
        // Must be queued before Execute, because the lookup starts with the window.
        server.Http().QueueResponse(c.Reply);
        // Both flags start at the value that fails, so a callback that never ran cannot pass for a
        // success.
        bool frameShown = true;
        bool closedByItself = false;
        dialogs.Queue([&](QDialog* d) {
            auto* w = static_cast<TdlgEventClient*>(d);
            EXPECT_TRUE(w->IsBusy());
            frameShown = w->Frame()->isVisible();
            // The callback does not close the window itself; it only waits for the window to go
            // away after the failed lookup.
            closedByItself = WaitUntil([&] { return !d->isVisible(); });
        });
        TdlgEventClient window(nullptr);
        EXPECT_FALSE(window.Execute(&config, temp.path()));
        EXPECT_FALSE(frameShown);   // only the header during the lookup
        EXPECT_TRUE(closedByItself);
        EXPECT_EQ(boxes.LastText(), c.Text);
    }
}

TEST_F(WindowFixture, TheFrameAppearsOnceTheFeeIsKnownAndTheWindowKeepsItsSize)
{
    config.Brand()->SetLabel_Text(QStringLiteral("Law School"));
    bool ready = false;
    dialogs.Queue([&](QDialog* d) {
        auto* w = static_cast<TdlgEventClient*>(d);
        ready = WaitUntil([&] { return w->Frame()->isVisible(); });
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Event"));
        EXPECT_EQ(w->findChild<QLabel*>("lblDescription")->text(), QStringLiteral("Pelmo"));
        EXPECT_EQ(w->findChild<QLabel*>("lblBrand")->text(), QStringLiteral("Law School"));
        // Asks isHidden and not isVisible, so only a rectangle hidden on purpose fails here.
        EXPECT_FALSE(w->findChild<QWidget*>("rectBrand")->isHidden());
        EXPECT_EQ(w->Frame()->Step(), 0);
        EXPECT_FALSE(w->IsBusy());
        EXPECT_TRUE(w->Frame()->findChild<QLineEdit*>("txtStudentID")->isEnabled());
        EXPECT_EQ(w->height(), 505);
        EXPECT_EQ(w->width(), 392);
        // The height is fixed and the width has a lower limit: 300 by 700 becomes 392 by 505, and
        // 600 by 400 becomes 600 by 505, with the frame following the width.
        w->resize(300, 700);
        EXPECT_EQ(w->height(), 505);
        EXPECT_EQ(w->width(), 392);
        w->resize(600, 400);
        EXPECT_EQ(w->height(), 505);
        EXPECT_EQ(w->width(), 600);
        EXPECT_EQ(w->Frame()->width(), 600);
        d->reject();
    });
    TdlgEventClient window(nullptr);
    EXPECT_FALSE(window.Execute(&config, temp.path()));   // closed, not OK
    EXPECT_TRUE(ready);
    // The lookup is made once per window; resizing and closing must not repeat it.
    EXPECT_EQ(FeeRequests(), 1);
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(WindowFixture, TheWindowStaysWhileTheQuestionIsOpenAndClosesAfterAReset)
{
    TDO_Event event;
    event.SetID(QStringLiteral("ABC123"));
    event.SetName(QStringLiteral("Evidence"));
    event.Quorvel()->SetResourceFilename(QStringLiteral("q.pdf"));
    event.Quorvel()->ResourceFileData()->SetData(StudentTestKit::MakePdf(1));
    event.Quorvel()->SetAvailabilityStartUTC(ZoltTime::EncodeDateTime(2024, 3, 12, 14, 0, 0));
    event.Quorvel()->SetAvailabilityStopUTC(ZoltTime::EncodeDateTime(2024, 3, 12, 16, 0, 0));
    server.AddEvent(event);

    // Filled in by the callback. A failed ASSERT in there leaves only the lambda, so both flags
    // stay false and the checks after Execute fail too.
    bool refused = false;
    bool closedAfterReset = false;
    dialogs.Queue([&](QDialog* d) {
        auto* w = static_cast<TdlgEventClient*>(d);
        TframeEventClient* frame = w->Frame();
        ASSERT_TRUE(WaitUntil([&] { return frame->isVisible(); }));
        QTest::keyClicks(frame->findChild<QLineEdit*>("txtStudentID"), QStringLiteral("Ann"));
        QTest::keyClicks(frame->findChild<QLineEdit*>("txtProtectedInfo"), QStringLiteral("42"));
        // Typed in lower case although the event is stored as ABC123; the fetch must find it all
        // the same.
        QTest::keyClicks(frame->findChild<QLineEdit*>("txtEventID"), QStringLiteral("abc123"));
        frame->btnGetEventClick();
        // Waits for the step and for the end of the work, since the next click needs both.
        ASSERT_TRUE(WaitUntil([&] { return frame->Step() == 3 && !frame->IsBusy(); }));
        frame->btnGetQuestionsClick();
        // The refusal depends on the viewer being open, so closing is not tried before this holds.
        ASSERT_TRUE(WaitUntil([&] { return frame->IsDocumentViewerOpen(); }));

        // Three ways out are tried in turn, and each must be refused with its own message box,
        // hence the count of 3 below.
        d->close();                 // the close box
        QTest::keyClick(d, Qt::Key_Escape);
        d->reject();
        refused = d->isVisible() && boxes.Shown().size() == 3 &&
                  boxes.LastText() == QStringLiteral("Question document is open.");

        // Reset drops the event and lifts the refusal, so the same close call now succeeds.
        frame->findChild<QPushButton*>("btnReset")->click();
        EXPECT_TRUE(frame->Event()->ID().isEmpty());
        d->close();
        closedAfterReset = !d->isVisible();
    });
    TdlgEventClient window(nullptr);
    EXPECT_FALSE(window.Execute(&config, temp.path()));
    EXPECT_TRUE(refused) << boxes.LastText().toStdString();
    EXPECT_TRUE(closedAfterReset);
}

TEST_F(WindowFixture, AWindowClosedDuringTheFeeLookupHearsNothingLater)
{
    // Shared between this test and the reply filter, so the gate stays alive for as long as either
    // still uses it.
    auto gate = std::make_shared<FakeGate>();
    server.SetReplyFilter([gate](const FakeRequest&, FakeResponse reply) {
        return FakeResponse::HeldBy(gate, std::move(reply));
    });
    dialogs.Queue([&](QDialog* d) {
        // Closes only when the request has reached the server; an earlier reject would not test a
        // lookup that is under way.
        ASSERT_TRUE(WaitUntil([&] { return FeeRequests() == 1; }));
        d->reject();
    });
    {
        // The window is destroyed at the end of this block, before the gate opens, so the reply
        // arrives when there is no window left to receive it.
        TdlgEventClient window(nullptr);
        EXPECT_FALSE(window.Execute(&config, temp.path()));
    }
    gate->Open();
    // Keeps the event loop running so that a late reply has time to cause a message box, which the
    // next line rules out.
    QTest::qWait(300);
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// From the keyboard: Tab in reading order, Return presses the step's primary button (Enter,
// then Get Question, then Upload Answer once a file is chosen), a focused button is pressed
// by Return, Escape closes; every control is named, symbol buttons explained; the help
// stands inside the window.
TEST_F(WindowFixture, TheStudentWindowWorksFromTheKeyboardAndItsHelpStaysInside)
{
    TDO_Event event;
    event.SetID(QStringLiteral("ABC123"));
    event.SetName(QStringLiteral("Evidence"));
    event.Quorvel()->SetResourceFilename(QStringLiteral("q.pdf"));
    event.Quorvel()->ResourceFileData()->SetData(StudentTestKit::MakePdf(1));
    event.Quorvel()->SetAvailabilityStartUTC(ZoltTime::EncodeDateTime(2024, 3, 12, 14, 0, 0));
    event.Quorvel()->SetAvailabilityStopUTC(ZoltTime::EncodeDateTime(2024, 3, 12, 16, 0, 0));
    // Allows the type of the answer file chosen further down.
    event.Quorvel()->UploadFileExtenstions() = QStringList{QStringLiteral(".pdf")};
    server.AddEvent(event);
    const QString answer = temp.filePath(QStringLiteral("answer.pdf"));
    {
        // The block closes the file, so its content is on disk before the dialog is offered its
        // path.
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }
    Seams::TTestFileDialogs files;

    dialogs.Queue([&](QDialog* d) {
        auto* w = static_cast<TdlgEventClient*>(d);
        TframeEventClient* frame = w->Frame();
        ASSERT_TRUE(WaitUntil([&] { return frame->isVisible() && !w->IsBusy(); }));
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtStudentID");
        // Five steps come back to the starting field, which shows that the Tab order is a closed
        // ring.
        EXPECT_EQ(FormKeys::Walk(d, 5), "btnStudentID txtProtectedInfo btnProtectedInfo txtEventID txtStudentID");
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_TRUE(FormKeys::SymbolButtonsWithoutTip(d).isEmpty());

        // Both help texts open inside the window, clear of its edges.
        for (const char* help : {"btnStudentID", "btnProtectedInfo"}) {
            ASSERT_TRUE(FormTestKit::ClickThroughWindow(frame->findChild<QPushButton*>(help)));
            auto* popup = frame->findChild<QWidget*>(QStringLiteral("popupMsg"));
            ASSERT_TRUE(popup->isVisible()) << help;
            // The popup's position is relative to its parent, so it is mapped into window
            // coordinates before the comparison.
            const QRect inWindow(popup->mapTo(d, QPoint(0, 0)), popup->size());
            // A margin of 8 on each side; at the smallest window, 392 by 505, the popup has to fit
            // into 376 by 489.
            EXPECT_TRUE(d->rect().adjusted(8, 8, -8, -8).contains(inWindow))
                << help << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
                << inWindow.height();
            for (QLabel* text : popup->findChildren<QLabel*>()) {
                if (text->isVisible()) {
                    // A label lower than its wrapped text needs at this width would cut off the
                    // last lines.
                    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << help;
                }
            }
            // Hidden again so that the second help button has to open it anew.
            popup->hide();
        }

        // Return in the ID fetches once all three are filled (Enter is the default).
        QTest::keyClicks(frame->findChild<QLineEdit*>("txtStudentID"), QStringLiteral("Ann"));
        QTest::keyClicks(frame->findChild<QLineEdit*>("txtProtectedInfo"), QStringLiteral("42"));
        QTest::keyClicks(frame->findChild<QLineEdit*>("txtEventID"), QStringLiteral("abc123"));
        // Focus goes back to a text field, so Return can only work through the default button.
        frame->findChild<QLineEdit*>("txtStudentID")->setFocus();
        FormKeys::Press(d, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return frame->Step() == 3 && !frame->IsBusy(); }));
        EXPECT_EQ(FormKeys::FocusedName(d), "btnGetQuestions");
        EXPECT_EQ(FormKeys::DefaultButton(d), frame->findChild<QPushButton*>("btnGetQuestions"));
        // Leaves the focus on btnFilename, which the Return further down relies on.
        EXPECT_EQ(FormKeys::Walk(d, 2), "txtFilename btnFilename");
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));

        // Return on the focused "..." chooses the answer; then Upload Answer is the default.
        files.QueueFileName(answer);
        FormKeys::Press(d, Qt::Key_Return);
        ASSERT_EQ(files.Requests().size(), 1);
        EXPECT_EQ(files.Requests()[0].Directory, Seams::DocumentsFolder());
        // A focused push button can itself become the default in a dialog, so the focus moves to a
        // text field before the default is read.
        frame->findChild<QLineEdit*>("txtFilename")->setFocus();
        EXPECT_EQ(FormKeys::DefaultButton(d), frame->findChild<QPushButton*>("btnUpload"));

        // Escape is accepted here because this test never opened the question document.
        FormKeys::Press(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    TdlgEventClient window(nullptr);
    EXPECT_FALSE(window.Execute(&config, temp.path()));
    EXPECT_TRUE(boxes.Shown().isEmpty()) << boxes.LastText().toStdString();
}

} // namespace
