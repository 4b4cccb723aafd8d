// TRequestPayment: what the event request and the upload request share: which client asks
// for which customer, and how the fee is paid (a card token with its receipt e-mail, or a
// coupon transaction). It is no record of its own: a request writes these attributes and
// the transaction's element into its own element.
#pragma once

#include "model/Data_BaseXML.h"

#include <QString>
#include <memory>

class TDO_Coupon_Transaction;

class TRequestPayment {
public:
    QString CustomerID() const { return FCustomerID; }
    void SetCustomerID(const QString& v);             // trimmed
    QString ClientVersion() const { return FClientVersion; }
    void SetClientVersion(const QString& v);          // trimmed
    QString CardToken() const { return FCardToken; }
    void SetCardToken(const QString& v);              // trimmed
    QString ReceiptEmail() const { return FReceiptEmail; }
    void SetReceiptEmail(const QString& v);           // trimmed
    TDO_Coupon_Transaction* CouponTransaction() const { return FCouponTransaction.get(); }

protected:
    TRequestPayment();
    ~TRequestPayment();
    TRequestPayment(const TRequestPayment&) = delete;
    TRequestPayment& operator=(const TRequestPayment&) = delete;

    void ResetPayment();
    void DuplicatePayment(const TRequestPayment& source);
    // The attributes "customer_id", "client_version", "card_token" and "receipt_email" in
    // that order, and the transaction's element.
    void WritePayment(PXMLNode node) const;
    void ReadPayment(PXMLNode node);
    // The same for an element read where it lies; and the four attributes alone for a
    // document written straight, where the transaction's element follows the request's
    // other members.
    void ReadPayment(const TXmlElement& element);
    void WritePaymentAttributes(TXmlWriter& out) const;

private:
    QString FCustomerID;
    QString FClientVersion;
    QString FCardToken;
    QString FReceiptEmail;
    std::unique_ptr<TDO_Coupon_Transaction> FCouponTransaction;
};
