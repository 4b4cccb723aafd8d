// What the event dialog tests share: the pinned clock, the fake event server with the card
// provider's routes, a configuration with a billing address and a coupon redeemer, a
// question file, the seams' test doubles, a complete stored event, handlers that pay by
// card or coupon and confirm the receipt, and small widget helpers.
#pragma once

#include "ui/event/Form_EventDialogBase.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Payment_Data.h"
#include "support/AgentRun.h"
#include "support/FakeEventServer.h"
#include "support/FormTestKit.h"
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace EventDialogKit {

// 2024-03-05 19:37:12 UTC = 14:37:12 in New York (EST).
inline const TDateTime kNowUtc = ZoltTime::EncodeDateTime(2024, 3, 5, 19, 37, 12);
// OPEN and CLOSE of the stored event: tomorrow 09:00 to 11:00 EST.
inline const TDateTime kOpenUtc = ZoltTime::EncodeDateTime(2024, 3, 6, 14, 0, 0);
inline const TDateTime kCloseUtc = ZoltTime::EncodeDateTime(2024, 3, 6, 16, 0, 0);
inline const TDateTime kMinute = 1.0 / 1440.0;

using FormTestKit::Click;
using FormTestKit::Find;
using FormTestKit::Type;

inline QString Issue(TdlgEventBase* d)
{
    return d->txtIssue->isHidden() ? QString() : d->txtIssue->text();
}

class TEventDialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FOldHome = qgetenv("HOME");
        FOldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", FTemp.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (FTemp.path() + QStringLiteral("/xdg")).toUtf8());
        ASSERT_TRUE(FServer.Start());
        FOldSettings = TInstallationSettings::Instance();
        TInstallationSettings s = FOldSettings;
        s.PaymentProviderBaseUrl = FServer.ProviderBaseUrl();
        TInstallationSettings::SetInstanceForTests(s);
        ZoltTime::SetClockForTests([] { return kNowUtc; });
        // Student PINs draw from 8999 values: pinned to 1000 + 1234. Every other draw (event
        // codes, IVs) keeps changing.
        auto state = std::make_shared<std::atomic<quint32>>(7u);
        Zolt::SetRandomForTests([state](quint32 bound) {
            if (bound == 8999)
                return 1234u;
            const quint32 n = state->fetch_add(1) * 2654435761u;
            return bound == 0 ? 0u : (n >> 8) % bound;
        });

        FConfig.SetServerBaseURL(FServer.BaseUrl());
        FormTestKit::SetTestCustomer(FConfig);
        TquilPayment_Data_BillingAddress* a = FConfig.BillingAddress();
        a->SetName(QStringLiteral("Ann Example"));
        a->SetAddress1(QStringLiteral("101 Main Street"));
        a->SetCity(QStringLiteral("Anytown"));
        a->SetState(QStringLiteral("NY"));
        a->SetZip(QStringLiteral("10019"));
        a->SetCountry(QStringLiteral("United States"));
        a->SetEMail(QStringLiteral("ann@example.com"));

        FPdf = FTemp.filePath(QStringLiteral("Final exam.pdf"));
        QFile f(FPdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n% question\n");
        f.close();
    }
    void TearDown() override
    {
        DestroyDialog();
        EXPECT_TRUE(WaitForAgentsFreed());
        EXPECT_TRUE(SpinUntil([] { return TEventCreateReply::PendingCount() == 0; }));
        FServer.SetReplyFilter(nullptr);
        Zolt::SetRandomForTests(nullptr);
        ZoltTime::SetClockForTests(nullptr);
        TInstallationSettings::SetInstanceForTests(FOldSettings);
        qputenv("HOME", FOldHome);
        qputenv("XDG_CONFIG_HOME", FOldXdg);
    }

    // A complete event with two students, stored on the server (for edit mode).
    std::unique_ptr<TDO_Event> StoredEvent(bool store = true)
    {
        auto e = std::make_unique<TDO_Event>();
        e->SetName(QStringLiteral("Contracts Midterm"));
        e->SetPassword(QStringLiteral("Old-Pass"));
        e->SetAccommPIN(QStringLiteral("Ab12"));
        e->Quorvel()->SetResourceFileNameAndData(FPdf);
        e->Quorvel()->SetAvailabilityStartUTC(kOpenUtc);
        e->Quorvel()->SetAvailabilityStopUTC(kCloseUtc);
        // As the program creates every event: with the default upload extensions.
        e->Quorvel()->UploadFileExtenstions() =
            TDO_Event::Default_AcceptUpload_FileExtensionList();
        for (const char* id : {"alice", "bob"}) {
            auto s = std::make_unique<TDO_Event_StudentEntry>();
            s->SetID(QString::fromLatin1(id));
            s->SetPassword(QStringLiteral("pw-") + QString::fromLatin1(id));
            e->Students()->AddEntry(std::move(s));
        }
        if (store)
            e->SetID(FServer.AddEvent(*e));
        else
            e->SetID(QStringLiteral("ABC123"));
        return e;
    }

    // Handlers for the payment dialogs, queued before OK is pressed.
    void QueueCardPayment()
    {
        FDialogs.Queue([](QDialog* m) { Click(m, "btnPayByCreditCard"); });
        FDialogs.Queue([](QDialog* c) {
            Type(c, "txtCardNumber", QStringLiteral("4242424242424242"));
            QComboBox* month = Find<QComboBox>(c, "lstCardExpMonth");
            month->setCurrentIndex(month->findText(QStringLiteral("12")));
            QComboBox* year = Find<QComboBox>(c, "lstCardExpYear");
            year->setCurrentIndex(year->findText(QStringLiteral("2027")));
            Type(c, "txtCardCVC", QStringLiteral("123"));
            Click(c, "btnOK");
            EXPECT_TRUE(SpinUntil([c] { return !c->isVisible(); }));
        });
    }
    void QueueCouponPayment()
    {
        FServer.AddCoupon(QStringLiteral("SPRING24CODE"), 1);
        FDialogs.Queue([](QDialog* m) { Click(m, "btnCouponCode"); });
        FDialogs.Queue([](QDialog* c) {
            Type(c, "txtCouponCode", QStringLiteral("spring24code"));
            Click(c, "btnOK");
            EXPECT_TRUE(SpinUntil([c] { return !c->isVisible(); }));
        });
    }
    void QueueReceipt()
    {
        FDialogs.Queue([](QDialog* r) {
            Find<QCheckBox>(r, "cbxOK")->setChecked(true);
            Click(r, "btnOK");
        });
    }

    // Every request that reached "/v1/event", deciphered.
    std::vector<std::unique_ptr<TDO_Event_Request>> EventRequests()
    {
        std::vector<std::unique_ptr<TDO_Event_Request>> out;
        for (const FakeRequest& rq : FServer.Http().Requests())
            if (rq.Path == "/v1/event")
                if (auto r = FServer.DecodeRequest<TDO_Event_Request>(rq))
                    out.push_back(std::move(r));
        return out;
    }
    int FeeRequests()
    {
        int n = 0;
        for (const FakeRequest& rq : FServer.Http().Requests())
            n += rq.Path.startsWith("/v1/customer/fetch_fee/") ? 1 : 0;
        return n;
    }

    // Holds the replies of "/v1/event" (or of the fee) until the gate opens.
    std::shared_ptr<FakeGate> HoldReplies(const QByteArray& path)
    {
        auto gate = std::make_shared<FakeGate>();
        FServer.SetReplyFilter([gate, path](const FakeRequest& rq, FakeResponse reply) {
            return rq.Path.startsWith(path) ? FakeResponse::HeldBy(gate, reply) : reply;
        });
        return gate;
    }

    QStringList ShownDialogs() const
    {
        QStringList out;
        for (const Seams::TShownDialog& d : FDialogs.Shown())
            out.append(d.ClassName);
        return out;
    }

    static QString TextReceipt(const QString& eventID)
    {
        QFile f(TdlgPaymentReceipt_EventCreate::ReceiptsFolder()
                + TdlgPaymentReceipt_EventCreate::ReceiptBaseName(eventID, ZoltTime::NowLocal())
                + QStringLiteral(".txt"));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir FTemp;
    QByteArray FOldHome, FOldXdg;
    FakeEventServer FServer;
    TInstallationSettings FOldSettings;
    TDO_ClientConfig FConfig;
    QString FPdf;
    Seams::TTestDialogs FDialogs;
    Seams::TTestMessageBoxes FBoxes;
    Seams::TTestFileDialogs FFiles;
    Seams::TTestClipboard FClipboard;
    // The test's dialog goes before the servers and seams.
    virtual void DestroyDialog() {}
};

// The fixture of the tests of one dialog class. RunDialog shows a new dialog once, with
// handler driving it, and gives what its Execute returned; the dialog is destroyed before
// the servers and seams.
template <class TDialog>
class TDialogFixture : public TEventDialogFixture {
protected:
    void DestroyDialog() override { FDialog.reset(); }

    template <class THandler, class... TArgs>
    bool RunDialog(THandler handler, TArgs... args)
    {
        FDialogs.Queue([&](QDialog* d) { handler(static_cast<TDialog*>(d)); });
        FDialog = std::make_unique<TDialog>();
        return FDialog->Execute(&FConfig, args...);
    }

    std::unique_ptr<TDialog> FDialog;
};

} // namespace EventDialogKit
