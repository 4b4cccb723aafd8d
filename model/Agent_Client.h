// The agents: worker threads that perform one exchange with the event server or the coupon
// server each, and leave their outcome in result fields that the form which started them
// reads in its handler of finished() on the main thread.
//
// Life of an agent (see the form side in the ui layer):
//   auto* a = new TAgent_Client_Event(baseUrl, request);   // copies its inputs, not started
//   connect(a, &QThread::finished, form, [form, a]{ form->AgentTerminated(a); });
//   a->start();
// The agent deletes itself (deleteLater) once finished() has been delivered; a handler must
// copy what it keeps. Stop() detaches every receiver and forgets the agent: its exchange
// runs to its end (the server may already be creating an event, storing an upload or
// redeeming a coupon), its outcome goes nowhere and the agent frees itself. Only at program
// exit does StopAllAndWait() cut off what still runs, and waits, bounded. (The lifecycle
// itself is TAgent_Thread's.)
//
// Outcome of every agent: StatusCode is the reply's HTTP status with its reason phrase as
// StatusText, or one of the agents' own codes:
//   1 "Cannot reach server"                       no reply and no reason known
//   2 "Cannot reach server (<reason>)"            no reply: refused, timed out, dropped,
//                                                 past its deadline, too large, cut off at
//                                                 exit, or the request could not be made
//     or, where the server is not to blame, a     the program ran out of memory, could not
//     plain text (TAgent_Thread::FailureText,     start the agent's thread, or the request
//     RequestTooLargeText)                        is too large for any reply to carry back
//   3 "Agent does not support action"             a 200 to a request action this agent
//                                                 cannot read
//   4 "Unable to read response" (fee agent) or    a 200 whose body does not decipher,
//     "Unable to read response (<reason>)"        parse or hold the expected record
// Only the body of a 200 is read: any other reply ends at its status line, however large
// or slow its body. Success is true only when the body was read whole into the result
// record (the version check: whenever a reply arrived), and never when the agent's body
// failed on its way. 426 sets OldClient (fee, event and upload agents).
#pragma once

#include "model/Agent_Thread.h"

#include <QString>
#include <memory>

class TDO_Config_Payment;
class TDO_Coupon_Request;
class TDO_Coupon_Transaction;
class TDO_Event;
class TDO_Event_Request;
class TDO_Event_WithUploadedList;
class TDO_UploadedFile;
class TDO_UploadedFile_Request;
class TDOX_BaseCorvantis;
struct THttpRequest;

class TAgent_Client_Base : public TAgent_Thread {
    Q_OBJECT
public:
    explicit TAgent_Client_Base(const QString& baseUrl);
    ~TAgent_Client_Base() override;

    QString BaseURL() const { return FBaseURL; }
    bool Success() const { return FSuccess; }
    qint32 StatusCode() const { return FStatusCode; }
    QString StatusText() const { return FStatusText; }
    bool OldClient() const { return FOldClient; }

    // What one exchange may legitimately carry back and how long it may take in all
    // (sending the request included). A reply over the ceiling or an exchange past its
    // deadline fails as own code 2 with the reason in words.
    struct TExchangeLimits {
        qint64 MaxReplyBytes;
        int DeadlineMs;
    };
    // The version check's reply is its status line; the fee information and a coupon
    // transaction are a few records.
    static constexpr TExchangeLimits kLimitsVersion{64 << 10, 60000};
    static constexpr TExchangeLimits kLimitsFee{1 << 20, 60000};
    static constexpr TExchangeLimits kLimitsCoupon{1 << 20, 120000};
    // An event with its question document (up to 5 MB, as Base64) and its student and
    // upload lists. A create or update gets more (FitToRequest): its reply carries back
    // the event with the document that was sent.
    static constexpr TExchangeLimits kLimitsEvent{64 << 20, 600000};
    // The stored upload (an answer file of up to 1 MB, as Base64); its reply carries the
    // file back, so a larger request gets more (FitToRequest).
    static constexpr TExchangeLimits kLimitsUpload{16 << 20, 600000};
    // One downloaded answer file, as Base64 in its record: answer files of 150 MB and more.
    static constexpr TExchangeLimits kLimitsDownload{qint64(256) << 20, 1800000};

    // A request prototype for one exchange: content type "application/octet-stream",
    // certificate checks on, bounded connect and transfer time-outs, the exchange's reply
    // ceiling and deadline. Only the program's exit (StopAllAndWait) cuts it short; a
    // stopped agent's exchange runs to its end. Without limits: those of a download, the
    // largest.
    static THttpRequest NewClient();
    static THttpRequest NewClient(const TExchangeLimits& limits);

    // Every posted request is fitted to its size before it goes out, since a reply may
    // carry back what was sent (an event with its question document, an upload with its
    // file): the reply may hold twice the request and a quarter of the exchange's own
    // ceiling more, and the exchange may take as long as the request and a reply of its
    // size need at kSlowLinkBytesPerSecond, plus half its own deadline for the server's
    // work, where these are more than the exchange's own ceiling and deadline. Small
    // requests keep their exchange's own limits.
    static constexpr qint64 kSlowLinkBytesPerSecond = 32 << 10;
    // A request larger than this is refused before anything is sent: no reply could carry
    // it back within a ceiling the program can hold.
    static constexpr qint64 kMaxRequestBytes = qint64(256) << 20;
    static TExchangeLimits LimitsForRequest(const TExchangeLimits& own, qint64 requestBytes);
    static void FitToRequest(THttpRequest& rq, qint64 requestBytes);
    // The refusal of a request of that size: "The request is too large to send (...)".
    static QString RequestTooLargeText(qint64 requestBytes);

    // Stop(), StopAllAndWait(msecs), SetTimeoutsForTests(connectMs, transferMs): see
    // TAgent_Thread.

    // The own codes' texts.
    static const char* const kTextCannotReach;        // "Cannot reach server"
    static const char* const kTextUnsupportedAction;  // "Agent does not support action"
    static const char* const kTextUnableToRead;       // "Unable to read response"

protected:
    // Anything Execute throws, or a thread that could not start: Success and OldClient
    // false, own code 2 with the failure in words.
    void ReportFailure(TFailure failure, const QString& detail) override;
    void SetStatus(qint32 code, const QString& text);
    void SetSuccess(bool v) { FSuccess = v; }
    void SetOldClient(bool v) { FOldClient = v; }

    // The exchange every agent makes. Each returns true when a reply arrived: code and text
    // are then its status and reason phrase and body its body (read only for a 200).
    // False: no reply; code and text hold own code 1 or 2. A request body that cannot be
    // made is not sent (code 2).
    static bool ExchangeGet(const THttpRequest& client, const QString& url, qint32& code,
                            QString& text, QByteArray& body);
    static bool ExchangePostEnvelope(const THttpRequest& client, const QString& url,
                                     const TDOX_BaseCorvantis& record, qint32& code,
                                     QString& text, QByteArray& body);
    // Loads a 200 body into record under the exchange start code; the body is taken (read
    // in place, left empty). False, with code 4 and "Unable to read response (<reason>)",
    // when it does not decipher, parse or hold the record's element, or cannot be read.
    static bool ReadEnvelope(QByteArray& body, TDOX_BaseCorvantis& record, qint32& code,
                             QString& text);
    // The same for a body deciphered already (as it arrived): the plain document.
    static bool ReadDeciphered(QByteArray& body, TDOX_BaseCorvantis& record, qint32& code,
                               QString& text);
    // Code 4 with the text of a reply that does not decipher.
    static void SetUndecipherable(qint32& code, QString& text);
    // The exchange start code of the installation (throws EZoltError when the installation
    // settings cannot be loaded).
    static QString ExchangeStartCode();

private:
    // Loads body into record, deciphered under the exchange start code unless it is plain
    // already; false with code 4.
    static bool ReadBody(QByteArray& body, TDOX_BaseCorvantis& record, qint32& code,
                         QString& text, bool deciphered);

    QString FBaseURL;
    bool FSuccess = false;
    qint32 FStatusCode = 0;
    QString FStatusText;
    bool FOldClient = false;
};

class TAgent_Client_CheckVersion : public TAgent_Client_Base {
    Q_OBJECT
public:
    TAgent_Client_CheckVersion(const QString& baseUrl, const QString& version);
    QString Version() const { return FVersion; }
    bool IsVersionOK() const { return StatusCode() == 202; }
protected:
    void Execute() override;
private:
    QString FVersion;
};

class TAgent_Client_Customer : public TAgent_Client_Base {
    Q_OBJECT
public:
    TAgent_Client_Customer(const QString& baseUrl, const QString& customerId);
    ~TAgent_Client_Customer() override;
    QString CustomerID() const { return FCustomerID; }
    const TDO_Config_Payment* Payment() const { return FPayment.get(); }   // nullptr until read
protected:
    void Execute() override;
private:
    QString FCustomerID;
    std::unique_ptr<TDO_Config_Payment> FPayment;
};

class TAgent_Client_Coupon : public TAgent_Client_Base {
    Q_OBJECT
public:
    TAgent_Client_Coupon(const QString& baseUrl, const TDO_Coupon_Request& request);
    ~TAgent_Client_Coupon() override;
    const TDO_Coupon_Request* Request() const { return FRequest.get(); }
    const TDO_Coupon_Transaction* Transaction() const { return FTransaction.get(); }
    // The whole coupon exchange without a thread. On true, response is the transaction read.
    static bool Perform(const THttpRequest& client, const QString& baseUrl,
                        const TDO_Coupon_Request& request,
                        std::unique_ptr<TDOX_BaseCorvantis>& response,
                        qint32& statusCode, QString& statusText);
protected:
    void Execute() override;
private:
    std::unique_ptr<TDO_Coupon_Request> FRequest;
    std::unique_ptr<TDO_Coupon_Transaction> FTransaction;
};

class TAgent_Client_Event : public TAgent_Client_Base {
    Q_OBJECT
public:
    TAgent_Client_Event(const QString& baseUrl, const TDO_Event_Request& request);
    ~TAgent_Client_Event() override;
    // The largest question document a create or update may carry: as Base64 text in its
    // request it leaves room within kMaxRequestBytes for the rest of the event. The event
    // dialogs refuse a larger one before the payment is asked for.
    static constexpr qint64 kMaxQuestionDocumentBytes = qint64(160) << 20;
    static_assert(kMaxQuestionDocumentBytes / 3 * 4 / 76 * 77 + (qint64(32) << 20) < kMaxRequestBytes);
    const TDO_Event_Request* Request() const { return FRequest.get(); }
    const TDO_Event* Event() const { return FEvent.get(); }                       // actions 1 to 5
    const TDO_Event_WithUploadedList* EventUL() const { return FEventUL.get(); }  // action 6
protected:
    void Execute() override;
private:
    std::unique_ptr<TDO_Event_Request> FRequest;
    std::unique_ptr<TDO_Event> FEvent;
    std::unique_ptr<TDO_Event_WithUploadedList> FEventUL;
};

class TAgent_Client_Upload : public TAgent_Client_Base {
    Q_OBJECT
public:
    TAgent_Client_Upload(const QString& baseUrl, const TDO_UploadedFile_Request& request);
    ~TAgent_Client_Upload() override;
    const TDO_UploadedFile_Request* Request() const { return FRequest.get(); }
    const TDO_UploadedFile* Upload() const { return FUpload.get(); }
protected:
    void Execute() override;
private:
    std::unique_ptr<TDO_UploadedFile_Request> FRequest;
    std::unique_ptr<TDO_UploadedFile> FUpload;
};
