// How the main window ends: an outdated client is told to upgrade whatever the server's
// refusal carries, and closing the window while the server may still be creating a paid
// event (its dialog cancelled, its reply awaited) asks first and otherwise waits, visibly,
// until the event's receipt has been shown and saved. Against the fake event server,
// through the real window.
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
#include "ui/event/Dlg_EventAddEditFMX.h"
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/event/Form_EventDialogBase.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

using FormTestKit::Click;
using FormTestKit::Find;
using StudentTestKit::WaitUntil;

class MainWindowExitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(configDir.isValid());
        ASSERT_TRUE(work.isValid());
        TAgent_Thread::SetTimeoutsForTests(3000, 10000);
        ASSERT_TRUE(server.Start());
        server.AddCoupon(QStringLiteral("SPRING24CODE"), 5);
    }
    void TearDown() override
    {
        window.reset();
        EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
        EXPECT_TRUE(WaitUntil([] { return TEventCreateReply::PendingCount() == 0; }));
        server.SetReplyFilter(nullptr);
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    TfrmMain* NewWindow()
    {
        window = std::make_unique<TfrmMain>(TRunOverrides::FromValues(configDir.path(), server.BaseUrl()));
        FormTestKit::SetTestCustomer(*window->Config());
        window->show();
        EXPECT_TRUE(WaitUntil([&] { return window->VersionCheckAgent() == nullptr; }));
        return window.get();
    }

    // Through the window's create task: an event paid with a coupon whose creation the
    // server holds; the instructor gives up waiting and closes the dialog.
    void CreateAndCancelWhileTheServerHoldsIt()
    {
        QFile pdf(work.filePath(QStringLiteral("Final exam.pdf")));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write(StudentTestKit::MakePdf(1));
        pdf.close();
        server.SetReplyFilter([gate = gate](const FakeRequest& rq, FakeResponse reply) {
            return rq.Path == "/v1/event" ? FakeResponse::HeldBy(gate, std::move(reply)) : reply;
        });
        dialogs.Queue([&](QDialog* d) {
            auto* dlg = qobject_cast<TdlgEventAddEdit*>(d);
            ASSERT_NE(dlg, nullptr);
            ASSERT_TRUE(WaitUntil([dlg] { return !dlg->IsBusy(); }));
            FormTestKit::Type(dlg, "txtName", QStringLiteral("Torts Final"));
            FormTestKit::Type(dlg, "txtPassword", QStringLiteral("Secret-1"));
            files.QueueFileName(pdf.fileName());
            Click(dlg, "btnResourceFilename");
            clipboard.SetText(QStringLiteral("Ann"));
            dlg->StudentPanel()->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
            dialogs.Queue([](QDialog* m) { Click(m, "btnCouponCode"); });
            dialogs.Queue([](QDialog* c) {
                FormTestKit::Type(c, "txtCouponCode", QStringLiteral("spring24code"));
                Click(c, "btnOK");
                EXPECT_TRUE(WaitUntil([c] { return !c->isVisible(); }));
            });
            Click(dlg, "btnOK");
            ASSERT_TRUE(server.Http().WaitForRequests(4));   // version, fee, coupon, event
            ASSERT_TRUE(WaitUntil([&] { return server.Http().LastRequest().Path == "/v1/event"; }));
            Click(dlg, "btnCancel");
        });
        Find<QRadioButton>(window.get(), "optCreateEvent")->setChecked(true);
        Click(window.get(), "btnSelect");
        ASSERT_EQ(TEventCreateReply::PendingCount(), 1);
    }

    // The late receipt: its code read, its confirmation ticked, closed.
    void QueueReceipt(QString* code)
    {
        dialogs.Queue([code](QDialog* r) {
            *code = Find<QLineEdit>(r, "txtEventID")->text().remove(QLatin1Char(' '));
            Find<QCheckBox>(r, "cbxOK")->setChecked(true);
            Click(r, "btnOK");
        });
    }

    // The close box, as the window system delivers it.
    void CloseByTheWindowSystem() { window->windowHandle()->close(); }

    QTemporaryDir configDir, work;
    FakeEventServer server;
    std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
    Seams::TTestDialogs dialogs;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestFileDialogs files;
    Seams::TTestClipboard clipboard;
    Seams::TTestLauncher launcher;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

// The version check's 426 carries a body larger than that exchange's ceiling: it is the
// upgrade notice all the same (not an unreachable server, which passes silently).
TEST_F(MainWindowExitTest, AnUpgradeWithALargeBodyIsToldAsAnUpgrade)
{
    server.Http().QueueResponse(FakeResponse::Make(
        426, "Upgrade Required", QByteArray(TAgent_Client_Base::kLimitsVersion.MaxReplyBytes * 2, '<')));
    TfrmMain* w = NewWindow();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("Please upgrade to the latest version of this software."));
    ASSERT_EQ(launcher.Opened().size(), 1);
    EXPECT_EQ(launcher.Opened().last(), QUrl(TInstallationSettings::Instance().ProductWebPage));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->IsClosingForUpgrade());
}

// Closed while the create is held, answered No: the window stays, busy and saying why;
// once the server answers, the receipt is shown and written, and the window closes.
TEST_F(MainWindowExitTest, ClosingWithAPaidCreatePendingWaitsForItsReceipt)
{
    TfrmMain* w = NewWindow();
    CreateAndCancelWhileTheServerHoldsIt();
    boxes.Clear();
    boxes.QueueAnswer(Seams::btnNo);
    CloseByTheWindowSystem();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkConfirmation);
    EXPECT_EQ(boxes.Shown()[0].Text, TfrmMain::PendingCreateQuestion());
    EXPECT_EQ(boxes.Shown()[0].Default, Seams::btnNo);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->IsWaitingToClose());
    EXPECT_TRUE(Find<QLabel>(w, "lblWaitToClose")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(w, "btnSelect")->isEnabled());
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("aniBusy"))->isVisible());

    QString code;
    QueueReceipt(&code);
    gate->Open();
    ASSERT_TRUE(WaitUntil([w] { return !w->isVisible(); }));
    EXPECT_EQ(TEventCreateReply::PendingCount(), 0);
    ASSERT_EQ(code.size(), 6);
    ASSERT_NE(server.Event(code), nullptr);
    QFile receipt(TdlgPaymentReceipt_EventCreate::ReceiptsFolder()
                  + TdlgPaymentReceipt_EventCreate::ReceiptBaseName(code, ZoltTime::NowLocal())
                  + QStringLiteral(".txt"));
    ASSERT_TRUE(receipt.open(QIODevice::ReadOnly)) << receipt.fileName().toStdString();
    EXPECT_TRUE(receipt.readAll().contains(TDO_Event::PrettifyID(code).toUtf8()));
    EXPECT_EQ(boxes.Shown().size(), 1);   // asked once
}

// Answered Yes: the instructor chose to leave now, and the window closes at once.
TEST_F(MainWindowExitTest, ClosingWithAPaidCreatePendingClosesOnYes)
{
    TfrmMain* w = NewWindow();
    CreateAndCancelWhileTheServerHoldsIt();
    boxes.Clear();
    boxes.QueueAnswer(Seams::btnYes);
    CloseByTheWindowSystem();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->IsWaitingToClose());
    // (The program's exit would cut the request off now; here the reply still comes.)
    QString code;
    QueueReceipt(&code);
    gate->Open();
    EXPECT_TRUE(WaitUntil([] { return TEventCreateReply::PendingCount() == 0; }));
}

// Without a create pending, closing asks nothing.
TEST_F(MainWindowExitTest, ClosingWithNothingPendingAsksNothing)
{
    TfrmMain* w = NewWindow();
    CloseByTheWindowSystem();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(boxes.Shown().isEmpty());
}
