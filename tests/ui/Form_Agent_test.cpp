// A form's agent whose thread the system cannot make: the form hears of it as of any
// other failure (its error box with the reason) and is usable again. Driven through the
// real widgets of the event-open dialog (against the fake event server) and of the
// download dialog.
#include "ui/kit/Form_Agent.h"

#include "support/FakeEventServer.h"
#include "support/FilesFixture.h"
#include "support/FormTestKit.h"

#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "ui/event/Dlg_EventOpenFMX.h"
#include "ui/files/Dlg_EventFilesFMX.h"
#include "ui/kit/Form_Seams.h"

#include <QLineEdit>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include "support/WaitFor.h"

namespace {

using FormTestKit::Find;

class FormAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        TAgent_Thread::SetTimeoutsForTests(2000, 5000);
        config.SetServerBaseURL(server.BaseUrl());
        TDO_Event event;
        event.SetName(QStringLiteral("Torts Final"));
        event.SetPassword(QStringLiteral("Secret-1"));
        eventId = server.AddEvent(event);
    }
    void TearDown() override
    {
        TAgent_Thread::SetStartFailureForTests(false);
        EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    FakeEventServer server;
    TDO_ClientConfig config;
    QString eventId;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestDialogs dialogs;
};

} // namespace

TEST_F(FormAgentTest, AnAgentThatCannotStartIsToldAndTheFormIsUsableAgain)
{
    TdlgEventOpen dlg;
    dialogs.Queue([&](QDialog* d) {
        FormTestKit::Type(d, "txtID", eventId);
        FormTestKit::Type(d, "txtPassword", QStringLiteral("Secret-1"));
        TAgent_Thread::SetStartFailureForTests(true);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnOK")));
        ASSERT_EVENTUALLY(boxes.Shown().size() == 1, 10000);
        EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkError);
        EXPECT_EQ(boxes.Shown()[0].Text,
                  QStringLiteral("Unable to open event.\r\n")
                      + TAgent_Thread::FailureText(TAgent_Thread::fNotStarted, QString()));
        // Not busy any more: the inputs and Open work again, and this time it goes out.
        EXPECT_EVENTUALLY(Find<QPushButton>(d, "btnOK")->isEnabled(), 5000);
        EXPECT_TRUE(Find<QLineEdit>(d, "txtID")->isEnabled());
        EXPECT_FALSE(static_cast<TdlgEventOpen*>(d)->IsBusy());
        EXPECT_EQ(server.Http().RequestCount(), 0);
        TAgent_Thread::SetStartFailureForTests(false);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnOK")));
        EXPECT_EVENTUALLY(!d->isVisible(), 10000);
    });
    const TDO_Event* event = dlg.GetEvent(&config, QString(), QString());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->ID(), eventId);
    EXPECT_EQ(server.Http().RequestCount(), 1);
    EXPECT_EQ(boxes.Shown().size(), 1);
}

// The download agent that cannot start: no "Files saved", no count of files it never
// tried, the reason, and the dialog usable again (nothing written).
TEST_F(FormAgentTest, ADownloadThatCannotStartSaysSoAndTheDialogIsUsableAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Seams::TTestFileDialogs files;
    files.QueueFileName(folder.path());
    const auto event = FilesFixture::Event();
    TdlgEventFiles dlg;
    dialogs.Queue([&](QDialog* d) {
        auto* files = qobject_cast<TdlgEventFiles*>(d);
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(files->btnCheckAll));
        TAgent_Thread::SetStartFailureForTests(true);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(files->btnDownload));
        ASSERT_EVENTUALLY(boxes.Shown().size() == 1, 10000);
        EXPECT_FALSE(files->IsBusy());
        EXPECT_TRUE(files->btnDownload->isEnabled());
        files->reject();
    });
    dlg.Execute(&config, event.get());
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkError);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("Unable to download files.\r\n")
                                         + TAgent_Thread::FailureText(TAgent_Thread::fNotStarted, QString()));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_EQ(server.Http().RequestCount(), 0);
}
