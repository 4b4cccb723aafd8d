// The records that carry data to and from the card provider's web interface: the card
// information as the card dialog collects it, and the provider's JSON replies (card token,
// charge, error object).
//
// Card data lives only in memory. The card information has an XML form, but it is never
// written to a file: its file saves refuse, and nothing logs its number or code.
#pragma once

#include "foundation/Zolt_XML_DataObject_Base.h"

#include <QJsonObject>
#include <QString>
#include <memory>

// The provider's error object (element "stripe_error_response").
class TquilPayment_Stripe_Data_ErrorResponse : public TDOX_Base {
public:
    TquilPayment_Stripe_Data_ErrorResponse();
    explicit TquilPayment_Stripe_Data_ErrorResponse(const TquilPayment_Stripe_Data_ErrorResponse& source);
    // Reads the "error" object of a reply (see ReadFromJSONObject); a malformed one is
    // swallowed here and leaves the fields empty.
    explicit TquilPayment_Stripe_Data_ErrorResponse(const QJsonObject& data);

    // nullptr when data is nullptr or holds no "error" member. Throws EZoltError when the
    // "error" member is not an object.
    static std::unique_ptr<TquilPayment_Stripe_Data_ErrorResponse> CreateFromJSON(const QJsonObject* data);

    // Resets, then reads "code", "doc_url", "message", "param" and "type" of the reply's
    // "error" object; each one absent or not text stays empty. False when there is no
    // "error" member; throws EZoltError when it is not an object.
    bool ReadFromJSONObject(const QJsonObject& data);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    QString Code() const { return FCode; }
    QString DocUrl() const { return FDocUrl; }
    QString AMessage() const { return FMessage; }
    QString Param() const { return FParam; }
    QString AType() const { return FType; }

private:
    void ResetErrorResponse();

    QString FCode;
    QString FDocUrl;
    QString FMessage;
    QString FParam;
    QString FType;
};

// The base of the provider's replies: the raw JSON text, its parsed object and the
// provider's error object. Setting RawJSON resets the record and parses the text; no bad
// text raises: it only leaves fields empty.
class TquilPayment_Stripe_Data_BaseResponse : public TDOX_Base {
public:
    ~TquilPayment_Stripe_Data_BaseResponse() override;

    // Resets the base fields, then ClearResponseValues of the actual class.
    void Initialize() override;
    // From a reply of the same class: RawJSON (parsed again, so JObj and Error are this
    // record's own); the derived classes then copy their fields.
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;   // child element "json"
    void ReadFromNode(PXMLNode node) override;        // "json" is parsed again

    QString RawJSON() const { return FRawJSON; }
    // Initialize, store the text, parse it as UTF-8 JSON; when it is an object, JObj is it,
    // Error is its "error" object (if readable), and ReadFromJSON fills the reply's fields.
    void SetRawJSON(const QString& json);
    const QJsonObject* JObj() const { return FJObj.get(); }                    // nullptr: none
    const TquilPayment_Stripe_Data_ErrorResponse* Error() const { return FError.get(); }

    // Empties the reply's own fields.
    virtual void ClearResponseValues() = 0;
    // Reads the reply's own fields from JObj; false when they could not all be read.
    virtual bool ReadFromJSON() = 0;

protected:
    explicit TquilPayment_Stripe_Data_BaseResponse(const QString& nodeName);

private:
    void ResetBaseResponse();

    QString FRawJSON;
    std::unique_ptr<QJsonObject> FJObj;
    std::unique_ptr<TquilPayment_Stripe_Data_ErrorResponse> FError;
};

// The reply to a card-token request (element "stripe_response_create_card").
class TquilPayment_Stripe_Data_CreateCardResponse : public TquilPayment_Stripe_Data_BaseResponse {
public:
    TquilPayment_Stripe_Data_CreateCardResponse();
    explicit TquilPayment_Stripe_Data_CreateCardResponse(const TquilPayment_Stripe_Data_CreateCardResponse& source);
    // Create, then RawJSON := json.
    static std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse> CreateFromJSON(const QString& json);

    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;   // "json", then "token"
    void ReadFromNode(PXMLNode node) override;        // a "token" element overrides the JSON's

    void ClearResponseValues() override;
    // Token := the reply's "id" text, when there is a reply object and no error object.
    bool ReadFromJSON() override;

    QString Token() const { return FToken; }

private:
    QString FToken;
};

// The reply to a charge request (element "stripe_charge_response").
class TquilPayment_Stripe_Data_CreateChargeResponse : public TquilPayment_Stripe_Data_BaseResponse {
public:
    TquilPayment_Stripe_Data_CreateChargeResponse();
    explicit TquilPayment_Stripe_Data_CreateChargeResponse(const TquilPayment_Stripe_Data_CreateChargeResponse& source);
    static std::unique_ptr<TquilPayment_Stripe_Data_CreateChargeResponse> CreateFromJSON(const QString& json);

    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    void ClearResponseValues() override;
    // Reads "id", "amount", "paid", "status", "payment_method", "receipt_email",
    // "receipt_url", "failure_message" in that order; the first one absent or of another
    // kind ends the reading (false), the ones before it keep their values. A JSON null
    // reads as empty text.
    bool ReadFromJSON() override;

    QString ID() const { return FID; }
    qint32 Amount() const { return FAmount; }
    bool Paid() const { return FPaid; }
    QString Status() const { return FStatus; }
    QString PaymentMethod() const { return FPaymentMethod; }
    QString ReceiptEmail() const { return FReceiptEmail; }
    QString ReceiptUrl() const { return FReceiptUrl; }
    QString FailureMsg() const { return FFailureMsg; }

private:
    QString FID;
    qint32 FAmount = 0;
    bool FPaid = false;
    QString FStatus;
    QString FPaymentMethod;
    QString FReceiptEmail;
    QString FReceiptUrl;
    QString FFailureMsg;
};

// The card as the card dialog collects it (element "stripe_card_information"). The setters
// store normal forms:
//   Number   trimmed, every "-", "." and "_" removed (inner blanks stay);
//   ExpMonth "01".."12", else empty;
//   ExpYear  "2020".."2050", else empty;
//   CVC      0..9999 zero-padded to the length of the text handed in, else empty.
class TquilPayment_Stripe_Data_CardInformation : public TDOX_Base {
public:
    TquilPayment_Stripe_Data_CardInformation();
    explicit TquilPayment_Stripe_Data_CardInformation(const TquilPayment_Stripe_Data_CardInformation& source);
    // The four values through their setters.
    TquilPayment_Stripe_Data_CardInformation(const QString& number, const QString& expMonth,
                                             const QString& expYear, const QString& cvc);
    ~TquilPayment_Stripe_Data_CardInformation() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;    // copies the four texts as they are
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;        // through the setters

    // Card data is never written to a file: always false, nothing is written.
    bool SaveTo_File(const QString& fqFilename, const QString& documentName = QString()) const override;
    // Refuses (false) a file stream; writes into memory streams as any record does.
    bool SaveTo_Stream(TStream* s, const QString& documentName = QString()) const override;

    // All four fields non-empty.
    bool IsValid() const;

    QString Number() const { return FNumber; }
    void SetNumber(const QString& v);
    QString ExpMonth() const { return FExpMonth; }
    void SetExpMonth(const QString& v);
    QString ExpYear() const { return FExpYear; }
    void SetExpYear(const QString& v);
    QString CVC() const { return FCVC; }
    void SetCVC(const QString& v);

    // The card provider's published test cards; expiry month "12", an expiry year a few
    // years after the local clock's (at most 2050), code "111" ("1111" for the two
    // American Express cards).
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_Visa();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_VisaDebit();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_MC();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_MC_2Series();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_MC_Debit();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_MC_Prepaid();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_AmEx1();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_AmEx2();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_Discover1();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_Discover2();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_DinersClub1();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_DinersClub2();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_JCB();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> CreateTest_OK_UnionPay();

    // The expiry year the test cards carry: the local clock's year + 5, at most 2050.
    static QString TestExpiryYear();

private:
    void ResetCardInformation();
    static std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> MakeTest(const char* number,
                                                                             const char* cvc);

    QString FNumber;
    QString FExpMonth;
    QString FExpYear;
    QString FCVC;
};
