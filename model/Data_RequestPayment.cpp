/*
 * Keeps, copies and exchanges the client, customer and payment data of a request. Each object owns
 * one coupon transaction from construction to destruction, and the copy, reset and read methods
 * work on its contents without replacing it. Writing exists for a tree node and for a straight
 * writer, reading for a node and for an element; all four use the same attribute names, so a
 * change to one must be made in the others.
 */
#include "model/Data_RequestPayment.h"

#include "model/Data_CouponCode.h"

TRequestPayment::TRequestPayment() : FCouponTransaction(std::make_unique<TDO_Coupon_Transaction>()) {}

// Defined here because the header only forward-declares the transaction's class, and unique_ptr
// needs the complete type to delete it.
TRequestPayment::~TRequestPayment() = default;

void TRequestPayment::ResetPayment()
{
    FCustomerID.clear();
    FClientVersion.clear();
    FCardToken.clear();
    FReceiptEmail.clear();
    // Resets the transaction in place, so pointers handed out by CouponTransaction() stay valid.
    FCouponTransaction->Initialize();
}

void TRequestPayment::DuplicatePayment(const TRequestPayment& source)
{
    FCustomerID = source.FCustomerID;
    FClientVersion = source.FClientVersion;
    FCardToken = source.FCardToken;
    FReceiptEmail = source.FReceiptEmail;
    FCouponTransaction->Duplicate(source.FCouponTransaction.get());
}

void TRequestPayment::WritePayment(PXMLNode node) const
{
    TDOX_Base::Attribute_Write_AsString(node, "customer_id", FCustomerID);
    TDOX_Base::Attribute_Write_AsString(node, "client_version", FClientVersion);
    TDOX_Base::Attribute_Write_AsString(node, "card_token", FCardToken);
    TDOX_Base::Attribute_Write_AsString(node, "receipt_email", FReceiptEmail);
    TDOX_Base::ChildNode_AddAndWrite(node, FCouponTransaction.get());
}

void TRequestPayment::ReadPayment(PXMLNode node)
{
    FCustomerID = TDOX_Base::Attribute_Read_AsString(node, "customer_id", FCustomerID);
    FClientVersion = TDOX_Base::Attribute_Read_AsString(node, "client_version", FClientVersion);
    FCardToken = TDOX_Base::Attribute_Read_AsString(node, "card_token", FCardToken);
    FReceiptEmail = TDOX_Base::Attribute_Read_AsString(node, "receipt_email", FReceiptEmail);
    TDOX_Base::ChildNode_FindAndRead(node, FCouponTransaction.get());
}

// Leaves the transaction to the caller, who must add its element once no more attributes follow.
void TRequestPayment::WritePaymentAttributes(TXmlWriter& out) const
{
    out.Attribute("customer_id", FCustomerID);
    out.Attribute("client_version", FClientVersion);
    out.Attribute("card_token", FCardToken);
    out.Attribute("receipt_email", FReceiptEmail);
}

void TRequestPayment::ReadPayment(const TXmlElement& element)
{
    const TXmlElementAttributes a(element);
    FCustomerID = a.String("customer_id", FCustomerID);
    FClientVersion = a.String("client_version", FClientVersion);
    FCardToken = a.String("card_token", FCardToken);
    FReceiptEmail = a.String("receipt_email", FReceiptEmail);
    TDOX_Base::ChildNode_FindAndRead(element, FCouponTransaction.get());
}

void TRequestPayment::SetCustomerID(const QString& v) { FCustomerID = Zolt::Trim(v); }
void TRequestPayment::SetClientVersion(const QString& v) { FClientVersion = Zolt::Trim(v); }
void TRequestPayment::SetCardToken(const QString& v) { FCardToken = Zolt::Trim(v); }
void TRequestPayment::SetReceiptEmail(const QString& v) { FReceiptEmail = Zolt::Trim(v); }
