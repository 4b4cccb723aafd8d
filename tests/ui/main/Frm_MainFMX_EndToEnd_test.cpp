// All four tasks from the real main window against one fake event server, as an instructor
// and a student would use them on exam day: the instructor creates an event with two
// students (paid with a coupon), a student fetches it, takes the question and uploads an
// answer, the instructor sees that student as uploaded in the activity list and downloads
// the answer file, whose bytes are the ones the student uploaded.
#include "ui/main/Frm_MainFMX.h"

#include "support/FakeEventServer.h"
#include "support/FormTestKit.h"
#include "support/StudentTestKit.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "ui/event/Dlg_EventAddEditFMX.h"
#include "ui/event/Form_EventDialogBase.h"
#include "ui/files/Dlg_EventFilesFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"
#include "ui/student/Dlg_EventClientFMX.h"
#include "ui/student/Frame_EventClientFMX.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using FormTestKit::Click;
using FormTestKit::Find;
using FormTestKit::Type;
using StudentTestKit::WaitUntil;

// 15 January 2026, 14:03:09 UTC = 09:03:09 in New York: OPEN is preset to 09:00 today.
const TDateTime kNowUtc = ZoltTime::EncodeDateTime(2026, 1, 15, 14, 3, 9);

// Fixture for one run through all the tasks. It holds the server, the scripted answers to dialogs,
// message boxes and file pickers, and the window under test, so that what one task leaves on the
// server is there for the next.
class EndToEndTest : public ::testing::Test {
protected:
    // The order matters: the folders and the clock are in place before the window is built, and
    // the server is started before its BaseUrl() is passed to the window.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(configDir.isValid());
        ASSERT_TRUE(work.isValid());
        // Receipts go under the user's Documents folder: a throw-away one.
        oldHome = qgetenv("HOME");
        oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/xdg")).toUtf8());
        ZoltTime::SetClockForTests([] { return kNowUtc; });
        TAgent_Thread::SetTimeoutsForTests(3000, 10000);
        ASSERT_TRUE(server.Start());
        // A single use, so that the count falling from 1 to 0 later shows that this event really
        // consumed the coupon.
        server.AddCoupon(QStringLiteral("SPRING24CODE"), 1);

        window = std::make_unique<TfrmMain>(TRunOverrides::FromValues(configDir.path(), server.BaseUrl()));
        FormTestKit::SetTestCustomer(*window->Config());
        window->show();
        // The startup version check runs on its own agent. Waiting for it to go keeps its request
        // and any message out of the tasks that follow.
        ASSERT_TRUE(WaitUntil([&] { return window->VersionCheckAgent() == nullptr; }));
    }
    void TearDown() override
    {
        // The window goes first, then the agents and pending create replies are waited for, and
        // only then are the timeouts, clock and environment put back, so late work still runs
        // under the test's settings.
        window.reset();
        EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
        EXPECT_TRUE(WaitUntil([] { return TEventCreateReply::PendingCount() == 0; }));
        TAgent_Thread::SetTimeoutsForTests(0, 0);
        ZoltTime::SetClockForTests({});
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldXdg);
    }

    // Handlers for the dialogs a task opens must be queued before this call, because the click
    // runs the task and callers check its results right afterwards. A failed ASSERT here leaves
    // only this helper, not the test that called it.
    void Go(const char* option)
    {
        auto* opt = Find<QRadioButton>(window.get(), option);
        ASSERT_NE(opt, nullptr);
        ASSERT_TRUE(opt->isEnabled()) << option;
        opt->setChecked(true);
        Click(window.get(), "btnSelect");
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The QFile
    // closes as it goes out of scope, so the data is on disk before the caller uses the path.
    QString WriteFile(const QString& name, const QByteArray& data)
    {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // The event-open prompt: code and password typed, Open pressed, closed by the fetch.
    void QueueEventOpen(const QString& code, const QString& password)
    {
        // Code and password are captured by value: the handler runs after this function has
        // returned, when references to its parameters could dangle.
        dialogs.Queue([code, password](QDialog* d) {
            Type(d, "txtID", code);
            Type(d, "txtPassword", password);
            Click(d, "btnOK");
            EXPECT_TRUE(WaitUntil([d] { return !d->isVisible(); }));
        });
    }

    QTemporaryDir home, configDir, work;
    QByteArray oldHome, oldXdg;
    FakeEventServer server;
    Seams::TTestDialogs dialogs;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestFileDialogs files;
    Seams::TTestClipboard clipboard;
    Seams::TTestLauncher launcher;
    // Declared last and therefore destroyed first, before the server and the seams it works with.
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(EndToEndTest, CreateUploadWatchAndDownloadWithTheRealMainWindow)
{
    // ---- 1. The instructor creates an event with two students, paid with a coupon.
    const QString question = WriteFile(QStringLiteral("Final exam.pdf"), StudentTestKit::MakePdf(1));
    // Filled in by the receipt handler below and needed by the later tasks, so it lives outside
    // the lambdas.
    QString eventCode;
    dialogs.Queue([&](QDialog* d) {
        auto* dlg = qobject_cast<TdlgEventAddEdit*>(d);
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(WaitUntil([dlg] { return !dlg->IsBusy(); }));   // the fee is known
        Type(dlg, "txtName", QStringLiteral("Torts Final"));
        Type(dlg, "txtPassword", QStringLiteral("Secret-1"));
        // The picker's answer is queued before the click that asks for it.
        files.QueueFileName(question);
        Click(dlg, "btnResourceFilename");
        // CLOSE tomorrow at the same hour.
        dlg->dtpAvailabilityStopLocalDate->setDate(dlg->dtpAvailabilityStopLocalDate->date().addDays(1));
        // One name per line, so the paste gives two rows. Their passwords are generated by the
        // import and are not known to the test yet.
        clipboard.SetText(QStringLiteral("Ann\nBob"));
        dlg->StudentPanel()->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
        ASSERT_EQ(dlg->StudentPanel()->gridStudents->rowCount(), 2);

        // Three handlers are queued before OK is clicked, in the order the dialogs appear: choice
        // of payment, coupon entry, receipt.
        dialogs.Queue([](QDialog* m) { Click(m, "btnCouponCode"); });
        dialogs.Queue([](QDialog* c) {
            // Typed in lower case although the server holds it in upper case, so the payment also
            // shows that case does not matter.
            Type(c, "txtCouponCode", QStringLiteral("spring24code"));
            Click(c, "btnOK");
            EXPECT_TRUE(WaitUntil([c] { return !c->isVisible(); }));
        });
        dialogs.Queue([&](QDialog* r) {
            // The receipt shows the code with spaces for reading. They are removed because the
            // server lookup and the student's entry below use the plain code.
            eventCode = Find<QLineEdit>(r, "txtEventID")->text().remove(QLatin1Char(' '));
            Find<QCheckBox>(r, "cbxOK")->setChecked(true);
            Click(r, "btnOK");
        });
        Click(dlg, "btnOK");
        EXPECT_TRUE(WaitUntil([dlg] { return !dlg->isVisible(); }));
    });
    Go("optCreateEvent");
    ASSERT_EQ(server.EventCount(), 1) << boxes.LastText().toStdString();
    auto stored = server.Event(eventCode);
    ASSERT_NE(stored, nullptr) << eventCode.toStdString();
    ASSERT_EQ(stored->Students()->Entries().size(), 2u);
    // The generated password is taken from the server's stored event, since Ann must type it to
    // get in.
    const QString annPassword = stored->Students()->FindEntry(QStringLiteral("Ann"))->Password();
    ASSERT_FALSE(annPassword.isEmpty());
    EXPECT_EQ(server.CouponUsesRemaining(QStringLiteral("SPRING24CODE")), 0);

    // ---- 2. Ann runs the student version, takes the question and uploads her answer.
    QByteArray answer("Ann's answer: the duty of care was breached.\n");
    // The text is 45 bytes, and 2,000 more make 2,045, which the receipt rounds to 2 KB. The
    // values run from 0 to 250 and repeat, so zero bytes, line ends and bytes above 127 are all
    // present, and a text conversion or a cut at a zero byte would show in the final comparison.
    for (int i = 0; i < 2000; ++i)
        answer.append(char(i % 251));
    const QString answerFile = WriteFile(QStringLiteral("ann answer.pdf"), answer);
    QString receiptFileInfo;
    dialogs.Queue([&](QDialog* d) {
        auto* w = qobject_cast<TdlgEventClient*>(d);
        ASSERT_NE(w, nullptr);
        TframeEventClient* frame = w->Frame();
        ASSERT_TRUE(WaitUntil([&] { return frame->isVisible(); }));
        Type(frame, "txtStudentID", QStringLiteral("Ann"));
        Type(frame, "txtProtectedInfo", QStringLiteral("1234"));
        Type(frame, "txtEventID", eventCode);
        dialogs.Queue([&](QDialog* prompt) {   // the examinee password
            Type(prompt, "txtPassword", annPassword);
            Click(prompt, "btnOK");
        });
        Click(frame, "btnGetEvent");
        // Both conditions are needed: the step shows that the event arrived, and the idle state
        // that the frame can take the next click.
        ASSERT_TRUE(WaitUntil([&] { return frame->Step() == 3 && !frame->IsBusy(); })) << boxes.LastText().toStdString();
        Click(frame, "btnGetQuestions");
        ASSERT_TRUE(WaitUntil([&] { return frame->IsDocumentViewerOpen() && !frame->IsBusy(); }));
        files.QueueFileName(answerFile);
        Click(frame, "btnFilename");
        dialogs.Queue([&](QDialog* receipt) {
            receiptFileInfo = Find<QLabel>(receipt, "txtFileInfo")->text();
            Find<QCheckBox>(receipt, "cbxOK")->setChecked(true);
            receipt->accept();
        });
        Click(frame, "btnUpload");
        // The server's count alone would be too early. The frame must also have finished with the
        // reply and gone back to step 0, by which time the receipt handler has run.
        ASSERT_TRUE(WaitUntil([&] { return server.UploadCount() == 1 && !frame->IsBusy() && frame->Step() == 0; }));
        if (frame->IsDocumentViewerOpen())
            Find<QPushButton>(frame, "btnReset")->click();
        // Ends the student dialog, which lets Go() return.
        d->reject();
    });
    Go("optStudentClient");
    ASSERT_EQ(server.UploadCount(), 1);
    // The receipt tells the size of what was sent: 2,045 bytes.
    EXPECT_EQ(receiptFileInfo, QStringLiteral("ann answer.pdf (2 KB)"));

    // ---- 3 and 4. The instructor sees Ann as uploaded and downloads her file.
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    QStringList activity;
    QStringList uploads;
    // Queued ahead of the files dialog's handler because the prompt comes first.
    QueueEventOpen(eventCode, QStringLiteral("Secret-1"));
    dialogs.Queue([&](QDialog* d) {
        auto* dlg = qobject_cast<TdlgEventFiles*>(d);
        ASSERT_NE(dlg, nullptr);
        // Each row becomes one string such as "Ann (1234)=On-Time", where 1234 is what Ann typed
        // as her protected info.
        for (int r = 0; r < dlg->gridUploads->rowCount(); ++r)
            uploads << dlg->gridUploads->CellText(r, 1) + QLatin1Char('=') + dlg->gridUploads->CellText(r, 2);
        // Queued before the action is triggered; it copies the list's rows and closes it again.
        dialogs.Queue([&](QDialog* list) {
            auto* grid = Find<TCheckGrid>(list, "gridStudents");
            for (int r = 0; r < grid->rowCount(); ++r)
                activity << grid->CellText(r, 0) + QLatin1Char('=') + grid->CellText(r, 1);
            Click(list, "btnCancel");
        });
        dlg->actShowStudentStatus->trigger();

        files.QueueFileName(target.path());
        // The answer to the box that reports the saved files, queued before the download starts.
        boxes.QueueAnswer(Seams::btnNo);
        Click(dlg, "btnCheckAll");
        Click(dlg, "btnDownload");
        // No message box has been shown before this point, so the first one marks the end of the
        // download. A box from an earlier task would end this wait too soon.
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Shown().isEmpty() && !dlg->IsBusy(); }, 20000));
        Click(dlg, "btnClose");
    });
    Go("optDownloadFiles");

    // Bob never signed in, so his row shows that the list also covers students without an upload.
    EXPECT_EQ(activity, QStringList({"Ann=Uploaded", "Bob=Not Started"})) << activity.join('|').toStdString();
    EXPECT_EQ(uploads, QStringList({"Ann (1234)=On-Time"}));
    ASSERT_FALSE(boxes.Shown().isEmpty());
    // The folder name ends in the fixed clock's local time: 14:03:09 UTC is 09:03:09 in New York,
    // giving 20260115-090309. Only the start of the message is compared.
    EXPECT_TRUE(boxes.LastText().startsWith("Files saved to \"" + target.path() + "/Tovra Event " + eventCode +
                                            " 20260115-090309/\""))
        << boxes.LastText().toStdString();
    // The saved name joins the student's name, the typed 1234 and the original file name, which
    // keeps its space.
    QFile saved(target.path() + "/Tovra Event " + eventCode + " 20260115-090309/Ann_1234_1_ann answer.pdf");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
    EXPECT_EQ(saved.readAll(), answer);
    EXPECT_EQ(dialogs.Unanswered(), 0);
}
