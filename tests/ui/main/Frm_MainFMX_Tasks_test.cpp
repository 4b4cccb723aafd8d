// The main window's tasks driven from the real window against one fake event server: a
// cancelled event-open prompt opens nothing; the create task opens the event dialog in
// create mode, the edit task with the event fetched anew on every run; the download task
// shows the event with its uploads in the download-files dialog, and what it downloads
// there are the bytes the server holds.
#include "ui/main/Frm_MainFMX.h"

#include "support/FakeEventServer.h"
#include "support/FilesFixture.h"
#include "support/FormTestKit.h"

#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "ui/event/Dlg_EventAddEditFMX.h"
#include "ui/files/Dlg_EventFilesFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include "support/WaitFor.h"

using namespace FilesFixture;

namespace {

class MainTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start());
        TAgent_Thread::SetTimeoutsForTests(2000, 5000);
        window = std::make_unique<TfrmMain>(TRunOverrides::FromValues(dir.path(), server.BaseUrl()));
        window->show();
        EXPECT_EVENTUALLY(window->VersionCheckAgent() == nullptr, 10000);
        QTest::qWait(20);
    }
    void TearDown() override
    {
        window.reset();
        EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    // Picks the task's option and presses "Go".
    void Go(const char* option)
    {
        auto* opt = window->findChild<QRadioButton*>(QString::fromLatin1(option));
        ASSERT_NE(opt, nullptr);
        ASSERT_TRUE(opt->isEnabled()) << option;
        opt->setChecked(true);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnSelect")), Qt::LeftButton);
    }

    // The event-open prompt's answer: code and password typed, Open pressed, and the
    // prompt closed by the fetch.
    void QueueEventOpen(const QString& code, const QString& password)
    {
        dialogs.Queue([code, password](QDialog* d) {
            EXPECT_EQ(d->objectName(), "dlgEventOpen");
            QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("txtID")), code);
            QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("txtPassword")), password);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([d] { return !d->isVisible(); }, 10000));
        });
    }

    QTemporaryDir dir;
    FakeEventServer server;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestDialogs dialogs;
    Seams::TTestLauncher launcher;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(MainTasksTest, CancelledEventOpenPromptOpensNothingMore)
{
    for (const char* option : {"optEditEvent", "optDownloadFiles"}) {
        SCOPED_TRACE(option);
        Seams::TTestDialogs local;
        local.QueueResult(ModalResult::Close);
        Go(option);
        ASSERT_EQ(local.Shown().size(), 1);
        EXPECT_EQ(local.Shown()[0].ObjectName, "dlgEventOpen");
        EXPECT_EQ(local.Unanswered(), 0);
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(server.Http().RequestCount(), 1);   // the version check only
}

TEST_F(MainTasksTest, CreateTaskOpensTheEventDialogInCreateMode)
{
    TOperationMode mode = omEdit;
    dialogs.Queue([&](QDialog* d) {
        auto* dlg = qobject_cast<TdlgEventAddEdit*>(d);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->parentWidget(), window.get());
        mode = dlg->Operation();
        QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
    });
    Go("optCreateEvent");
    EXPECT_EQ(mode, omAdd);
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

TEST_F(MainTasksTest, EditTaskShowsTheFetchedEventAndFetchesAnewEachRun)
{
    server.AddEvent(*PlainEvent());
    QStringList names;
    for (int run = 0; run < 2; ++run) {
        QueueEventOpen(QStringLiteral("ABC123"), QStringLiteral("secret"));
        dialogs.Queue([&](QDialog* d) {
            auto* dlg = qobject_cast<TdlgEventAddEdit*>(d);
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->Operation(), omEdit);
            names << dlg->txtName->text();
            QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
        });
        Go("optEditEvent");
    }
    EXPECT_EQ(names, QStringList({"Midterm <b>Exam</b>", "Midterm <b>Exam</b>"}));
    EXPECT_EQ(dialogs.Unanswered(), 0);
    // Each run asked the server again.
    int fetches = 0;
    for (const FakeRequest& rq : server.Http().Requests())
        if (rq.Path == "/v1/event")
            if (auto r = server.DecodeRequest<TDO_Event_Request>(rq))
                fetches += r->Action() == TDO_Event_Request::raFetch;
    EXPECT_EQ(fetches, 2);
}

TEST_F(MainTasksTest, DownloadTaskShowsTheFetchedEventAndSavesItsFiles)
{
    server.AddEvent(*PlainEvent());
    for (auto& u : Uploads()) {
        const QByteArray data = DataFor(*u);
        u->FileData()->Write(data.constData(), data.size());
        server.AddUpload(*u);
    }
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    Seams::TTestFileDialogs files;
    files.QueueFileName(target.path());
    boxes.QueueAnswer(Seams::btnNo);

    QueueEventOpen(QStringLiteral("abc123"), QStringLiteral("secret"));
    QStringList shownIDs;
    dialogs.Queue([&](QDialog* d) {
        auto* dlg = qobject_cast<TdlgEventFiles*>(d);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->parentWidget(), window.get());
        EXPECT_EQ(dlg->txtEventID->text(), "ABC 123");
        for (int r = 0; r < dlg->gridUploads->rowCount(); ++r)
            shownIDs << dlg->gridUploads->CellText(r, 1);
        QTest::mouseClick(dlg->btnCheckOnTime, Qt::LeftButton);
        QTest::mouseClick(dlg->btnDownload, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 20000));
        QTest::mouseClick(dlg->btnClose, Qt::LeftButton);
    });
    Go("optDownloadFiles");

    EXPECT_EQ(dialogs.Unanswered(), 0);
    EXPECT_EQ(shownIDs, QStringList({"Ann (1234)", "Bob (5678)", "Bob (5678-2)", "Eve (0001)", "Zed (9)"}));
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].Text.startsWith("Files saved to \"" + target.path() + "/Tovra Event ABC123 "))
        << boxes.Shown()[0].Text.toStdString();
    // The on-time files, byte for byte as the server holds them.
    const QStringList folders = QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    QDir saved(target.filePath(folders[0]));
    EXPECT_EQ(saved.entryList(QDir::Files, QDir::Name), QStringList({"Ann_1234_1_answer.pdf", "Eve_0001_1_eve.txt"}));
    for (const auto& u : server.Uploads(QStringLiteral("ABC123"))) {
        QFile f(saved.filePath(u->RecommendedStorageIdentifier() + QLatin1Char('_') + u->Filename()));
        if (f.open(QIODevice::ReadOnly)) {   // only the on-time files were chosen (listed above)
            EXPECT_EQ(f.readAll(), DataFor(*u)) << f.fileName().toStdString();
        }
    }
    // The event-open dialog and the files dialog are gone with the task.
    EXPECT_TRUE(window->findChildren<QDialog*>().size() <= 1);   // the About box stays
}
