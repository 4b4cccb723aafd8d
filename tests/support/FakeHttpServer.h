// A real HTTP/1.1 server on 127.0.0.1 for tests: one request per connection, each
// connection on its own short-lived thread, the accept loop on a thread of its own, so it
// answers whether or not the test's main thread runs an event loop.
//
//   FakeHttpServer server;
//   ASSERT_TRUE(server.Start());
//   server.AddRoute("POST", "/v1/event", [](const FakeRequest& rq) {
//       return FakeResponse::Make(200, "OK", reply);
//   });
//   server.QueueResponse(FakeResponse::Drop());   // the next request only
//   ... HttpExchange({... server.BaseUrl() + "/v1/event" ...}) ...
//   server.Requests()   // what arrived, in order of arrival
//
// Handlers run on the connection threads and may run concurrently; what they share with
// the test must be thread-safe. A handler that throws answers 500.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived.
struct FakeRequest {
    QByteArray Method;
    QByteArray Target;      // the request target as sent: path and query
    QByteArray Path;        // raw, undecoded, without the query
    QByteArray Query;       // raw, after "?", empty when none
    QByteArray Version;     // "HTTP/1.1"
    FakeHeaders Headers;    // in order, names as sent
    QByteArray Body;        // de-chunked when sent chunked

    // First value of a header, names compared case-insensitively; empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// A gate that holds replies until the test opens it. Shared by the responses it holds.
class FakeGate {
public:
    void Open();
    bool IsOpen() const { return FOpen.load(); }
private:
    std::atomic<bool> FOpen{false};
};

// What the server does with one request.
struct FakeResponse {
    enum TAction {
        Reply,          // send the reply
        DropConnection, // read the request, then close without a byte
        TruncateBody,   // Content-Length of the whole body, send TruncatedBytes of it, close
        NeverReply      // keep the connection open, silent, until the client or the server goes
    };

    int Status = 200;
    QByteArray Reason = "OK";       // sent verbatim on the status line (may be empty)
    FakeHeaders Headers;            // sent as given; Content-Length and Connection: close are
                                    // added unless given here
    QByteArray Body;
    TAction Action = Reply;
    qint64 TruncatedBytes = 0;      // for TruncateBody
    int DelayMs = 0;                // wait before replying (after the gate)
    std::shared_ptr<FakeGate> Gate; // when set, nothing is sent until it opens
    QByteArray Raw;                 // when not empty: sent as the whole reply, byte for byte
    bool StallAfterSending = false; // after sending, keep the connection open and silent until
                                    // the client or the server goes (a transfer that stalls)
    int TrickleMs = 0;              // when > 0: the body goes out one byte at a time, this
                                    // long apart (a reply that never quite stalls)
    int TrickleBytes = 1;           // with TrickleMs: this many bytes at a time

    static FakeResponse Make(int status, const QByteArray& reason, const QByteArray& body = {},
                             const QByteArray& contentType = {});
    static FakeResponse Drop();
    static FakeResponse Truncated(const QByteArray& body, qint64 bytesSent);
    static FakeResponse Never();
    static FakeResponse HeldBy(std::shared_ptr<FakeGate> gate, FakeResponse reply);
    static FakeResponse RawBytes(const QByteArray& bytes);
    // Headers and the first bytesSent of the body, then silence with the connection open.
    static FakeResponse Stalled(const QByteArray& body, qint64 bytesSent);
    // A 200 whose body comes one byte every intervalMs.
    static FakeResponse Trickle(const QByteArray& body, int intervalMs);

    FakeResponse& WithHeader(const QByteArray& name, const QByteArray& value);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();   // Stop()
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. False (see LastError) when it cannot.
    bool Start(quint16 port = 0);
    // Stops accepting, releases every held or silent connection and joins all threads.
    // Bounded: a connection thread waits at most a few seconds on a client that does not
    // read. Safe to call twice.
    void Stop();
    bool IsRunning() const { return FRunning.load(); }
    QString LastError() const;

    quint16 Port() const { return FPort; }
    QString BaseUrl() const;         // "http://127.0.0.1:<port>"

    // Routing: a queued response wins; else the route with the longest matching path
    // prefix and a matching method (empty = any); else the default handler; else 404.
    void SetHandler(FakeHandler handler);
    void AddRoute(const QByteArray& method, const QByteArray& pathPrefix, FakeHandler handler);
    void ClearRoutes();
    // One-shot responses for the next requests, in order, whatever their route.
    void QueueResponse(FakeResponse response);
    void QueueResponses(int count, const FakeResponse& response);
    int QueuedResponses() const;

    // The request log (requests are logged once read whole, before they are answered).
    std::vector<FakeRequest> Requests() const;
    int RequestCount() const;
    FakeRequest LastRequest() const;   // empty when none
    void ClearRequests();
    // Waits until at least count requests have been logged; false on time-out.
    bool WaitForRequests(int count, int timeoutMs = 5000) const;
    // Replies sent whole (status line, headers and the body as planned) so far.
    int RepliesSent() const { return FRepliesSent.load(); }

private:
    struct TRoute {
        QByteArray Method;
        QByteArray Prefix;
        FakeHandler Handler;
    };
    struct TConnection {
        std::thread Thread;
        int Fd = -1;
        std::atomic<bool> Done{false};
    };

    void AcceptLoop();
    void Serve(TConnection* conn);
    FakeResponse Route(const FakeRequest& request);
    void ReapConnections(bool all);

    // Waits until the client's socket is readable, the client went away or the server stops;
    // returns 1 readable, 0 time-out, -1 gone or stopping.
    int WaitReadable(int fd, int timeoutMs) const;
    bool ReadRequest(int fd, FakeRequest& out);
    bool SendAll(int fd, const char* data, qint64 size) const;
    // Waits for pred() while the client stays connected and the server runs.
    // Looks at keepWaiting every pollMs (0: the usual 10 ms) while the client stays.
    bool HoldWhile(int fd, const std::function<bool()>& keepWaiting, int pollMs = 0) const;

    mutable std::mutex FMutex;                 // routes, queue, log, connections, error
    mutable std::condition_variable FLogChanged;
    std::vector<TRoute> FRoutes;
    FakeHandler FDefault;
    std::list<FakeResponse> FQueue;
    std::vector<FakeRequest> FLog;
    std::list<std::unique_ptr<TConnection>> FConnections;
    QString FLastError;

    std::atomic<int> FRepliesSent{0};
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FStopping{false};
    int FListenFd = -1;
    int FWakePipe[2] = {-1, -1};               // written once on Stop: wakes every poll
    quint16 FPort = 0;
    std::thread FAcceptThread;
};
