#include "model/Payment_Stripe_Data.h"

#include "foundation/Zolt_DateTime.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

// A member read as text: a JSON string, or null as the empty text. False for anything else
// (absent, number, Boolean, array, object).
bool JsonText(const QJsonObject& obj, const char* name, QString& out)
{
    const QJsonValue v = obj.value(QLatin1String(name));
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isNull()) {
        out.clear();
        return true;
    }
    return false;
}

// A member read as a 32-bit integer: a JSON number without a fraction inside the range.
bool JsonInt32(const QJsonObject& obj, const char* name, qint32& out)
{
    const QJsonValue v = obj.value(QLatin1String(name));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return false;
    out = static_cast<qint32>(d);
    return true;
}

bool JsonBool(const QJsonObject& obj, const char* name, bool& out)
{
    const QJsonValue v = obj.value(QLatin1String(name));
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

// Decimal integer of a trimmed text; fallback when it is not one.
int ToIntDef(const QString& trimmed, int fallback)
{
    bool ok = false;
    const int v = trimmed.toInt(&ok, 10);
    return ok ? v : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TquilPayment_Stripe_Data_ErrorResponse

TquilPayment_Stripe_Data_ErrorResponse::TquilPayment_Stripe_Data_ErrorResponse()
    : TDOX_Base(QStringLiteral("stripe_error_response"))
{
    ResetErrorResponse();
}

TquilPayment_Stripe_Data_ErrorResponse::TquilPayment_Stripe_Data_ErrorResponse(
    const TquilPayment_Stripe_Data_ErrorResponse& source)
    : TquilPayment_Stripe_Data_ErrorResponse()
{
    Duplicate(&source);
}

TquilPayment_Stripe_Data_ErrorResponse::TquilPayment_Stripe_Data_ErrorResponse(const QJsonObject& data)
    : TquilPayment_Stripe_Data_ErrorResponse()
{
    try {
        ReadFromJSONObject(data);
    } catch (const EZoltError&) {
        Initialize();
    }
}

std::unique_ptr<TquilPayment_Stripe_Data_ErrorResponse>
TquilPayment_Stripe_Data_ErrorResponse::CreateFromJSON(const QJsonObject* data)
{
    if (!data)
        return nullptr;
    auto result = std::make_unique<TquilPayment_Stripe_Data_ErrorResponse>();
    if (!result->ReadFromJSONObject(*data))
        return nullptr;
    return result;
}

bool TquilPayment_Stripe_Data_ErrorResponse::ReadFromJSONObject(const QJsonObject& data)
{
    Initialize();
    if (!data.contains(QLatin1String("error")))
        return false;
    const QJsonValue errorValue = data.value(QLatin1String("error"));
    if (!errorValue.isObject())
        throw EZoltError(QStringLiteral("The reply's error member is not an object"));
    const QJsonObject error = errorValue.toObject();
    // Each member on its own: one that is missing or not text leaves only its field empty.
    JsonText(error, "code", FCode);
    JsonText(error, "doc_url", FDocUrl);
    JsonText(error, "message", FMessage);
    JsonText(error, "param", FParam);
    JsonText(error, "type", FType);
    return true;
}

void TquilPayment_Stripe_Data_ErrorResponse::ResetErrorResponse()
{
    FCode.clear();
    FDocUrl.clear();
    FMessage.clear();
    FParam.clear();
    FType.clear();
}

void TquilPayment_Stripe_Data_ErrorResponse::Initialize()
{
    TDOX_Base::Initialize();
    ResetErrorResponse();
}

void TquilPayment_Stripe_Data_ErrorResponse::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Stripe_Data_ErrorResponse*>(obj)) {
        FCode = src->FCode;
        FDocUrl = src->FDocUrl;
        FMessage = src->FMessage;
        FParam = src->FParam;
        FType = src->FType;
    }
    RestoreNodeName();
}

void TquilPayment_Stripe_Data_ErrorResponse::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("code"), FCode);
    Attribute_Write_AsString(node, QStringLiteral("doc_url"), FDocUrl);
    Attribute_Write_AsString(node, QStringLiteral("message"), FMessage);
    Attribute_Write_AsString(node, QStringLiteral("param"), FParam);
    Attribute_Write_AsString(node, QStringLiteral("type"), FType);
}

void TquilPayment_Stripe_Data_ErrorResponse::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    FCode = Attribute_Read_AsString(node, QStringLiteral("code"), FCode);
    FDocUrl = Attribute_Read_AsString(node, QStringLiteral("doc_url"), FDocUrl);
    FMessage = Attribute_Read_AsString(node, QStringLiteral("message"), FMessage);
    FParam = Attribute_Read_AsString(node, QStringLiteral("param"), FParam);
    FType = Attribute_Read_AsString(node, QStringLiteral("type"), FType);
}

// ---------------------------------------------------------------------------------------
// TquilPayment_Stripe_Data_BaseResponse

TquilPayment_Stripe_Data_BaseResponse::TquilPayment_Stripe_Data_BaseResponse(const QString& nodeName)
    : TDOX_Base(nodeName)
{
    ResetBaseResponse();
}

TquilPayment_Stripe_Data_BaseResponse::~TquilPayment_Stripe_Data_BaseResponse() = default;

void TquilPayment_Stripe_Data_BaseResponse::ResetBaseResponse()
{
    FRawJSON.clear();
    FJObj.reset();
    FError.reset();
}

void TquilPayment_Stripe_Data_BaseResponse::Initialize()
{
    TDOX_Base::Initialize();
    ResetBaseResponse();
    ClearResponseValues();
}

void TquilPayment_Stripe_Data_BaseResponse::SetRawJSON(const QString& json)
{
    Initialize();
    FRawJSON = json;
    try {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return;   // no reply object: everything stays empty
        FJObj = std::make_unique<QJsonObject>(doc.object());
        FError = TquilPayment_Stripe_Data_ErrorResponse::CreateFromJSON(FJObj.get());
        ReadFromJSON();
    } catch (const std::exception&) {
        // The record stays as far as it got; RawJSON holds the text.
    }
}

void TquilPayment_Stripe_Data_BaseResponse::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Stripe_Data_BaseResponse*>(obj)) {
        if (typeid(*src) == typeid(*this))
            SetRawJSON(src->FRawJSON);
    }
    RestoreNodeName();
}

void TquilPayment_Stripe_Data_BaseResponse::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    ChildNode_Write_AsString(node, QStringLiteral("json"), FRawJSON);
}

void TquilPayment_Stripe_Data_BaseResponse::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    SetRawJSON(ChildNode_Read_AsString(node, QStringLiteral("json"), FRawJSON));
}

// ---------------------------------------------------------------------------------------
// TquilPayment_Stripe_Data_CreateCardResponse

TquilPayment_Stripe_Data_CreateCardResponse::TquilPayment_Stripe_Data_CreateCardResponse()
    : TquilPayment_Stripe_Data_BaseResponse(QStringLiteral("stripe_response_create_card"))
{
    FToken.clear();
}

TquilPayment_Stripe_Data_CreateCardResponse::TquilPayment_Stripe_Data_CreateCardResponse(
    const TquilPayment_Stripe_Data_CreateCardResponse& source)
    : TquilPayment_Stripe_Data_CreateCardResponse()
{
    Duplicate(&source);
}

std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse>
TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(const QString& json)
{
    auto result = std::make_unique<TquilPayment_Stripe_Data_CreateCardResponse>();
    result->SetRawJSON(json);
    return result;
}

void TquilPayment_Stripe_Data_CreateCardResponse::ClearResponseValues()
{
    FToken.clear();
}

bool TquilPayment_Stripe_Data_CreateCardResponse::ReadFromJSON()
{
    ClearResponseValues();
    if (!JObj() || Error())
        return false;
    const QJsonValue id = JObj()->value(QLatin1String("id"));
    if (!id.isString())
        return false;
    FToken = id.toString();
    return true;
}

void TquilPayment_Stripe_Data_CreateCardResponse::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TquilPayment_Stripe_Data_BaseResponse::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Stripe_Data_CreateCardResponse*>(obj))
        FToken = src->FToken;
}

void TquilPayment_Stripe_Data_CreateCardResponse::WriteToNode(PXMLNode node) const
{
    TquilPayment_Stripe_Data_BaseResponse::WriteToNode(node);
    ChildNode_Write_AsString(node, QStringLiteral("token"), FToken);
}

void TquilPayment_Stripe_Data_CreateCardResponse::ReadFromNode(PXMLNode node)
{
    TquilPayment_Stripe_Data_BaseResponse::ReadFromNode(node);
    FToken = ChildNode_Read_AsString(node, QStringLiteral("token"), FToken);
}

// ---------------------------------------------------------------------------------------
// TquilPayment_Stripe_Data_CreateChargeResponse

TquilPayment_Stripe_Data_CreateChargeResponse::TquilPayment_Stripe_Data_CreateChargeResponse()
    : TquilPayment_Stripe_Data_BaseResponse(QStringLiteral("stripe_charge_response"))
{
}

TquilPayment_Stripe_Data_CreateChargeResponse::TquilPayment_Stripe_Data_CreateChargeResponse(
    const TquilPayment_Stripe_Data_CreateChargeResponse& source)
    : TquilPayment_Stripe_Data_CreateChargeResponse()
{
    Duplicate(&source);
}

std::unique_ptr<TquilPayment_Stripe_Data_CreateChargeResponse>
TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(const QString& json)
{
    auto result = std::make_unique<TquilPayment_Stripe_Data_CreateChargeResponse>();
    result->SetRawJSON(json);
    return result;
}

void TquilPayment_Stripe_Data_CreateChargeResponse::ClearResponseValues()
{
    FID.clear();
    FAmount = 0;
    FPaid = false;
    FStatus.clear();
    FPaymentMethod.clear();
    FReceiptEmail.clear();
    FReceiptUrl.clear();
    FFailureMsg.clear();
}

bool TquilPayment_Stripe_Data_CreateChargeResponse::ReadFromJSON()
{
    ClearResponseValues();
    if (!JObj() || Error())
        return false;
    const QJsonObject& o = *JObj();
    return JsonText(o, "id", FID) && JsonInt32(o, "amount", FAmount) && JsonBool(o, "paid", FPaid)
        && JsonText(o, "status", FStatus) && JsonText(o, "payment_method", FPaymentMethod)
        && JsonText(o, "receipt_email", FReceiptEmail) && JsonText(o, "receipt_url", FReceiptUrl)
        && JsonText(o, "failure_message", FFailureMsg);
}

void TquilPayment_Stripe_Data_CreateChargeResponse::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TquilPayment_Stripe_Data_BaseResponse::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Stripe_Data_CreateChargeResponse*>(obj)) {
        FID = src->FID;
        FAmount = src->FAmount;
        FPaid = src->FPaid;
        FStatus = src->FStatus;
        FPaymentMethod = src->FPaymentMethod;
        FReceiptEmail = src->FReceiptEmail;
        FReceiptUrl = src->FReceiptUrl;
        FFailureMsg = src->FFailureMsg;
    }
}

void TquilPayment_Stripe_Data_CreateChargeResponse::WriteToNode(PXMLNode node) const
{
    TquilPayment_Stripe_Data_BaseResponse::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("id"), FID);
    Attribute_Write_AsInteger(node, QStringLiteral("amount"), FAmount);
    Attribute_Write_AsBoolean(node, QStringLiteral("paid"), FPaid);
    Attribute_Write_AsString(node, QStringLiteral("status"), FStatus);
    Attribute_Write_AsString(node, QStringLiteral("payment_method"), FPaymentMethod);
    Attribute_Write_AsString(node, QStringLiteral("receipt_email"), FReceiptEmail);
    Attribute_Write_AsString(node, QStringLiteral("receipt_url"), FReceiptUrl);
    Attribute_Write_AsString(node, QStringLiteral("failure_msg"), FFailureMsg);
}

void TquilPayment_Stripe_Data_CreateChargeResponse::ReadFromNode(PXMLNode node)
{
    TquilPayment_Stripe_Data_BaseResponse::ReadFromNode(node);
    FID = Attribute_Read_AsString(node, QStringLiteral("id"), FID);
    FAmount = Attribute_Read_AsInteger(node, QStringLiteral("amount"), FAmount);
    FPaid = Attribute_Read_AsBoolean(node, QStringLiteral("paid"), FPaid);
    FStatus = Attribute_Read_AsString(node, QStringLiteral("status"), FStatus);
    FPaymentMethod = Attribute_Read_AsString(node, QStringLiteral("payment_method"), FPaymentMethod);
    FReceiptEmail = Attribute_Read_AsString(node, QStringLiteral("receipt_email"), FReceiptEmail);
    FReceiptUrl = Attribute_Read_AsString(node, QStringLiteral("receipt_url"), FReceiptUrl);
    FFailureMsg = Attribute_Read_AsString(node, QStringLiteral("failure_msg"), FFailureMsg);
}

// ---------------------------------------------------------------------------------------
// TquilPayment_Stripe_Data_CardInformation

TquilPayment_Stripe_Data_CardInformation::TquilPayment_Stripe_Data_CardInformation()
    : TDOX_Base(QStringLiteral("stripe_card_information"))
{
    ResetCardInformation();
}

TquilPayment_Stripe_Data_CardInformation::TquilPayment_Stripe_Data_CardInformation(
    const TquilPayment_Stripe_Data_CardInformation& source)
    : TquilPayment_Stripe_Data_CardInformation()
{
    Duplicate(&source);
}

TquilPayment_Stripe_Data_CardInformation::TquilPayment_Stripe_Data_CardInformation(
    const QString& number, const QString& expMonth, const QString& expYear, const QString& cvc)
    : TquilPayment_Stripe_Data_CardInformation()
{
    SetNumber(number);
    SetExpMonth(expMonth);
    SetExpYear(expYear);
    SetCVC(cvc);
}

TquilPayment_Stripe_Data_CardInformation::~TquilPayment_Stripe_Data_CardInformation()
{
    // Overwrite the card data this record holds alone before the memory is released.
    if (!FNumber.isDetached() || FNumber.isEmpty())
        FNumber.clear();
    else
        FNumber.fill(QChar(u'0'));
    if (!FCVC.isDetached() || FCVC.isEmpty())
        FCVC.clear();
    else
        FCVC.fill(QChar(u'0'));
}

void TquilPayment_Stripe_Data_CardInformation::ResetCardInformation()
{
    FNumber.clear();
    FExpMonth.clear();
    FExpYear.clear();
    FCVC.clear();
}

void TquilPayment_Stripe_Data_CardInformation::Initialize()
{
    TDOX_Base::Initialize();
    ResetCardInformation();
}

void TquilPayment_Stripe_Data_CardInformation::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TquilPayment_Stripe_Data_CardInformation*>(obj)) {
        FNumber = src->FNumber;
        FExpMonth = src->FExpMonth;
        FExpYear = src->FExpYear;
        FCVC = src->FCVC;
    }
    RestoreNodeName();
}

void TquilPayment_Stripe_Data_CardInformation::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("number"), FNumber);
    Attribute_Write_AsString(node, QStringLiteral("exp_month"), FExpMonth);
    Attribute_Write_AsString(node, QStringLiteral("exp_year"), FExpYear);
    Attribute_Write_AsString(node, QStringLiteral("cvc"), FCVC);
}

void TquilPayment_Stripe_Data_CardInformation::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    SetNumber(Attribute_Read_AsString(node, QStringLiteral("number"), FNumber));
    SetExpMonth(Attribute_Read_AsString(node, QStringLiteral("exp_month"), FExpMonth));
    SetExpYear(Attribute_Read_AsString(node, QStringLiteral("exp_year"), FExpYear));
    SetCVC(Attribute_Read_AsString(node, QStringLiteral("cvc"), FCVC));
}

bool TquilPayment_Stripe_Data_CardInformation::SaveTo_File(const QString&, const QString&) const
{
    return false;
}

bool TquilPayment_Stripe_Data_CardInformation::SaveTo_Stream(TStream* s, const QString& documentName) const
{
    if (dynamic_cast<TFileStream*>(s))
        return false;
    return TDOX_Base::SaveTo_Stream(s, documentName);
}

bool TquilPayment_Stripe_Data_CardInformation::IsValid() const
{
    return !FNumber.isEmpty() && !FExpMonth.isEmpty() && !FExpYear.isEmpty() && !FCVC.isEmpty();
}

void TquilPayment_Stripe_Data_CardInformation::SetNumber(const QString& v)
{
    QString s = Zolt::Trim(v);
    s.remove(QChar(u'-'));
    s.remove(QChar(u'.'));
    s.remove(QChar(u'_'));
    FNumber = s;
}

void TquilPayment_Stripe_Data_CardInformation::SetExpMonth(const QString& v)
{
    const int month = ToIntDef(Zolt::Trim(v), 0);
    FExpMonth = (month >= 1 && month <= 12) ? QStringLiteral("%1").arg(month, 2, 10, QChar(u'0'))
                                            : QString();
}

void TquilPayment_Stripe_Data_CardInformation::SetExpYear(const QString& v)
{
    const int year = ToIntDef(Zolt::Trim(v), 0);
    FExpYear = (year >= 2020 && year <= 2050) ? QString::number(year) : QString();
}

void TquilPayment_Stripe_Data_CardInformation::SetCVC(const QString& v)
{
    const int code = ToIntDef(Zolt::Trim(v), -1);
    if (code < 0 || code > 9999) {
        FCVC.clear();
        return;
    }
    // Padded to the length of the text as it was handed in, blanks included.
    FCVC = QStringLiteral("%1").arg(code, static_cast<int>(v.size()), 10, QChar(u'0'));
}

QString TquilPayment_Stripe_Data_CardInformation::TestExpiryYear()
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    ZoltTime::DecodeDateTime(ZoltTime::NowLocal(), y, mo, d, h, mi, s, ms);
    return QString::number(std::clamp(y + 5, 2020, 2050));
}

std::unique_ptr<TquilPayment_Stripe_Data_CardInformation>
TquilPayment_Stripe_Data_CardInformation::MakeTest(const char* number, const char* cvc)
{
    return std::make_unique<TquilPayment_Stripe_Data_CardInformation>(
        QString::fromLatin1(number), QStringLiteral("12"), TestExpiryYear(), QString::fromLatin1(cvc));
}

#define TOVRA_TEST_CARD(fn, number, cvc)                                                         \
    std::unique_ptr<TquilPayment_Stripe_Data_CardInformation>                                    \
    TquilPayment_Stripe_Data_CardInformation::fn()                                               \
    {                                                                                            \
        return MakeTest(number, cvc);                                                            \
    }

TOVRA_TEST_CARD(CreateTest_OK_Visa, "4242424242424242", "111")
TOVRA_TEST_CARD(CreateTest_OK_VisaDebit, "4000056655665556", "111")
TOVRA_TEST_CARD(CreateTest_OK_MC, "5555555555554444", "111")
TOVRA_TEST_CARD(CreateTest_OK_MC_2Series, "2223003122003222", "111")
TOVRA_TEST_CARD(CreateTest_OK_MC_Debit, "5200828282828210", "111")
TOVRA_TEST_CARD(CreateTest_OK_MC_Prepaid, "5105105105105100", "111")
TOVRA_TEST_CARD(CreateTest_OK_AmEx1, "378282246310005", "1111")
TOVRA_TEST_CARD(CreateTest_OK_AmEx2, "371449635398431", "1111")
TOVRA_TEST_CARD(CreateTest_OK_Discover1, "6011111111111117", "111")
TOVRA_TEST_CARD(CreateTest_OK_Discover2, "6011000990139424", "111")
TOVRA_TEST_CARD(CreateTest_OK_DinersClub1, "3056930009020004", "111")
TOVRA_TEST_CARD(CreateTest_OK_DinersClub2, "36227206271667", "111")
TOVRA_TEST_CARD(CreateTest_OK_JCB, "3566002020360505", "111")
TOVRA_TEST_CARD(CreateTest_OK_UnionPay, "6200000000000005", "111")

#undef TOVRA_TEST_CARD
