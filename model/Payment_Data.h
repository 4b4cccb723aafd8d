// The small records of the payment side: the payment-processor mode, the card holder's
// billing address, what a payment is for, and the record of a completed charge.
//
// All three records are plain records (not enveloped): they travel only as members of
// other records or inside the client configuration.
#pragma once

#include "foundation/Zolt_XML_DataObject_Base.h"

#include <QString>
#include <functional>
#include <memory>

class TquilPayment_Stripe_Data_CreateChargeResponse;

// None, the card provider's test mode or its live mode.
enum TquilPaymentProcessor : quint8 {
    ppNone = 0,
    ppStripeTest = 1,
    ppStripeLive = 2,
};

// "Stripe Test", "Stripe LIVE"; every other value "None".
QString TquilPaymentProcessor_ToString(TquilPaymentProcessor value);
// Compared without regard to (ASCII) case and without trimming; any text other than the
// two display strings of the provider's modes, "None" included, gives ppNone.
TquilPaymentProcessor TquilPaymentProcessor_FromString(const QString& text);

// The card holder's billing address and receipt e-mail (element "payment_billing_address").
// Every text is a child element; setters trim, reading and copying store texts as they come.
class TquilPayment_Data_BillingAddress : public TDOX_Base {
public:
    // The owner's change handler; called with the address as sender.
    using TNotifyEvent = std::function<void(TDOX_Base* sender)>;

    TquilPayment_Data_BillingAddress();
    explicit TquilPayment_Data_BillingAddress(const TquilPayment_Data_BillingAddress& source);
    // Stores the eight texts unchanged (no trimming).
    TquilPayment_Data_BillingAddress(const QString& name, const QString& address1,
                                     const QString& address2, const QString& city,
                                     const QString& state, const QString& zip,
                                     const QString& country, const QString& email);

    // A sample address for the card dialog's developer button.
    static std::unique_ptr<TquilPayment_Data_BillingAddress> CreateTest();

    void Initialize() override;                       // OnChanged stays assigned
    void Duplicate(const TDOX_Base* obj) override;    // OnChanged is not copied
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // Name, Address1, City, State and Zip present, and EMail too when includeEMail.
    bool IsValid_forClient_US(bool includeEMail) const;

    // Calls OnChanged with this address when a handler is assigned. No setter, load or copy
    // calls it: the owner of a change decides when to report it.
    void Trigger_OnChanged();

    QString Name() const { return FName; }
    void SetName(const QString& v);
    QString Address1() const { return FAddress1; }
    void SetAddress1(const QString& v);
    QString Address2() const { return FAddress2; }
    void SetAddress2(const QString& v);
    QString City() const { return FCity; }
    void SetCity(const QString& v);
    QString State() const { return FState; }
    void SetState(const QString& v);
    QString Zip() const { return FZip; }
    void SetZip(const QString& v);
    QString Country() const { return FCountry; }
    void SetCountry(const QString& v);
    QString EMail() const { return FEMail; }
    void SetEMail(const QString& v);
    const TNotifyEvent& OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent v) { FOnChanged = std::move(v); }

private:
    void ResetBillingAddress();

    QString FName;
    QString FAddress1;
    QString FAddress2;
    QString FCity;
    QString FState;
    QString FZip;
    QString FCountry;
    QString FEMail;
    TNotifyEvent FOnChanged;
};

// What a payment is for (element "payment_requirements"): processor mode, amount in cents
// and product description, all attributes. Properties are plain (no trimming).
class TquilPayment_Data_PaymentRequirements : public TDOX_Base {
public:
    TquilPayment_Data_PaymentRequirements();
    explicit TquilPayment_Data_PaymentRequirements(const TquilPayment_Data_PaymentRequirements& source);
    TquilPayment_Data_PaymentRequirements(TquilPaymentProcessor paymentProcessor,
                                          qint32 productAmount_inCents,
                                          const QString& productDescription);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // A processor other than ppNone, more than 0 cents and a description.
    bool IsValid() const;

    TquilPaymentProcessor PaymentProcessor() const { return FPaymentProcessor; }
    void SetPaymentProcessor(TquilPaymentProcessor v) { FPaymentProcessor = v; }
    qint32 ProductAmount_inCents() const { return FProductAmount_inCents; }
    void SetProductAmount_inCents(qint32 v) { FProductAmount_inCents = v; }
    QString ProductDescription() const { return FProductDescription; }
    void SetProductDescription(const QString& v) { FProductDescription = v; }

private:
    void ResetPaymentRequirements();

    TquilPaymentProcessor FPaymentProcessor = ppNone;
    qint32 FProductAmount_inCents = 0;
    QString FProductDescription;
};

// The record of a completed payment, filled in by the event server and read by the client.
//
// Element name: "payment_charge_succssful" (sic) from the parameterless constructor, which
// is what events and uploaded files use for their member and what the event server reads
// and writes; "payment_charge_successful" from every other constructor. Duplicate keeps the
// name given at construction.
//
// "created_utc" holds the local clock's time when the client stamps it (no conversion).
class TquilPayment_Data_ChargeSuccessful : public TDOX_Base {
public:
    static constexpr const char* kNodeName_Member = "payment_charge_succssful";
    static constexpr const char* kNodeName_Other = "payment_charge_successful";

    TquilPayment_Data_ChargeSuccessful();
    explicit TquilPayment_Data_ChargeSuccessful(const TquilPayment_Data_ChargeSuccessful& source);
    // Built from the card provider's charge reply (see Duplicate).
    explicit TquilPayment_Data_ChargeSuccessful(const TquilPayment_Stripe_Data_CreateChargeResponse& reply);
    TquilPayment_Data_ChargeSuccessful(TDateTime createdUTC, const QString& id, qint32 amount,
                                       const QString& receiptUrl);
    // Stamped with the local clock's current time.
    TquilPayment_Data_ChargeSuccessful(const QString& id, qint32 amount, const QString& receiptUrl);

    void Initialize() override;
    // From a charge record: its four fields. From the provider's charge reply: the local
    // clock's time, "Stripe ID: " + the reply's ID, its amount and receipt URL. From anything
    // else: the defaults.
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;
    void ReadFromElement(const TXmlElement& element) override;
    void ReadNewFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;

    TDateTime CreatedUTC() const { return FCreatedUTC; }
    void SetCreatedUTC(TDateTime v) { FCreatedUTC = v; }
    QString ID() const { return FID; }
    void SetID(const QString& v) { FID = v; }
    qint32 Amount() const { return FAmount; }
    void SetAmount(qint32 v) { FAmount = v; }
    QString ReceiptUrl() const { return FReceiptUrl; }
    void SetReceiptUrl(const QString& v) { FReceiptUrl = v; }

private:
    explicit TquilPayment_Data_ChargeSuccessful(const char* nodeName);
    void ResetChargeSuccessful();
    // One description of the element for trees and for elements read where they lie.
    template <class W>
    void WriteFields(W& out) const;
    template <class N>
    void ReadFields(const N& node);

    TDateTime FCreatedUTC = 0;
    QString FID;
    qint32 FAmount = 0;
    QString FReceiptUrl;
};
