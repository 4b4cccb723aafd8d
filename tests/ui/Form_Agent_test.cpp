// A form's agent whose thread the system cannot make: the form hears of it as of any
// other failure (its error box with the reason) and is usable again. Driven through the
// event-open dialog's real widgets against the fake event server.
#include "ui/Form_Agent.h"

#include "support/FakeEventServer.h"
#include "support/FormTestKit.h"

#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "ui/Dlg_EventOpenFMX.h"
#include "ui/Form_Seams.h"

#include <QLineEdit>
#include <QPushButton>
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
