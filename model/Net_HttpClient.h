// One blocking HTTP/1.1 exchange, for use inside a worker thread; the only unit that
// speaks to libcurl.
//
// Every call makes its own connection (no reuse, no cookies), checks server certificates,
// follows no redirect unless asked and never sends a request twice: a POST that fails on
// the way is reported, not repeated. The call returns when the reply has arrived whole, the
// connection failed, the exchange timed out or the caller asked it to stop (ShouldAbort).
// The time-outs, the deadline and a stop hold through a name lookup that never returns:
// the lookup is left behind, not waited for.
//
//   THttpRequest rq;
//   rq.Method = "POST";
//   rq.Url = baseUrl + "/v1/event";
//   rq.ContentType = "application/octet-stream";
//   rq.Body = envelope;
//   rq.ShouldAbort = [] { return QThread::currentThread()->isInterruptionRequested(); };
//   THttpResponse rs = HttpExchange(rq);
//   if (!rs.Completed) ... rs.ErrorText ...; else if (rs.StatusCode == 200) ... rs.Body ...
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// HTTP Basic credentials. They go into the Authorization header only; they never appear
// in an error text.
struct THttpBasicCredentials {
    QString User;
    QString Password;
};

struct THttpRequest {
    QByteArray Method = "GET";          // "GET", "POST" or any other token
    QString Url;                        // http:// or https:// only
    QByteArray ContentType;             // sent when not empty (a POST without one sends none)
    QByteArray Body;                    // sent for every method but GET and HEAD
    THttpHeaders Headers;               // further request headers, sent as given
    std::optional<THttpBasicCredentials> BasicAuth;  // sent with the first request when set

    int ConnectTimeoutMs = 15000;       // to establish the connection (TLS included)
    // The longest time the exchange may go without a byte moving once connected; waiting
    // for the server's reply counts. A large upload or download that keeps moving runs on.
    int TransferTimeoutMs = 120000;
    // An upper bound for the whole exchange, from the start of the connection to the last
    // byte of the reply; 0 = none. A server that keeps trickling bytes ends here.
    int TotalTimeoutMs = 0;
    // The largest reply body accepted, in bytes; 0 = no limit. A reply announcing a larger
    // Content-Length is refused at its headers, any other once it grows past the limit.
    qint64 MaxReplyBytes = 0;
    // GET and HEAD only (a POST is never sent twice): at most 5, http/https only, the
    // credentials go to the first host only.
    bool FollowRedirects = false;
    // When true, only a 200 reply's body is read: any other final reply ends at its
    // headers, complete, with its status, reason phrase and headers and an empty body. Its
    // body is neither waited for nor held to MaxReplyBytes, so the status line decides
    // however large or slow the body behind it.
    bool ReadBodyOf200Only = false;

    // Checked regularly while the exchange runs (at least every 50 ms) and from libcurl's
    // progress callback; true ends the exchange with Aborted set.
    std::function<bool()> ShouldAbort;
    // Called as data moves: bytes received, expected total (0 = unknown), bytes sent,
    // total to send.
    std::function<void(qint64 dlNow, qint64 dlTotal, qint64 ulNow, qint64 ulTotal)> Progress;
    // When set, the reply body goes here instead of THttpResponse::Body. Return false to
    // stop the exchange (it then ends not Completed). Bodies of interim replies (100
    // Continue, a followed redirect) are not passed on. When the exchange ends not
    // Completed, the sink may have received part of a body.
    std::function<bool(const char* data, qint64 size)> BodySink;
    // With a BodySink: called once the final reply's headers are in, before its body, with
    // the body length it announces (-1 when none), so that the sink can size its memory.
    std::function<void(int status, qint64 length)> BodyStarts;
};

struct THttpResponse {
    // True when a whole HTTP reply was received, whatever its status. When false,
    // StatusCode is 0 and ReasonPhrase, Headers and Body are empty, even if part of a
    // reply had arrived (a truncated 200 is never mistaken for one).
    bool Completed = false;
    int StatusCode = 0;
    QString ReasonPhrase;               // as sent on the status line; "" when absent
    THttpHeaders Headers;               // of the final reply, in order, names as sent
    QByteArray Body;                    // empty when a BodySink was given
    QString ErrorText;                  // why the exchange did not complete
    bool TimedOut = false;              // the connect, transfer or total time ran out
    bool TooLarge = false;              // the reply body was larger than MaxReplyBytes
    bool Aborted = false;               // ShouldAbort returned true
    bool OutOfMemory = false;           // memory for the reply could not be had
    QByteArray WwwAuthenticate;         // the reply's WWW-Authenticate challenge(s), joined by ", "

    // First value of a header, names compared case-insensitively; empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

THttpResponse HttpExchange(const THttpRequest& request);

// Percent-encodes one URL path segment: letters, digits and "-._~" stay, every other UTF-8
// byte (the slash and the space included) becomes %XX.
QString EncodePathSegment(const QString& segment);
