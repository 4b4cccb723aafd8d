/*
 * Carries out one HTTP exchange per agent on a worker thread and turns its outcome into a status
 * code, a text and, for a readable 200, a result record. Execute makes a request prototype with
 * NewClient and passes it to ExchangeGet or ExchangePostEnvelope; both end in the local Exchange,
 * which separates "no reply" from "a reply with some status". Code, text and body travel as local
 * variables, and a later step may overwrite the 200 with own code 3 or 4. SetStatus publishes the
 * pair once at the end of Execute, so the result fields are meant to be read after the thread has
 * finished.
 */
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
#include <new>

// Plain character arrays need no construction at program start. They must stay ASCII, as the
// functions below decode them as Latin-1.
const char* const TAgent_Client_Base::kTextCannotReach = "Cannot reach server";
const char* const TAgent_Client_Base::kTextUnsupportedAction = "Agent does not support action";
const char* const TAgent_Client_Base::kTextUnableToRead = "Unable to read response";

namespace {

QString CannotReach(const QString& reason)
{
    // An empty reason gives the bare text, without an empty pair of brackets after it; with "timed
    // out" the result is "Cannot reach server (timed out)".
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
    // The program's own exception comes first because its message is already a QString; what()
    // would have to pass through UTF-8.
    if (const auto* z = dynamic_cast<const EZoltError*>(&e))
        return z->Message();
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return TAgent_Thread::FailureText(TAgent_Thread::fOutOfMemory, QString());
    return QString::fromUtf8(e.what());
}

// An exception on the way out or back: own code 2. Running out of memory is the program's
// failure, not the server's, and is said so.
void ExchangeFailed(const std::exception& e, qint32& code, QString& text)
{
    code = 2;
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        text = TAgent_Thread::FailureText(TAgent_Thread::fOutOfMemory, QString());
    else
        text = CannotReach(ExceptionText(e));
}

// "1 MB", "300 KB", "12 bytes", rounded up: a size as the user reads it.
QString SizeText(qint64 bytes)
{
    // The unit is chosen from the exact size and only then rounded up, so 1048575 bytes read "1024
    // KB" and 1048577 bytes read "2 MB".
    if (bytes >= (qint64(1) << 20))
        return QStringLiteral("%1 MB").arg((bytes + (qint64(1) << 20) - 1) >> 20);
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg((bytes + 1023) >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

const QString kUnreadableReply = QStringLiteral("The reply could not be deciphered or read");

// Maps an exchange that produced no reply to own code 1 or 2.
void NoReply(const THttpResponse& rs, qint32& code, QString& text)
{
    // Memory failure is tested first because its text must stand without "Cannot reach server" in
    // front of it. An empty error text then means that no reason is known, which is what tells
    // code 1 from code 2.
    if (rs.OutOfMemory) {
        code = 2;
        text = rs.ErrorText;
    } else if (rs.ErrorText.isEmpty()) {
        code = 1;
        text = CannotReach(QString());
    } else {
        code = 2;
        text = CannotReach(rs.ErrorText);
    }
}

bool Exchange(const THttpRequest& rq, qint32& code, QString& text, QByteArray& body)
{
    // Emptied before the exchange, so that a failure or a status other than 200 cannot leave the
    // bytes of an earlier reply with the caller.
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
    // True means only that a reply arrived: a 404 or 500 also returns true, and callers must look
    // at code before they read body.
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
    // A redirect comes back as its own 3xx status and is handled like any other reply that is not
    // a 200.
    rq.FollowRedirects = false;
    // Only a 200's body is read (a 426 with a large body is an upgrade all the same).
    rq.ReadBodyOf200Only = true;
    // A stop leaves the thread's interruption alone; only the exit path sets it.
    rq.ShouldAbort = [] {
        // The current thread is looked up each time the check runs, not when the prototype is
        // made, so the interruption asked about is that of the thread performing the exchange.
        QThread* t = QThread::currentThread();
        return t && t->isInterruptionRequested();
    };
    return rq;
}

TAgent_Client_Base::TExchangeLimits TAgent_Client_Base::LimitsForRequest(const TExchangeLimits& own,
                                                                          qint64 requestBytes)
{
    // A negative size counts as 0 and one above kMaxRequestBytes as that maximum. At the maximum
    // the link time is 16384000 ms, so the products fit 64 bits and the deadline fits an int.
    const qint64 bytes = qMax<qint64>(0, qMin(requestBytes, kMaxRequestBytes));
    // Both ways (the request out, a reply of its size back), and half the exchange's own
    // time for the server's work.
    const qint64 linkMs = 2 * bytes * 1000 / kSlowLinkBytesPerSecond + own.DeadlineMs / 2;
    TExchangeLimits limits = own;
    // For a 10 MB upload under kLimitsUpload the ceiling becomes 2 * 10 + 16 / 4 = 24 MB instead
    // of 16. The deadline becomes 640000 ms for the link plus 300000 ms for the server, 940000 ms
    // instead of 600000. Up to 6 MB the upload's own ceiling is enough.
    limits.MaxReplyBytes = qMax(own.MaxReplyBytes, 2 * bytes + own.MaxReplyBytes / 4);
    if (own.DeadlineMs > 0)
        limits.DeadlineMs = int(qMax<qint64>(own.DeadlineMs, linkMs));
    return limits;
}

// Fit a request once only: the fitted values would count as the exchange's own limits the second
// time and grow again, the 24 MB ceiling of a 10 MB upload to 26 MB. ExchangePostEnvelope
// therefore fits a fresh copy of the prototype.
void TAgent_Client_Base::FitToRequest(THttpRequest& rq, qint64 requestBytes)
{
    // The prototype's deadline (which a test may have shortened) stands unless the bytes
    // themselves need longer; no ceiling or deadline stays none.
    const TExchangeLimits fitted =
        LimitsForRequest(TExchangeLimits{rq.MaxReplyBytes, rq.TotalTimeoutMs}, requestBytes);
    // Without this test a request with no ceiling would be given one. The deadline below needs no
    // such test, since LimitsForRequest returns a deadline of 0 unchanged.
    if (rq.MaxReplyBytes > 0)
        rq.MaxReplyBytes = fitted.MaxReplyBytes;
    rq.TotalTimeoutMs = fitted.DeadlineMs;
}

QString TAgent_Client_Base::RequestTooLargeText(qint64 requestBytes)
{
    // Because sizes are rounded up, a request one byte over the limit is shown as 257 MB against
    // 256 MB, never as two equal figures.
    return QStringLiteral("The request is too large to send (%1; at most %2, as the server's reply "
                          "carries it back); nothing was sent")
        .arg(SizeText(requestBytes), SizeText(kMaxRequestBytes));
}

void TAgent_Client_Base::ReportFailure(TFailure failure, const QString& detail)
{
    // Both flags are cleared because Execute may have set one before it threw.
    SetSuccess(false);
    SetOldClient(false);
    if (failure == fException)
        SetStatus(2, CannotReach(FailureText(failure, detail)));
    else
        SetStatus(2, FailureText(failure, detail));
}

void TAgent_Client_Base::SetStatus(qint32 code, const QString& text)
{
    FStatusCode = code;
    FStatusText = text;
}

QString TAgent_Client_Base::ExchangeStartCode()
{
    // May throw, so the callers here ask for it inside their try blocks: a failure becomes code 2
    // while the request is being made and code 4 while a reply is being read.
    return TInstallationSettings::Instance().ExchangeStartCode;
}

bool TAgent_Client_Base::ExchangeGet(const THttpRequest& client, const QString& url,
                                     qint32& code, QString& text, QByteArray& body)
{
    try {
        // The prototype is copied, so the caller's client stays unchanged and can serve another
        // exchange.
        THttpRequest rq = client;
        rq.Method = "GET";
        rq.Url = url;
        rq.Body.clear();
        return Exchange(rq, code, text, body);
    } catch (const std::exception& e) {
        ExchangeFailed(e, code, text);
    } catch (...) {
        code = 2;
        text = CannotReach(QStringLiteral("Unknown error"));
    }
    // Reached only after an exception; the caller gets an empty body along with the failure code.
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
        // A record that saves without error but writes nothing is refused too, so an empty body is
        // never posted.
        if (!record.SaveTo_Stream(&s, ExchangeStartCode()) || s.Size() == 0) {
            code = 2;
            text = CannotReach(QStringLiteral("The request could not be made"));
            return false;
        }
        // Checked on the finished envelope, since that is what travels; exactly 256 MB still
        // passes.
        if (s.Size() > kMaxRequestBytes) {
            code = 2;
            text = RequestTooLargeText(s.Size());
            return false;
        }
        THttpRequest rq = client;
        rq.Method = "POST";
        rq.Url = url;
        rq.Body = s.Data();
        // Must follow the line that sets the body, whose size decides the limits. A 60 MB event
        // request gets a ceiling of 2 * 60 + 64 / 4 = 136 MB.
        FitToRequest(rq, rq.Body.size());
        return Exchange(rq, code, text, body);
    } catch (const std::exception& e) {
        ExchangeFailed(e, code, text);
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
        // The start code is fetched only for a body that still has to be deciphered, so a plain
        // one can be read without the installation settings. On success code and text are left
        // alone and the caller keeps the reply's 200.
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

// Success and approval are separate answers here: a 404 or 500 still sets Success, while
// IsVersionOK asks for 202. A 426 shows only as the status code, as OldClient is not set.
void TAgent_Client_CheckVersion::Execute()
{
    qint32 code = 0;
    QString text;
    QByteArray body;
    try {
        QString version = FVersion;
        // Only the local copy is filled in; Version() goes on returning the empty string the agent
        // was made with.
        if (version.isEmpty())
            version = TquilUtil_ApplicationVersion::Version_AsString(QString());
        const QString url = BaseURL() + QStringLiteral("/v1/client/check_version/") +
                            EncodePathSegment(version);
        // Any reply completes the check; its status is the whole answer.
        SetSuccess(ExchangeGet(NewClient(kLimitsVersion), url, code, text, body));
    } catch (const std::exception& e) {
        // Catches failures in making the URL or the prototype, as ExchangeGet handles its own.
        // SetSuccess has not run by then, so Success stays false.
        ExchangeFailed(e, code, text);
    }
    SetStatus(code, text);
}

// ---- TAgent_Client_Customer

TAgent_Client_Customer::TAgent_Client_Customer(const QString& baseUrl, const QString& customerId)
    : TAgent_Client_Base(baseUrl)
    , FCustomerID(customerId)
{
}

// Defined here because the header only declares TDO_Config_Payment, and a unique_ptr needs the
// complete type to delete it. The same holds for the destructors of the coupon, event and upload
// agents.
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
                // Loaded into a local record and moved to the field only when that succeeds, so
                // Payment() never shows a half-read record.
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
                // Whatever was thrown, the user sees the text without a reason, unlike the replies
                // read through ReadBody.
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
    // The outputs are reset first, so a false return cannot leave the transaction of an earlier
    // call in response.
    response.reset();
    statusCode = 0;
    statusText.clear();
    QByteArray body;
    if (!ExchangePostEnvelope(client, baseUrl + QStringLiteral("/v1/coupon"), request,
                              statusCode, statusText, body))
        return false;
    // The server's status and reason phrase stay in the outputs, so a false return may carry a 404
    // as well as an own code.
    if (statusCode != 200)
        return false;
    // The action is examined only after the server has answered 200. An action not listed has
    // therefore been sent already, and code 3 says only that its reply cannot be read.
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
        // Perform hands back the base type, so the transaction is recovered by a cast and copied
        // into the field. After a failure Transaction() stays null and the status tells why.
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
        // Statuses other than 200 and 426 need no branch: Success stays false, and the code and
        // reason phrase are published as they came.
        if (code == 200) {
            switch (FRequest->Action()) {
            case TDO_Event_Request::raCreateFromQuorvel:
            case TDO_Event_Request::raUpdateFromQuorvel:
            case TDO_Event_Request::raFetch:
            case TDO_Event_Request::raFetchForStudent_ExcludeResources:
            case TDO_Event_Request::raFetchForStudent_IncludeResources: {
                auto event = std::make_unique<TDO_Event>();
                // On failure ReadEnvelope has already replaced the 200 with code 4 and its reason,
                // and the event read so far is discarded.
                if (ReadEnvelope(body, *event, code, text)) {
                    FEvent = std::move(event);
                    SetSuccess(true);
                }
                break;
            }
            // This action is answered with a different record type and has its own field, so
            // Event() stays null and callers must use EventUL().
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
    // Placed after the branches so that it publishes the final pair, whether that is the server's
    // status or an own code set while reading.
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
    // An answer file of 1 MB makes a request of about 1.4 MB as Base64. Twice that plus 4 MB is
    // 6.8 MB, so the upload's own 16 MB ceiling applies.
    if (ExchangePostEnvelope(NewClient(kLimitsUpload), BaseURL() + QStringLiteral("/v1/event/upload"),
                             *FRequest, code, text, body)) {
        if (code == 200) {
            // Submitting is the one action whose reply is read here; a 200 to another action ends
            // as code 3 with Upload() still null.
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
            // The status stays 426 and Success false; the flag lets the form tell an outdated
            // program from other failures.
            SetOldClient(true);
        }
    }
    SetStatus(code, text);
}
