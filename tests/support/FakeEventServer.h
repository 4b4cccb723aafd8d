// A fake event server on 127.0.0.1 that speaks the real protocol: enciphered records under
// the exchange start code, the plain fee reply, the version check, the coupon server's
// route and the card provider's token and charge routes (under ProviderPrefix()). It keeps
// events, students, uploads, coupons and transactions in memory and answers 400, 401,
// 402, 403, 404 and 426 where a real server would, with the usual reason phrases.
//
//   FakeEventServer server;
//   ASSERT_TRUE(server.Start());
//   const QString id = server.AddEvent(event);           // stored copy; ID made when empty
//   server.Http().QueueResponse(FakeResponse::Drop());   // scripting: the next request only
//   ... agent against server.BaseUrl() ...
//   auto rq = server.DecodeRequest<TDO_Event_Request>(server.Http().LastRequest());
//
// Routes:
//   GET  /v1/client/check_version/<version>   202 Accepted, or 426 below MinimumVersion
//   GET  /v1/customer/fetch_fee/<customer>    200 plain XML fee information
//   POST /v1/event                            TDO_Event_Request -> TDO_Event(_WithUploadedList)
//   POST /v1/event/upload                     TDO_UploadedFile_Request -> TDO_UploadedFile
//   POST /v1/coupon                           TDO_Coupon_Request -> TDO_Coupon_Transaction
//   POST <prefix>/v1/tokens                   card form -> JSON token (Basic challenge first)
//   POST <prefix>/v1/charges                  charge form -> JSON charge (secret key)
// Every handler is thread-safe; state is guarded by one mutex.
#pragma once

#include "support/FakeHttpServer.h"

#include "model/Data_BaseXML.h"
#include "model/Data_ProductID.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TDO_Config_Payment;
class TDO_Event;
class TDO_UploadedFile;
class TDO_Coupon_Transaction;

class FakeEventServer {
public:
    // startCode: the exchange start code to speak; empty takes the installation's.
    explicit FakeEventServer(const QString& startCode = QString());
    ~FakeEventServer();
    FakeEventServer(const FakeEventServer&) = delete;
    FakeEventServer& operator=(const FakeEventServer&) = delete;

    bool Start(quint16 port = 0);
    void Stop();
    QString BaseUrl() const { return FHttp.BaseUrl(); }
    static QString ProviderPrefix() { return QStringLiteral("/stripe"); }
    QString ProviderBaseUrl() const { return BaseUrl() + ProviderPrefix(); }
    FakeHttpServer& Http() { return FHttp; }
    QString StartCode() const { return FStartCode; }

    // ---- state
    // Clients below this version get 426 (default: the running program's own version).
    void SetMinimumVersion(const QString& version);
    QString MinimumVersion() const;
    void SetFee(const TDO_Config_Payment& fee);   // default: test mode, coupon URL = BaseUrl()
    std::unique_ptr<TDO_Config_Payment> Fee() const;

    // Stores a copy; an empty ID gets a new code. Returns the event's ID.
    QString AddEvent(const TDO_Event& event);
    std::unique_ptr<TDO_Event> Event(const QString& id) const;
    int EventCount() const;
    // Stores a copy (file data included); CopyNumber, CreatedUTC are kept as given.
    void AddUpload(const TDO_UploadedFile& upload);
    // Copies of an event's uploads (file data included), in order of arrival.
    std::vector<std::unique_ptr<TDO_UploadedFile>> Uploads(const QString& eventId) const;
    int UploadCount() const;

    void AddCoupon(const QString& code, int uses, TProductID product = pidCreateEvent);
    int CouponUsesRemaining(const QString& code) const;   // -1: unknown
    int PendingTransactionCount() const;
    int CompletedTransactionCount() const;

    // The keys the provider routes accept (default: the installation's test and live
    // publishable keys, and secret keys of the fake provider's own).
    void SetProviderKeys(const QString& publishable, const QString& secret);
    QStringList IssuedTokens() const;

    // Every reply the routes make passes through filter (set nullptr to remove): tests
    // hold, delay, cut or replace chosen replies. Queued responses bypass it.
    using TReplyFilter = std::function<FakeResponse(const FakeRequest&, FakeResponse)>;
    void SetReplyFilter(TReplyFilter filter);

    // ---- helpers for tests
    QByteArray Encipher(const TDOX_BaseCorvantis& record) const;
    FakeResponse EncipheredReply(const TDOX_BaseCorvantis& record) const;   // 200 OK
    // A 200 whose body does not decipher under the start code.
    static FakeResponse GarbageReply();
    // Deciphers a request body into a record; nullptr when it does not decipher.
    template <class T>
    std::unique_ptr<T> DecodeRequest(const FakeRequest& request) const
    {
        auto r = std::make_unique<T>();
        if (!Decipher(request.Body, *r))
            return nullptr;
        return r;
    }
    bool Decipher(const QByteArray& body, TDOX_BaseCorvantis& record) const;
    // The plain document bytes of an enciphered body (empty when it does not decipher), and
    // a 200 carrying plain document bytes enciphered: for replies written the way another
    // server's writer may write them, with raw characters our own writer drops. In a reply
    // filter: EncipheredBytesReply(DecipherBytes(reply.Body).replace("Exam_One", "Exam\x0BOne")).
    QByteArray DecipherBytes(const QByteArray& body) const;
    FakeResponse EncipheredBytesReply(const QByteArray& plainDocument) const;
    // Percent-decodes a form body into name/value pairs, in order.
    static QList<QPair<QString, QString>> ParseForm(const QByteArray& body);

private:
    struct TCoupon {
        int Uses = 0;
        TProductID Product = pidNone;
    };

    FakeResponse Filtered(const FakeRequest& rq, FakeResponse reply) const;
    FakeResponse CheckVersion(const FakeRequest& rq);
    FakeResponse FetchFee(const FakeRequest& rq);
    FakeResponse EventRoute(const FakeRequest& rq);
    FakeResponse UploadRoute(const FakeRequest& rq);
    FakeResponse CouponRoute(const FakeRequest& rq);
    FakeResponse TokenRoute(const FakeRequest& rq);
    FakeResponse ChargeRoute(const FakeRequest& rq);
    bool VersionAccepted(const QString& clientVersion) const;   // under FMutex
    TDO_Event* FindEvent(const QString& id) const;               // under FMutex

    FakeHttpServer FHttp;
    QString FStartCode;
    mutable std::mutex FFilterMutex;
    TReplyFilter FFilter;

    mutable std::mutex FMutex;
    QString FMinimumVersion;
    std::unique_ptr<TDO_Config_Payment> FFee;
    bool FFeeGiven = false;
    std::vector<std::unique_ptr<TDO_Event>> FEvents;
    std::vector<std::unique_ptr<TDO_UploadedFile>> FUploads;
    std::map<QString, TCoupon> FCoupons;   // by normal-form code
    std::vector<std::unique_ptr<TDO_Coupon_Transaction>> FPending;
    std::vector<std::unique_ptr<TDO_Coupon_Transaction>> FCompleted;
    QStringList FPublishableKeys;
    QStringList FSecretKeys;
    QStringList FTokens;
    int FSerial = 0;
};
