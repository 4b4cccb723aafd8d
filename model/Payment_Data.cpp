/*
 * Holds the payment records and turns them into XML and back: the processor texts, a billing
 * address stored as child elements, and the payment requirements and the successful charge stored
 * as attributes. The records share one pattern: a private reset fills the defaults for both the
 * constructor and Initialize, Duplicate copies from a matching source, and reading passes the
 * current field values as defaults. The base class step therefore has to run first in each of
 * these methods. The charge record can also be written and read without a node tree, through field
 * templates shared by both forms.
 */
#include "model/Payment_Data.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Payment_Stripe_Data.h"

#include <typeinfo>

namespace {

const char* const kProcessorNone = "None";
const char* const kProcessorStripeTest = "Stripe Test";
const char* const kProcessorStripeLive = "Stripe LIVE";

} // namespace

// ---------------------------------------------------------------------------------------
// Processor texts

QString TquilPaymentProcessor_ToString(TquilPaymentProcessor value)
{
    // A value outside the two Stripe cases is written as "None", which
    // TquilPaymentProcessor_FromString reads back as ppNone.
    switch (value) {
    case ppStripeTest: return QString::fromLatin1(kProcessorStripeTest);
    case ppStripeLive: return QString::fromLatin1(kProcessorStripeLive);
    default: return QString::fromLatin1(kProcessorNone);
    }
}

// Matches the whole text without regard to ASCII case, so "stripe live" and "Stripe LIVE" both
// give ppStripeLive. An empty text, "None" or an unknown text ends as ppNone, so the caller gets
// no separate sign of a failed conversion.
TquilPaymentProcessor TquilPaymentProcessor_FromString(const QString& text)
{
    const QString upper = Zolt::UpperAscii(text);
    // The constants are in mixed case, so they must be raised to upper case as well; comparing the
    // raised input with "Stripe Test" itself would never match.
    if (upper == Zolt::UpperAscii(QString::fromLatin1(kProcessorStripeTest)))
        return ppStripeTest;
    if (upper == Zolt::UpperAscii(QString::fromLatin1(kProcessorStripeLive)))
        return ppStripeLive;
    return ppNone;
}

// ---------------------------------------------------------------------------------------
// TquilPayment_Data_BillingAddress

TquilPayment_Data_BillingAddress::TquilPayment_Data_BillingAddress()
    : TDOX_Base(QStringLiteral("payment_billing_address"))
{
    ResetBillingAddress();
}

// Delegates to the default constructor first, so the node name and empty fields are in place
// before Duplicate runs.
TquilPayment_Data_BillingAddress::TquilPayment_Data_BillingAddress(const TquilPayment_Data_BillingAddress& source)
    : TquilPayment_Data_BillingAddress()
{
    Duplicate(&source);
}

// Stores the texts exactly as passed; unlike the setters, it does not trim them.
TquilPayment_Data_BillingAddress::TquilPayment_Data_BillingAddress(
    const QString& name, const QString& address1, const QString& address2, const QString& city,
    const QString& state, const QString& zip, const QString& country, const QString& email)
    : TquilPayment_Data_BillingAddress()
{
    FName = name;
    FAddress1 = address1;
    FAddress2 = address2;
    FCity = city;
    FState = state;
    FZip = zip;
    FCountry = country;
    FEMail = email;
}

// Leaves the second address line and the country empty. The result still passes
// IsValid_forClient_US with or without the email check, because neither field is required there.
std::unique_ptr<TquilPayment_Data_BillingAddress> TquilPayment_Data_BillingAddress::CreateTest()
{
    return std::make_unique<TquilPayment_Data_BillingAddress>(
        QStringLiteral("Jordan Q. Sample"), QStringLiteral("101 Main Street"), QString(),
        QStringLiteral("Anytown"), QStringLiteral("NY"), QStringLiteral("10019"), QString(),
        QStringLiteral("jordan.sample@example.com"));
}

// Kept apart from Initialize so that the constructor can set the defaults without running the base
// class's Initialize a second time.
void TquilPayment_Data_BillingAddress::ResetBillingAddress()
{
    FName.clear();
    FAddress1.clear();
    FAddress2.clear();
    FCity.clear();
    FState.clear();
    FZip.clear();
    FCountry.clear();
    FEMail.clear();
}

void TquilPayment_Data_BillingAddress::Initialize()
{
    TDOX_Base::Initialize();
    ResetBillingAddress();
}

// Copies the eight texts only when the source is a billing address or derived from one; for a null
// pointer or another type the cast gives null and the assignments are skipped. FOnChanged is not
// copied here, so a handler stays with the object it was set on.
void TquilPayment_Data_BillingAddress::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Data_BillingAddress*>(obj)) {
        FName = src->FName;
        FAddress1 = src->FAddress1;
        FAddress2 = src->FAddress2;
        FCity = src->FCity;
        FState = src->FState;
        FZip = src->FZip;
        FCountry = src->FCountry;
        FEMail = src->FEMail;
    }
    RestoreNodeName();
}

void TquilPayment_Data_BillingAddress::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    ChildNode_Write_AsString(node, QStringLiteral("name"), FName);
    ChildNode_Write_AsString(node, QStringLiteral("address1"), FAddress1);
    ChildNode_Write_AsString(node, QStringLiteral("address2"), FAddress2);
    ChildNode_Write_AsString(node, QStringLiteral("city"), FCity);
    ChildNode_Write_AsString(node, QStringLiteral("state"), FState);
    ChildNode_Write_AsString(node, QStringLiteral("zip"), FZip);
    ChildNode_Write_AsString(node, QStringLiteral("country"), FCountry);
    ChildNode_Write_AsString(node, QStringLiteral("email"), FEMail);
}

// The base call comes first because it resets the record; run later, it would wipe the values just
// read. Each field is then its own default, so a missing element leaves the reset value. Texts are
// stored as read, without the setters' trimming.
void TquilPayment_Data_BillingAddress::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    FName = ChildNode_Read_AsString(node, QStringLiteral("name"), FName);
    FAddress1 = ChildNode_Read_AsString(node, QStringLiteral("address1"), FAddress1);
    FAddress2 = ChildNode_Read_AsString(node, QStringLiteral("address2"), FAddress2);
    FCity = ChildNode_Read_AsString(node, QStringLiteral("city"), FCity);
    FState = ChildNode_Read_AsString(node, QStringLiteral("state"), FState);
    FZip = ChildNode_Read_AsString(node, QStringLiteral("zip"), FZip);
    FCountry = ChildNode_Read_AsString(node, QStringLiteral("country"), FCountry);
    FEMail = ChildNode_Read_AsString(node, QStringLiteral("email"), FEMail);
}

// The second address line and the country may be empty. The test is for empty texts only: a name
// of blanks fails when it came through SetName, which trims it to nothing, but passes when it came
// through the constructor or from XML.
bool TquilPayment_Data_BillingAddress::IsValid_forClient_US(bool includeEMail) const
{
    if (FName.isEmpty() || FAddress1.isEmpty() || FCity.isEmpty() || FState.isEmpty()
        || FZip.isEmpty())
        return false;
    return !includeEMail || !FEMail.isEmpty();
}

// The setters below do not call this, so code that changes fields has to call it itself, which
// allows one notification after several changes. Without a handler it does nothing.
void TquilPayment_Data_BillingAddress::Trigger_OnChanged()
{
    if (FOnChanged)
        FOnChanged(this);
}

// The setters trim before storing, so input of blanks alone becomes empty and counts as missing in
// IsValid_forClient_US.
void TquilPayment_Data_BillingAddress::SetName(const QString& v) { FName = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetAddress1(const QString& v) { FAddress1 = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetAddress2(const QString& v) { FAddress2 = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetCity(const QString& v) { FCity = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetState(const QString& v) { FState = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetZip(const QString& v) { FZip = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetCountry(const QString& v) { FCountry = Zolt::Trim(v); }
void TquilPayment_Data_BillingAddress::SetEMail(const QString& v) { FEMail = Zolt::Trim(v); }

// ---------------------------------------------------------------------------------------
// TquilPayment_Data_PaymentRequirements

TquilPayment_Data_PaymentRequirements::TquilPayment_Data_PaymentRequirements()
    : TDOX_Base(QStringLiteral("payment_requirements"))
{
    ResetPaymentRequirements();
}

TquilPayment_Data_PaymentRequirements::TquilPayment_Data_PaymentRequirements(
    const TquilPayment_Data_PaymentRequirements& source)
    : TquilPayment_Data_PaymentRequirements()
{
    Duplicate(&source);
}

TquilPayment_Data_PaymentRequirements::TquilPayment_Data_PaymentRequirements(
    TquilPaymentProcessor paymentProcessor, qint32 productAmount_inCents,
    const QString& productDescription)
    : TquilPayment_Data_PaymentRequirements()
{
    FPaymentProcessor = paymentProcessor;
    FProductAmount_inCents = productAmount_inCents;
    FProductDescription = productDescription;
}

void TquilPayment_Data_PaymentRequirements::ResetPaymentRequirements()
{
    FPaymentProcessor = ppNone;
    FProductAmount_inCents = 0;
    FProductDescription.clear();
}

void TquilPayment_Data_PaymentRequirements::Initialize()
{
    TDOX_Base::Initialize();
    ResetPaymentRequirements();
}

// A source of another type contributes none of these three fields, yet the node name step at the
// end still runs.
void TquilPayment_Data_PaymentRequirements::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Data_PaymentRequirements*>(obj)) {
        FPaymentProcessor = src->FPaymentProcessor;
        FProductAmount_inCents = src->FProductAmount_inCents;
        FProductDescription = src->FProductDescription;
    }
    RestoreNodeName();
}

void TquilPayment_Data_PaymentRequirements::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    // The processor is stored as its display text, not as the enum's number, so reordering the
    // enum does not change the meaning of existing XML, while changing a text does.
    Attribute_Write_AsString(node, QStringLiteral("payment_processor"),
                             TquilPaymentProcessor_ToString(FPaymentProcessor));
    Attribute_Write_AsInteger(node, QStringLiteral("product_amount_in_cents"), FProductAmount_inCents);
    Attribute_Write_AsString(node, QStringLiteral("product_description"), FProductDescription);
}

void TquilPayment_Data_PaymentRequirements::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    // The default takes a round trip through text: without the attribute, the current value
    // becomes its display text and converts back to itself. An attribute that is present but
    // unknown gives ppNone instead of keeping the current value.
    FPaymentProcessor = TquilPaymentProcessor_FromString(Attribute_Read_AsString(
        node, QStringLiteral("payment_processor"), TquilPaymentProcessor_ToString(FPaymentProcessor)));
    FProductAmount_inCents = Attribute_Read_AsInteger(node, QStringLiteral("product_amount_in_cents"),
                                                      FProductAmount_inCents);
    FProductDescription = Attribute_Read_AsString(node, QStringLiteral("product_description"),
                                                  FProductDescription);
}

// A newly constructed record is not valid, since it has ppNone, amount 0 and no description. An
// amount of 1 cent is enough; zero and negative amounts fail.
bool TquilPayment_Data_PaymentRequirements::IsValid() const
{
    return FPaymentProcessor != ppNone && FProductAmount_inCents > 0 && !FProductDescription.isEmpty();
}

// ---------------------------------------------------------------------------------------
// TquilPayment_Data_ChargeSuccessful

namespace {
// The element names as shared texts: a charge is made with every upload of a list read.
QString ChargeNodeName(const char* nodeName)
{
    static const QString member = QStringLiteral("payment_charge_succssful");
    static const QString other = QStringLiteral("payment_charge_successful");
    // Compares addresses, not characters: only the class's own two constants reach the shared
    // strings, and any other pointer gets a new string made from its text. The two shared texts
    // are different element names, so their spelling is part of the XML format.
    if (nodeName == TquilPayment_Data_ChargeSuccessful::kNodeName_Member)
        return member;
    return nodeName == TquilPayment_Data_ChargeSuccessful::kNodeName_Other ? other : QString::fromLatin1(nodeName);
}
} // namespace

TquilPayment_Data_ChargeSuccessful::TquilPayment_Data_ChargeSuccessful(const char* nodeName)
    : TDOX_Base(ChargeNodeName(nodeName))
{
    ResetChargeSuccessful();
}

// The default constructor takes the member element name, while the copying and value constructors
// below start from the other one. Which constructor is used therefore decides the initial element
// name.
TquilPayment_Data_ChargeSuccessful::TquilPayment_Data_ChargeSuccessful()
    : TquilPayment_Data_ChargeSuccessful(kNodeName_Member)
{
}

TquilPayment_Data_ChargeSuccessful::TquilPayment_Data_ChargeSuccessful(
    const TquilPayment_Data_ChargeSuccessful& source)
    : TquilPayment_Data_ChargeSuccessful(kNodeName_Other)
{
    Duplicate(&source);
}

// The reply is no charge record, so Duplicate takes its second branch, which converts the reply's
// fields and stamps the time.
TquilPayment_Data_ChargeSuccessful::TquilPayment_Data_ChargeSuccessful(
    const TquilPayment_Stripe_Data_CreateChargeResponse& reply)
    : TquilPayment_Data_ChargeSuccessful(kNodeName_Other)
{
    Duplicate(&reply);
}

TquilPayment_Data_ChargeSuccessful::TquilPayment_Data_ChargeSuccessful(
    TDateTime createdUTC, const QString& id, qint32 amount, const QString& receiptUrl)
    : TquilPayment_Data_ChargeSuccessful(kNodeName_Other)
{
    FCreatedUTC = createdUTC;
    FID = id;
    FAmount = amount;
    FReceiptUrl = receiptUrl;
}

TquilPayment_Data_ChargeSuccessful::TquilPayment_Data_ChargeSuccessful(
    const QString& id, qint32 amount, const QString& receiptUrl)
    : TquilPayment_Data_ChargeSuccessful(ZoltTime::NowLocal(), id, amount, receiptUrl)
{
}

void TquilPayment_Data_ChargeSuccessful::ResetChargeSuccessful()
{
    FCreatedUTC = 0;
    FID.clear();
    FAmount = 0;
    FReceiptUrl.clear();
}

void TquilPayment_Data_ChargeSuccessful::Initialize()
{
    TDOX_Base::Initialize();
    ResetChargeSuccessful();
}

// Accepts two kinds of source: another charge is copied field by field, including its time, while
// a Stripe reply is converted and gets the current time. Other types set none of the four fields
// here.
void TquilPayment_Data_ChargeSuccessful::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Data_ChargeSuccessful*>(obj)) {
        FCreatedUTC = src->FCreatedUTC;
        FID = src->FID;
        FAmount = src->FAmount;
        FReceiptUrl = src->FReceiptUrl;
    } else if (const auto* reply = dynamic_cast<const TquilPayment_Stripe_Data_CreateChargeResponse*>(obj)) {
        // The client stamps the local clock's time (the event server expects it so).
        FCreatedUTC = ZoltTime::NowLocal();
        // The prefix is added only when converting a reply: an ID "abc" is stored as "Stripe ID:
        // abc". Copying that charge later takes the text unchanged, so the prefix does not build
        // up.
        FID = QStringLiteral("Stripe ID: ") + reply->ID();
        FAmount = reply->Amount();
        FReceiptUrl = reply->ReceiptUrl();
    }
    RestoreNodeName();
}

// Serves both the tree writer and the direct writer, so the two outputs keep the same attribute
// names and order. A new field belongs here and in ReadFields, and also in the reset and
// Duplicate.
template <class W>
void TquilPayment_Data_ChargeSuccessful::WriteFields(W& out) const
{
    out.Attribute_AsDateTime("created_utc", FCreatedUTC);
    out.Attribute("id", FID);
    out.Attribute_AsInteger("amount", FAmount);
    out.Attribute("receipt_url", FReceiptUrl);
}

// Reads from a tree node or a parsed element alike. A missing attribute keeps the field's current
// value, so the caller must have reset the record or just created it.
template <class N>
void TquilPayment_Data_ChargeSuccessful::ReadFields(const N& node)
{
    const auto a = AttributesOf(node);
    FCreatedUTC = a.DateTime("created_utc", FCreatedUTC);
    FID = a.String("id", FID);
    FAmount = a.Integer("amount", FAmount);
    FReceiptUrl = a.String("receipt_url", FReceiptUrl);
}

void TquilPayment_Data_ChargeSuccessful::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteFields(out);
}

// Writes the element directly, without building a node tree first.
void TquilPayment_Data_ChargeSuccessful::WriteToXml(TXmlWriter& out) const
{
    // A class derived from this one writes what its own WriteToNode writes.
    if (typeid(*this) != typeid(TquilPayment_Data_ChargeSuccessful)) {
        TDOX_Base::WriteToXml(out);
        return;
    }
    // The attributes belong to the element opened here, so WriteFields has to run between Open and
    // Close.
    out.Open(TXmlName(FNodeName));
    WriteFields(out);
    out.Close();
}

void TquilPayment_Data_ChargeSuccessful::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    ReadFields(node);
}

void TquilPayment_Data_ChargeSuccessful::ReadFromElement(const TXmlElement& element)
{
    // Tests for the exact type, which a dynamic_cast would not do, as it also accepts derived
    // classes. A derived record goes through the base class, because reading only these four
    // fields would miss its own.
    if (typeid(*this) != typeid(TquilPayment_Data_ChargeSuccessful)) {
        TDOX_Base::ReadFromElement(element);
        return;
    }
    TDOX_Base::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    ReadFields(element);
}

// Skips the reset and is meant for a record that still holds its defaults. On a used record with
// amount 500, an element without "amount" would leave 500 here, whereas ReadFromElement resets it
// to 0 first.
void TquilPayment_Data_ChargeSuccessful::ReadNewFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TquilPayment_Data_ChargeSuccessful)) {
        ReadFromElement(element);
        return;
    }
    ReadFields(element);
}
