// The event-open dialog against the fake event server, driven through its real widgets:
// a fetch that succeeds, the failures and their texts, Cancel while the reply is held,
// the code field's key filter and prettified display, the automatic Open and branding;
// and the two prompts.
#include "ui/event/Dlg_EventOpenFMX.h"

#include "support/FakeEventServer.h"
#include "support/FormKeys.h"
#include "support/FormTestKit.h"

#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "ui/kit/Dlg_AccommodationPINPromptFMX.h"
#include "ui/kit/Dlg_PasswordPromptFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include "support/WaitFor.h"

namespace {

// The password the server's event is created with. Tests of a refusal type "wrong" instead.
const QString kPassword = QStringLiteral("Secret-1");

// Gives a test its own fake server holding one event, and a client configuration that points at
// it. Message boxes and dialogs are taken over by the two seam objects, so a test can script and
// inspect them without anybody at the screen.
class EventOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything after this needs a running server, beginning with its address. A failed
        // ASSERT in SetUp also keeps the test body from running.
        ASSERT_TRUE(server.Start());
        // A static setting that reaches beyond this fixture, so TearDown puts it back with zeros.
        TAgent_Thread::SetTimeoutsForTests(2000, 5000);
        config.SetServerBaseURL(server.BaseUrl());
        TDO_Event event;
        event.SetName(QStringLiteral("Torts Final"));
        event.SetPassword(kPassword);
        auto student = std::make_unique<TDO_Event_StudentEntry>();
        student->SetID(QStringLiteral("1001"));
        event.Students()->AddEntry(std::move(student));
        // The server hands out the ID, so the tests use this value and do not choose a code
        // themselves.
        eventId = server.AddEvent(event);
    }
    void TearDown() override
    {
        // A fetch can outlast the dialog that began it. Waiting here makes sure that it has ended
        // while the server and the configuration still exist, and before the timeouts are changed
        // back.
        EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    static QLineEdit* Edit(QDialog* d, const char* name) { return d->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    static QPushButton* Button(QDialog* d, const char* name)
    {
        return d->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Types the code and password and presses Open.
    static void Enter(QDialog* d, const QString& id, const QString& password)
    {
        // The fields are emptied first because a second attempt finds the values of the first
        // still there. The text then goes in as key presses, so it passes through the code field's
        // key filter as a user's typing would.
        Edit(d, "txtID")->clear();
        QTest::keyClicks(Edit(d, "txtID"), id);
        Edit(d, "txtPassword")->clear();
        QTest::keyClicks(Edit(d, "txtPassword"), password);
        QTest::mouseClick(Button(d, "btnOK"), Qt::LeftButton);
    }

    // Members are destroyed in reverse order: the dialog and message box seams go first and the
    // server last.
    FakeEventServer server;
    TDO_ClientConfig config;
    QString eventId;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestDialogs dialogs;
};

} // namespace

// The plain path from typing to result, checked at both ends: the event handed back to the caller,
// and the request as the server received it.
TEST_F(EventOpenTest, FetchesTheEventAndClosesWithOK)
{
    TdlgEventOpen dlg;
    dialogs.Queue([&](QDialog* d) {
        EXPECT_FALSE(Button(d, "btnOK")->isEnabled());
        EXPECT_FALSE(Button(d, "btnTest")->isVisible());
        // The code is typed in lower case, while the request and the event are compared below with
        // the server's own spelling. That makes the test cover the change to capitals as well.
        Enter(d, eventId.toLower(), kPassword);
        // The reply arrives some time after the click, so closing is waited for up to a limit and
        // not checked once.
        EXPECT_EVENTUALLY(!d->isVisible(), 10000);
    });
    const TDO_Event* event = dlg.GetEvent(&config, QString(), QString());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->ID(), eventId);
    EXPECT_EQ(event->Name(), QStringLiteral("Torts Final"));
    // A plain fetch must not return the derived type that carries the list of uploads.
    EXPECT_EQ(dynamic_cast<const TDO_Event_WithUploadedList*>(event), nullptr);
    EXPECT_EQ(dialogs.Shown().at(0).Title, QStringLiteral("Specify Event"));
    EXPECT_TRUE(boxes.Shown().isEmpty());

    // Reads the request back from what actually went over the connection, so the fields below are
    // those the server had to work with.
    auto rq = server.DecodeRequest<TDO_Event_Request>(server.Http().LastRequest());
    ASSERT_NE(rq, nullptr);
    EXPECT_EQ(rq->Action(), TDO_Event_Request::raFetch);
    EXPECT_EQ(rq->ID(), eventId);
    EXPECT_EQ(rq->Password(), kPassword);
    // The version changes with the build, so the test asks for no particular one, just that it is
    // sent.
    EXPECT_FALSE(rq->ClientVersion().isEmpty());
}

// Same dialog, other entry point: GetEvent_WithUploadList has to ask for the uploads and return
// the richer event type.
TEST_F(EventOpenTest, WithUploadListReturnsTheServersUploads)
{
    TDO_UploadedFile upload;
    upload.SetEventID(eventId);
    upload.SetStudentID(QStringLiteral("1001"));
    upload.SetFilename(QStringLiteral("answer.pdf"));
    server.AddUpload(upload);
    TdlgEventOpen dlg;
    // Nothing is typed or clicked in this script; the dialog has to fetch and close by itself.
    dialogs.Queue([&](QDialog* d) { EXPECT_EVENTUALLY(!d->isVisible(), 10000); });
    // With a code and a password given, Open is pressed by itself.
    const TDO_Event_WithUploadedList* event = dlg.GetEvent_WithUploadList(&config, eventId, kPassword);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->Uploads().size(), 1u);
    EXPECT_EQ(event->Uploads()[0]->Filename(), QStringLiteral("answer.pdf"));
    // The action in the request is what tells this fetch from the plain one, which sends raFetch.
    EXPECT_EQ(server.DecodeRequest<TDO_Event_Request>(server.Http().LastRequest())->Action(),
              TDO_Event_Request::raFetchWithUploadedList);
}

// Five ways to fail with one common outcome: a single error box with the right text, a dialog that
// stays open and usable with its input kept, and no event for the caller once it is closed.
TEST_F(EventOpenTest, FailuresShowTheirTextAndLeaveTheDialogOpen)
{
    // Names what is set up differently in a row; everything else stays as in a fetch that works.
    enum TSetup { kWrongPassword, kOutdated, kRefused, kNoEvent, kMarkupReason };
    struct TCase {
        const char* name;
        TSetup setup;
        QString expected;    // the whole text, or its beginning for kRefused
    } cases[] = {
        {"403", kWrongPassword, QStringLiteral("Unable to open event.\r\nForbidden")},
        {"426", kOutdated, QStringLiteral("Unable to open event.\r\nPlease upgrade to the latest version of this software.")},
        {"refused", kRefused, QStringLiteral("Unable to open event.\r\nCannot reach server")},
        {"no event", kNoEvent, QStringLiteral("Unable to open event.\r\n") + TdlgEventOpen::NoEventText()},
        {"markup", kMarkupReason, QStringLiteral("Unable to open event.\r\n<b>Closed</b> & gone")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the row before may have changed. Without it, the minimum version of the 426
        // row or the refusing address would also decide the rows after it, and the box count would
        // add up.
        boxes.Clear();
        server.SetMinimumVersion(QString());
        config.SetServerBaseURL(server.BaseUrl());
        QString password = kPassword;
        switch (c.setup) {
        case kWrongPassword: password = QStringLiteral("wrong"); break;
        // Set far above the client's own version, so the server turns the request down as
        // outdated.
        case kOutdated: server.SetMinimumVersion(QStringLiteral("999.0")); break;
        // Nothing accepts a connection there, so the failure comes from the network and not from a
        // reply. The rest of that message is left open, which is why this row compares just the
        // beginning.
        case kRefused: config.SetServerBaseURL(FormTestKit::RefusingBaseUrl()); break;
        // A queued response is used in place of the server's own answer. This one is a well-formed
        // reply with an event that has nothing filled in, and the dialog must report it as no
        // event instead of closing with it.
        case kNoEvent: server.Http().QueueResponse(server.EncipheredReply(TDO_Event())); break;
        // The reason holds a tag and an ampersand. The expected text has them unchanged, so they
        // are neither escaped nor dropped on the way to the box.
        case kMarkupReason: server.Http().QueueResponse(FakeResponse::Make(403, "<b>Closed</b> & gone")); break;
        }
        TdlgEventOpen dlg;
        bool stayedOpen = false;
        dialogs.Queue([&](QDialog* d) {
            Enter(d, eventId, password);
            EXPECT_EVENTUALLY(!boxes.Shown().isEmpty(), 10000);
            // The box may appear before the dialog has left its busy state, so the state of the
            // fields is read after Open is enabled again.
            EXPECT_EVENTUALLY(Button(d, "btnOK")->isEnabled(), 5000);
            // Noted before the click on Close and checked after GetEvent. It starts as false, so a
            // script that never got this far fails as well.
            stayedOpen = d->isVisible();
            EXPECT_TRUE(Edit(d, "txtID")->isEnabled());
            // The password is left in place even when it was the wrong one, so the user can
            // correct it.
            EXPECT_EQ(Edit(d, "txtPassword")->text(), password);
            QTest::mouseClick(Button(d, "btnClose"), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.GetEvent(&config, QString(), QString()), nullptr);
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkError);
        if (c.setup == kRefused)
            EXPECT_TRUE(boxes.Shown()[0].Text.startsWith(c.expected)) << qPrintable(boxes.Shown()[0].Text);
        else
            EXPECT_EQ(boxes.Shown()[0].Text, c.expected);
    }
}

// A failed attempt must leave nothing behind that the next one would send again.
TEST_F(EventOpenTest, SecondOpenAfterAFailureSendsTheCorrectedValues)
{
    TdlgEventOpen dlg;
    dialogs.Queue([&](QDialog* d) {
        Enter(d, eventId, QStringLiteral("wrong"));
        EXPECT_EVENTUALLY(boxes.Shown().size() == 1, 10000);
        // A click on a disabled button does nothing, so the second Enter has to wait until Open
        // works again.
        EXPECT_EVENTUALLY(Button(d, "btnOK")->isEnabled(), 5000);
        Enter(d, eventId, kPassword);
        EXPECT_EVENTUALLY(!d->isVisible(), 10000);
    });
    ASSERT_NE(dlg.GetEvent(&config, QString(), QString()), nullptr);
    // Exactly two requests, one for each click. The second, at index 1, has to carry the corrected
    // password.
    ASSERT_EQ(server.Http().RequestCount(), 2);
    EXPECT_EQ(server.DecodeRequest<TDO_Event_Request>(server.Http().Requests()[1])->Password(), kPassword);
}

TEST_F(EventOpenTest, CancelWhileTheReplyIsHeldClosesAtOnceAndNothingArrivesLater)
{
    // The server keeps the reply back until the gate is opened. The dialog therefore stays busy
    // for as long as the test needs, with no dependence on timing.
    auto gate = std::make_shared<FakeGate>();
    server.Http().QueueResponse(FakeResponse::HeldBy(gate, FakeResponse::Make(403, "Forbidden")));
    auto dlg = std::make_unique<TdlgEventOpen>();
    dialogs.Queue([&](QDialog* d) {
        Enter(d, eventId, kPassword);
        // Waits until the request has reached the server, so that Cancel meets a fetch under way
        // and not one about to start.
        ASSERT_TRUE(server.Http().WaitForRequests(1));
        // Busy: inputs and Open disabled, Cancel usable; Open again does nothing.
        EXPECT_FALSE(Edit(d, "txtID")->isEnabled());
        EXPECT_FALSE(Edit(d, "txtPassword")->isEnabled());
        EXPECT_FALSE(Button(d, "btnOK")->isEnabled());
        // Calls the handler directly, past the disabled button, so the handler's own check is
        // tested. The count of one request at the end shows that it sent nothing.
        static_cast<TdlgEventOpen*>(d)->btnOKClick();
        EXPECT_TRUE(Button(d, "btnClose")->isEnabled());
        QTest::mouseClick(Button(d, "btnClose"), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(dlg->GetEvent(&config, QString(), QString()), nullptr);
    EXPECT_EQ(dialogs.Shown().at(0).Result, ModalResult::Close);
    // The reply is still held at this point, so the dialog has to have let go of the fetch without
    // waiting for it.
    EXPECT_FALSE(dlg->IsBusy());
    // Opened only after GetEvent has returned, which makes the reply late for certain. A 403 that
    // still reached the dialog would put up an error box, so the empty list below shows that it
    // was dropped.
    gate->Open();
    EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(server.Http().RequestCount(), 1);
    dlg.reset();
}

// Goes one step further than the Cancel test: here the dialog object no longer exists when the
// reply comes.
TEST_F(EventOpenTest, DialogDestroyedWhileItsFetchRunsIsNeverReached)
{
    auto gate = std::make_shared<FakeGate>();
    // An error is chosen because it would be visible: delivered to the dialog, it would show a
    // message box.
    server.Http().QueueResponse(
        FakeResponse::HeldBy(gate, FakeResponse::Make(500, "Internal Server Error")));
    auto* dlg = new TdlgEventOpen;
    config.SetServerBaseURL(server.BaseUrl());
    dialogs.Queue([&](QDialog* d) {
        Enter(d, eventId, kPassword);
        ASSERT_TRUE(server.Http().WaitForRequests(1));
        // Hides the dialog without pressing Close, so GetEvent returns while the fetch is still
        // running.
        d->hide();
    });
    dlg->GetEvent(&config, QString(), QString());
    // The order matters: the dialog is deleted first and the gate opened afterwards, so the reply
    // cannot arrive while the dialog still lives.
    delete dlg;
    gate->Open();
    EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(EventOpenTest, CodeFieldFiltersKeysAndPrettifiesOnExit)
{
    TdlgEventOpen dlg;
    dialogs.Queue([&](QDialog* d) {
        // The grouping appears when the code field loses the focus, and focus changes are
        // dependable only in an active window.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QLineEdit* id = Edit(d, "txtID");
        id->setFocus();
        // Eight keys are pressed and six characters stay: the hyphen and the blank are dropped and
        // the letters become capitals, giving ABC12X.
        for (QChar ch : QStringLiteral("ab-c 12x"))
            QTest::keyClick(id, ch.toLatin1());
        EXPECT_EQ(id->text(), QStringLiteral("ABC12X"));
        // The filter must let editing keys through, or a mistyped code could not be corrected.
        QTest::keyClick(id, Qt::Key_Backspace);
        EXPECT_EQ(id->text(), QStringLiteral("ABC12"));
        QTest::keyClick(id, 'x');
        // Moving the focus away triggers the display form: ABC12X is shown in groups of three as
        // "ABC 12X".
        Edit(d, "txtPassword")->setFocus();
        EXPECT_EQ(id->text(), QStringLiteral("ABC 12X"));

        // Open only with both fields holding more than blanks.
        QTest::keyClicks(Edit(d, "txtPassword"), QStringLiteral("   "));
        EXPECT_FALSE(Button(d, "btnOK")->isEnabled());
        QTest::keyClicks(Edit(d, "txtPassword"), QStringLiteral("p"));
        EXPECT_TRUE(Button(d, "btnOK")->isEnabled());
        EXPECT_EQ(Edit(d, "txtPassword")->echoMode(), QLineEdit::Password);
        QTest::mouseClick(Button(d, "btnPasswordShowHide"), Qt::LeftButton);
        EXPECT_EQ(Edit(d, "txtPassword")->echoMode(), QLineEdit::Normal);
    });
    // The result is of no interest here. Open was enabled but not pressed, so the server must not
    // have seen a request.
    dlg.GetEvent(&config, QString(), QString());
    EXPECT_EQ(server.Http().RequestCount(), 0);
}

TEST_F(EventOpenTest, CodeAloneFocusesThePasswordAndWaits)
{
    TdlgEventOpen dlg;
    dialogs.Queue([&](QDialog* d) {
        // Gives an automatic Open time to happen if the dialog wrongly started one; without the
        // pause the checks could pass too early. With the password missing, the dialog has to stay
        // and wait.
        QTest::qWait(300);
        EXPECT_EQ(d->focusWidget(), Edit(d, "txtPassword"));
        EXPECT_EQ(Edit(d, "txtID")->text(), eventId);
        EXPECT_TRUE(d->isVisible());
    });
    EXPECT_EQ(dlg.GetEvent(&config, eventId, QString()), nullptr);
    EXPECT_EQ(server.Http().RequestCount(), 0);
}

TEST_F(EventOpenTest, BrandStripShownAndHidden)
{
    for (const QString& text : {QStringLiteral("Law School"), QString()}) {
        config.Brand()->SetLabel_Text(text);
        TdlgEventOpen dlg;
        bool visible = false;
        // Visibility can be read only while the dialog is shown, so it is stored here and compared
        // after GetEvent. An empty label text must hide the strip.
        dialogs.Queue([&](QDialog* d) { visible = d->findChild<TRectangle*>(QStringLiteral("rectBrand"))->isVisible(); });
        dlg.GetEvent(&config, QString(), QString());
        EXPECT_EQ(visible, !text.isEmpty()) << qPrintable(text);
    }
}

// ---- prompts ------------------------------------------------------------------------

namespace {

// Describes one prompt so that the same tests can run on both. "make" returns a new object that
// the caller has to own, and "value" reads the entry through the concrete class, as QDialog has no
// such method.
struct TPromptCase {
    const char* name;
    std::function<QDialog*()> make;
    const char* edit;
    const char* showHide;
    QString title;
    std::function<QString(QDialog*)> value;
};

// In each row "make" and "value" must name the same class, because "value" casts without a check.
std::vector<TPromptCase> Prompts()
{
    return {
        {"password", [] { return new TdlgPasswordPrompt; }, "txtPassword", "btnPasswordShowHide",
         QStringLiteral("Enter Password"),
         [](QDialog* d) { return static_cast<TdlgPasswordPrompt*>(d)->Password(); }},
        {"pin", [] { return new TdlgAccommodationPINPrompt; }, "txtAccommodationPIN", "btnAccommodationPINShowHide",
         QStringLiteral("Accommodation PIN"),
         [](QDialog* d) { return static_cast<TdlgAccommodationPINPrompt*>(d)->AccommodationPIN(); }},
    };
}

// Execute belongs to the concrete classes, so the type is sorted out here. What is not a password
// prompt is taken to be the PIN prompt; a third kind in Prompts() would need its own branch.
bool RunPrompt(QDialog* d)
{
    if (auto* p = qobject_cast<TdlgPasswordPrompt*>(d))
        return p->Execute();
    return static_cast<TdlgAccommodationPINPrompt*>(d)->Execute();
}

} // namespace

TEST(Prompts, OkAtOnceTrimmedEntryEraseDisablesCancel)
{
    for (const TPromptCase& c : Prompts()) {
        SCOPED_TRACE(c.name);
        Seams::TTestDialogs dialogs;
        // Confirmed at once: true and an empty entry.
        {
            // An entry that was left untouched may be confirmed empty. The last block shows the
            // contrast: once something was typed and erased, OK is refused.
            std::unique_ptr<QDialog> d(c.make());
            dialogs.Queue([&](QDialog* dlg) {
                EXPECT_EQ(dlg->windowTitle(), c.title);
                EXPECT_EQ(dlg->focusWidget(), dlg->findChild<QLineEdit*>(QString::fromLatin1(c.edit)));
                QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            });
            EXPECT_TRUE(RunPrompt(d.get()));
            EXPECT_TRUE(c.value(d.get()).isEmpty());
        }
        // Surrounding blanks are not part of the entry; the edit is masked until shown.
        {
            std::unique_ptr<QDialog> d(c.make());
            dialogs.Queue([&](QDialog* dlg) {
                auto* edit = dlg->findChild<QLineEdit*>(QString::fromLatin1(c.edit));
                EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
                QTest::mouseClick(dlg->findChild<QPushButton*>(QString::fromLatin1(c.showHide)), Qt::LeftButton);
                EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
                // Two blanks in front and one behind; the value read afterwards has to be 4711
                // alone.
                QTest::keyClicks(edit, QStringLiteral("  4711 "));
                QTest::keyClick(edit, Qt::Key_Return);   // OK is the default button
            });
            EXPECT_TRUE(RunPrompt(d.get()));
            EXPECT_EQ(c.value(d.get()), QStringLiteral("4711"));
        }
        // Typed and erased: OK is disabled; Cancel gives false.
        {
            std::unique_ptr<QDialog> d(c.make());
            dialogs.Queue([&](QDialog* dlg) {
                auto* edit = dlg->findChild<QLineEdit*>(QString::fromLatin1(c.edit));
                QTest::keyClicks(edit, QStringLiteral("x"));
                // The entry is now as empty as when the prompt opened, yet OK has to be disabled,
                // so the prompt must react to the change and not just to the text. Blanks typed
                // next do not count as an entry either.
                QTest::keyClick(edit, Qt::Key_Backspace);
                EXPECT_FALSE(dlg->findChild<QPushButton*>(QStringLiteral("btnOK"))->isEnabled());
                QTest::keyClicks(edit, QStringLiteral("   "));
                EXPECT_FALSE(dlg->findChild<QPushButton*>(QStringLiteral("btnOK"))->isEnabled());
                QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
            });
            EXPECT_FALSE(RunPrompt(d.get()));
        }
    }
}

// ---------------------------------------------------------------------------------------
// The keyboard and the screen reader

TEST_F(EventOpenTest, TabWalksInReadingOrderReturnAndEscapeAnswerAndEveryControlIsNamed)
{
    // Open disabled: Tab passes it by. Filled: the walk ends on it, and Shift+Tab walks back.
    TdlgEventOpen dlg;
    dialogs.Queue([&](QDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtID");
        // Four steps make a full circle back to the code. Open is missing from it because a
        // disabled button takes no focus.
        EXPECT_EQ(FormKeys::Walk(d, 4), "txtPassword btnPasswordShowHide btnClose txtID");
        // Any text that is not blank will do, as it only has to enable Open. The keys go straight
        // to the edits, so the focus stays on the code field and the next walk starts there.
        QTest::keyClicks(Edit(d, "txtID"), QStringLiteral("zz9"));
        QTest::keyClicks(Edit(d, "txtPassword"), QStringLiteral("wrong"));
        EXPECT_EQ(FormKeys::Walk(d, 4), "txtPassword btnPasswordShowHide btnClose btnOK");
        EXPECT_EQ(FormKeys::Walk(d, 4, true), "btnClose btnPasswordShowHide txtPassword txtID");
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_TRUE(FormKeys::SymbolButtonsWithoutTip(d).isEmpty());

        // Return on the focused show/hide button works that button, not Open.
        EXPECT_EQ(FormKeys::Walk(d, 2), "txtPassword btnPasswordShowHide");
        // Open is enabled by now, so a Return that went to the default button would start a fetch.
        // The empty request list rules that out.
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_EQ(Edit(d, "txtPassword")->echoMode(), QLineEdit::Normal);
        EXPECT_TRUE(server.Http().Requests().empty());
        // Return on the focused Cancel closes the dialog without a fetch.
        FormKeys::Walk(d, 1);
        ASSERT_EQ(FormKeys::FocusedName(d), "btnClose");
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(dlg.GetEvent(&config, QString(), QString()), nullptr);
    // Return on btnClose must end with the same result as a click on it, Close and not Cancel.
    EXPECT_EQ(dialogs.Shown().last().Result, ModalResult::Close);
    EXPECT_TRUE(server.Http().Requests().empty());

    // Escape cancels.
    TdlgEventOpen second;
    dialogs.Queue([&](QDialog* d) {
        FormKeys::Press(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(second.GetEvent(&config, QString(), QString()), nullptr);
}

// Layout, names and keys for both prompts. The same prompt object is run three times, so a run
// must also work after an earlier one was cancelled or confirmed.
TEST(Prompts, LabelAboveTheEntryTabOrderReturnEscapeAndNames)
{
    for (const TPromptCase& c : Prompts()) {
        SCOPED_TRACE(c.name);
        Seams::TTestDialogs dialogs;
        std::unique_ptr<QDialog> d(c.make());
        dialogs.Queue([&](QDialog* dlg) {
            ASSERT_TRUE(FormKeys::Ready(dlg));
            auto* edit = dlg->findChild<QLineEdit*>(QString::fromLatin1(c.edit));
            auto* label = edit->parentWidget()->findChild<QLabel*>();
            auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("btnCancel"));
            // The caption stands close above its entry; the buttons keep a usual margin.
            EXPECT_EQ(label->buddy(), edit);
            // QRect::bottom is the last row inside the rectangle, so a label ending at row 19
            // above an entry at y 20 gives a gap of 1. A negative gap would mean that they
            // overlap.
            const int gap = edit->y() - label->geometry().bottom();
            EXPECT_GE(gap, 0);
            EXPECT_LE(gap, 8);
            // Measured in the same way from the button to the lower edge; the limits catch both a
            // button pressed against the edge and a prompt left too tall.
            const int bottom = dlg->height() - cancel->geometry().bottom();
            EXPECT_GE(bottom, 10);
            EXPECT_LE(bottom, 24);
            EXPECT_TRUE(FormKeys::Unnamed(dlg).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(dlg));
            EXPECT_TRUE(FormKeys::SymbolButtonsWithoutTip(dlg).isEmpty());

            // One full circle from the entry back to itself, with Cancel before OK.
            EXPECT_EQ(FormKeys::Walk(dlg, 4), std::string(c.showHide) + " btnCancel btnOK " + c.edit);
            // With a usable entry OK is enabled, so the false result further down can come only
            // from Cancel having taken the Return.
            QTest::keyClicks(edit, QStringLiteral("4711"));
            // Return on the focused Cancel cancels, though OK is the default.
            FormKeys::Walk(dlg, 2);
            ASSERT_EQ(FormKeys::FocusedName(dlg), "btnCancel");
            FormKeys::Press(dlg, Qt::Key_Return);
        });
        EXPECT_FALSE(RunPrompt(d.get()));

        // Return in the entry confirms; Escape cancels.
        dialogs.Queue([&](QDialog* dlg) {
            QTest::keyClicks(dlg->findChild<QLineEdit*>(QString::fromLatin1(c.edit)), QStringLiteral("1"));
            FormKeys::Press(dlg, Qt::Key_Return);
        });
        EXPECT_TRUE(RunPrompt(d.get()));
        dialogs.Queue([&](QDialog* dlg) { FormKeys::Press(dlg, Qt::Key_Escape); });
        EXPECT_FALSE(RunPrompt(d.get()));
    }
}
