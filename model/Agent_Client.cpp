#include "model/Agent_Client.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_Stream.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Net_HttpClient.h"
#include "model/O_TVServer_Config.h"

#include <exception>

const char* const TAgent_Client_Base::kTextCannotReach = "Cannot reach server";
const char* const TAgent_Client_Base::kTextUnsupportedAction = "Agent does not support action";
const char* const TAgent_Client_Base::kTextUnableToRead = "Unable to read response";

namespace {

QString CannotReach(const QString& reason)
{
    if (reason.isEmpty())
        return QString::fromLatin1(TAgent_Client_Base::kTextCannotReach);
    return QString::fromLatin1(TAgent_Client_Base::kTextCannotReach) + QStringLiteral(" (") +
           reason + QStringLiteral(")");
}

QString UnableToRead(const QString& reason)
{
    return QString::fromLatin1(TAgent_Client_Base::kTextUnableToRead) + QStringLiteral(" (") +
           reason + QStringLiteral(")");
}

QString ExceptionText(const std::exception& e)
{
    if (const auto* z = dynamic_cast<const EZoltError*>(&e))
        return z->Message();
    return QString::fromUtf8(e.what());
}

const QString kUnreadableReply = QStringLiteral("The reply could not be deciphered or read");

// Maps an exchange that produced no reply to own code 1 or 2.
void NoReply(const THttpResponse& rs, qint32& code, QString& text)
{
    if (rs.ErrorText.isEmpty()) {
        code = 1;
        text = CannotReach(QString());
    } else {
        code = 2;
        text = CannotReach(rs.ErrorText);
    }
}

bool Exchange(const THttpRequest& rq, qint32& code, QString& text, QByteArray& body)
{
    body.clear();
    const THttpResponse rs = HttpExchange(rq);
    if (!rs.Completed) {
        NoReply(rs, code, text);
        return false;
    }
    code = rs.StatusCode;
    text = rs.ReasonPhrase;
    if (rs.StatusCode == 200)
        body = rs.Body;
    return true;
}

} // namespace

// ---- TAgent_Client_Base

TAgent_Client_Base::TAgent_Client_Base(const QString& baseUrl)
    : FBaseURL(baseUrl)
{
}

TAgent_Client_Base::~TAgent_Client_Base() = default;

THttpRequest TAgent_Client_Base::NewClient()
{
    return NewClient(kLimitsDownload);
}

THttpRequest TAgent_Client_Base::NewClient(const TExchangeLimits& limits)
{
    THttpRequest rq;
    rq.ContentType = "application/octet-stream";
    rq.ConnectTimeoutMs = ConnectTimeoutMs();
    rq.TransferTimeoutMs = TransferTimeoutMs();
    rq.TotalTimeoutMs = DeadlineMs(limits.DeadlineMs);
    rq.MaxReplyBytes = limits.MaxReplyBytes;
    rq.FollowRedirects = false;
    // A stop leaves the thread's interruption alone; only the exit path sets it.
    rq.ShouldAbort = [] {
        QThread* t = QThread::currentThread();
        return t && t->isInterruptionRequested();
    };
    return rq;
}

void TAgent_Client_Base::SetStatus(qint32 code, const QString& text)
{
    FStatusCode = code;
    FStatusText = text;
}

QString TAgent_Client_Base::ExchangeStartCode()
{
    return TInstallationSettings::Instance().ExchangeStartCode;
}

bool TAgent_Client_Base::ExchangeGet(const THttpRequest& client, const QString& url,
                                     qint32& code, QString& text, QByteArray& body)
{
    try {
        THttpRequest rq = client;
        rq.Method = "GET";
        rq.Url = url;
        rq.Body.clear();
        return Exchange(rq, code, text, body);
    } catch (const std::exception& e) {
        code = 2;
        text = CannotReach(ExceptionText(e));
    } catch (...) {
        code = 2;
        text = CannotReach(QStringLiteral("Unknown error"));
    }
    body.clear();
    return false;
}

bool TAgent_Client_Base::ExchangePostEnvelope(const THttpRequest& client, const QString& url,
                                              const TDOX_BaseCorvantis& record, qint32& code,
                                              QString& text, QByteArray& body)
{
    body.clear();
    try {
        TMemoryStream s;
        if (!record.SaveTo_Stream(&s, ExchangeStartCode()) || s.Size() == 0) {
            code = 2;
            text = CannotReach(QStringLiteral("The request could not be made"));
            return false;
        }
        THttpRequest rq = client;
        rq.Method = "POST";
        rq.Url = url;
        rq.Body = s.Data();
        return Exchange(rq, code, text, body);
    } catch (const std::exception& e) {
        code = 2;
        text = CannotReach(ExceptionText(e));
    } catch (...) {
        code = 2;
        text = CannotReach(QStringLiteral("Unknown error"));
    }
    body.clear();
    return false;
}

bool TAgent_Client_Base::ReadEnvelope(QByteArray& body, TDOX_BaseCorvantis& record,
                                      qint32& code, QString& text)
{
    return ReadBody(body, record, code, text, false);
}

bool TAgent_Client_Base::ReadDeciphered(QByteArray& body, TDOX_BaseCorvantis& record,
                                        qint32& code, QString& text)
{
    return ReadBody(body, record, code, text, true);
}

void TAgent_Client_Base::SetUndecipherable(qint32& code, QString& text)
{
    code = 4;
    text = UnableToRead(kUnreadableReply);
}

bool TAgent_Client_Base::ReadBody(QByteArray& body, TDOX_BaseCorvantis& record, qint32& code,
                                  QString& text, bool deciphered)
{
    try {
        if (record.LoadFrom_Bytes(body, deciphered ? QString() : ExchangeStartCode()))
            return true;
        SetUndecipherable(code, text);
    } catch (const std::exception& e) {
        code = 4;
        text = UnableToRead(ExceptionText(e));
    } catch (...) {
        code = 4;
        text = UnableToRead(QStringLiteral("Unknown error"));
    }
    return false;
}

// ---- TAgent_Client_CheckVersion

TAgent_Client_CheckVersion::TAgent_Client_CheckVersion(const QString& baseUrl,
                                                       const QString& version)
    : TAgent_Client_Base(baseUrl)
    , FVersion(version)
{
}

void TAgent_Client_CheckVersion::Execute()
{
    qint32 code = 0;
    QString text;
    QByteArray body;
    try {
        QString version = FVersion;
        if (version.isEmpty())
            version = TquilUtil_ApplicationVersion::Version_AsString(QString());
        const QString url = BaseURL() + QStringLiteral("/v1/client/check_version/") +
                            EncodePathSegment(version);
        // Any reply completes the check; its status is the whole answer.
        SetSuccess(ExchangeGet(NewClient(kLimitsVersion), url, code, text, body));
    } catch (const std::exception& e) {
        code = 2;
        text = CannotReach(ExceptionText(e));
    }
    SetStatus(code, text);
}

// ---- TAgent_Client_Customer

TAgent_Client_Customer::TAgent_Client_Customer(const QString& baseUrl, const QString& customerId)
    : TAgent_Client_Base(baseUrl)
    , FCustomerID(customerId)
{
}

TAgent_Client_Customer::~TAgent_Client_Customer() = default;

void TAgent_Client_Customer::Execute()
{
    qint32 code = 0;
    QString text;
    QByteArray body;
    const QString url = BaseURL() + QStringLiteral("/v1/customer/fetch_fee/") +
                        EncodePathSegment(FCustomerID);
    if (ExchangeGet(NewClient(kLimitsFee), url, code, text, body)) {
        if (code == 200) {
            // The fee information is plain XML: element "payment_processing" below the
            // document element, whatever that is called.
            try {
                auto payment = std::make_unique<TDO_Config_Payment>();
                TMemoryStream s(body);
                s.SetPosition(0);
                if (payment->LoadFrom_Stream(&s)) {
                    FPayment = std::move(payment);
                    SetSuccess(true);
                } else {
                    code = 4;
                    text = QString::fromLatin1(kTextUnableToRead);
                }
            } catch (...) {
                code = 4;
                text = QString::fromLatin1(kTextUnableToRead);
            }
        } else if (code == 426) {
            SetOldClient(true);
        }
    }
    SetStatus(code, text);
}

// ---- TAgent_Client_Coupon

TAgent_Client_Coupon::TAgent_Client_Coupon(const QString& baseUrl,
                                           const TDO_Coupon_Request& request)
    : TAgent_Client_Base(baseUrl)
    , FRequest(std::make_unique<TDO_Coupon_Request>(request))
{
}

TAgent_Client_Coupon::~TAgent_Client_Coupon() = default;

bool TAgent_Client_Coupon::Perform(const THttpRequest& client, const QString& baseUrl,
                                   const TDO_Coupon_Request& request,
                                   std::unique_ptr<TDOX_BaseCorvantis>& response,
                                   qint32& statusCode, QString& statusText)
{
    response.reset();
    statusCode = 0;
    statusText.clear();
    QByteArray body;
    if (!ExchangePostEnvelope(client, baseUrl + QStringLiteral("/v1/coupon"), request,
                              statusCode, statusText, body))
        return false;
    if (statusCode != 200)
        return false;
    switch (request.Action()) {
    case TDO_Coupon_Request::raCreateTransaction:
    case TDO_Coupon_Request::raRedeemTransaction: {
        auto transaction = std::make_unique<TDO_Coupon_Transaction>();
        if (!ReadEnvelope(body, *transaction, statusCode, statusText))
            return false;
        response = std::move(transaction);
        return true;
    }
    default:
        statusCode = 3;
        statusText = QString::fromLatin1(kTextUnsupportedAction);
        return false;
    }
}

void TAgent_Client_Coupon::Execute()
{
    qint32 code = 0;
    QString text;
    std::unique_ptr<TDOX_BaseCorvantis> response;
    if (Perform(NewClient(kLimitsCoupon), BaseURL(), *FRequest, response, code, text)) {
        if (auto* t = dynamic_cast<TDO_Coupon_Transaction*>(response.get()))
            FTransaction = std::make_unique<TDO_Coupon_Transaction>(*t);
    }
    // The coupon agent reports through Transaction; Success and OldClient stay false.
    SetStatus(code, text);
}

// ---- TAgent_Client_Event

TAgent_Client_Event::TAgent_Client_Event(const QString& baseUrl, const TDO_Event_Request& request)
    : TAgent_Client_Base(baseUrl)
    , FRequest(std::make_unique<TDO_Event_Request>(request))
{
}

TAgent_Client_Event::~TAgent_Client_Event() = default;

void TAgent_Client_Event::Execute()
{
    qint32 code = 0;
    QString text;
    QByteArray body;
    if (ExchangePostEnvelope(NewClient(kLimitsEvent), BaseURL() + QStringLiteral("/v1/event"), *FRequest,
                             code, text, body)) {
        if (code == 200) {
            switch (FRequest->Action()) {
            case TDO_Event_Request::raCreateFromQuorvel:
            case TDO_Event_Request::raUpdateFromQuorvel:
            case TDO_Event_Request::raFetch:
            case TDO_Event_Request::raFetchForStudent_ExcludeResources:
            case TDO_Event_Request::raFetchForStudent_IncludeResources: {
                auto event = std::make_unique<TDO_Event>();
                if (ReadEnvelope(body, *event, code, text)) {
                    FEvent = std::move(event);
                    SetSuccess(true);
                }
                break;
            }
            case TDO_Event_Request::raFetchWithUploadedList: {
                auto event = std::make_unique<TDO_Event_WithUploadedList>();
                if (ReadEnvelope(body, *event, code, text)) {
                    FEventUL = std::move(event);
                    SetSuccess(true);
                }
                break;
            }
            default:
                code = 3;
                text = QString::fromLatin1(kTextUnsupportedAction);
                break;
            }
        } else if (code == 426) {
            SetOldClient(true);
        }
    }
    SetStatus(code, text);
}

// ---- TAgent_Client_Upload

TAgent_Client_Upload::TAgent_Client_Upload(const QString& baseUrl,
                                           const TDO_UploadedFile_Request& request)
    : TAgent_Client_Base(baseUrl)
    , FRequest(std::make_unique<TDO_UploadedFile_Request>(request))
{
}

TAgent_Client_Upload::~TAgent_Client_Upload() = default;

void TAgent_Client_Upload::Execute()
{
    qint32 code = 0;
    QString text;
    QByteArray body;
    if (ExchangePostEnvelope(NewClient(kLimitsUpload), BaseURL() + QStringLiteral("/v1/event/upload"),
                             *FRequest, code, text, body)) {
        if (code == 200) {
            if (FRequest->Action() == TDO_UploadedFile_Request::ufaSubmit) {
                auto upload = std::make_unique<TDO_UploadedFile>();
                if (ReadEnvelope(body, *upload, code, text)) {
                    FUpload = std::move(upload);
                    SetSuccess(true);
                }
            } else {
                code = 3;
                text = QString::fromLatin1(kTextUnsupportedAction);
            }
        } else if (code == 426) {
            SetOldClient(true);
        }
    }
    SetStatus(code, text);
}
