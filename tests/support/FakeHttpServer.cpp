/*
 * Accepts loopback TCP connections and answers one HTTP request on each, playing out a reply that
 * may be held, delayed, cut short or trickled. An accept thread polls the listening socket and
 * starts a thread per connection; that thread reads and logs the request, picks a reply from the
 * queue, a route or the default handler, sends it and closes. FMutex guards the routes, queue, log
 * and connection list that these threads share with the test. Stop wakes the polls through a pipe,
 * joins the accept thread before the connection threads, and closes the pipe only after both.
 */
#include "support/FakeHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadStallMs = 10000;         // a client that sends nothing for this long is dropped
// Checked only while no line end has been found, so it bounds the bytes buffered for an unfinished
// line, not the header section as a whole.
constexpr qsizetype kMaxHeaderBytes = 1 << 20;
constexpr int kSendTimeoutSec = 5;          // a client that does not read is dropped
constexpr int kHoldPollMs = 10;

// The first match wins. An absent header and one with an empty value both return empty, so a
// caller that must tell them apart passes found.
QByteArray HeaderOf(const FakeHeaders& headers, const QByteArray& name, bool* found = nullptr)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return h.second;
        }
    }
    if (found)
        *found = false;
    return {};
}

// Reads errno, so it has to run before another call can change it; Start builds the text before
// fail closes any descriptor.
QString ErrnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Reads from a client socket through a buffer, waking on the server's stop.
class TReader {
public:
    TReader(int fd, std::function<int(int, int)> waitReadable)
        : FFd(fd), FWait(std::move(waitReadable)) {}

    // Appends what the socket has; false on end of stream, error, stall or stop.
    bool More()
    {
        // The time-out starts afresh for each chunk: a slow client that keeps sending is not cut
        // off, only one that stays silent for the whole interval.
        const int w = FWait(FFd, kReadStallMs);
        if (w <= 0)
            return false;
        char chunk[16384];
        const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        Buffer.append(chunk, qsizetype(n));
        return true;
    }
    // Yields one line without its CRLF and leaves what follows in Buffer for the next call. A
    // stream that ends in mid-line gives false.
    bool Line(QByteArray& line)
    {
        for (;;) {
            const qsizetype at = Buffer.indexOf("\r\n");
            if (at >= 0) {
                line = Buffer.left(at);
                Buffer.remove(0, at + 2);
                return true;
            }
            if (Buffer.size() > kMaxHeaderBytes || !More())
                return false;
        }
    }
    // Appends to out rather than replacing it, which lets ReadRequest join chunks into one body. A
    // count of 0 succeeds without touching the socket; on failure out is unchanged.
    bool Exactly(qint64 count, QByteArray& out)
    {
        while (Buffer.size() < count)
            if (!More())
                return false;
        out.append(Buffer.left(qsizetype(count)));
        Buffer.remove(0, qsizetype(count));
        return true;
    }

    // Bytes received but not yet consumed. One recv may bring the headers and the start of the
    // body together, so both readers take from here before asking the socket for more.
    QByteArray Buffer;

private:
    int FFd;
    std::function<int(int, int)> FWait;
};

} // namespace

// ----- FakeRequest -----

QByteArray FakeRequest::Header(const QByteArray& name) const { return HeaderOf(Headers, name); }

bool FakeRequest::HasHeader(const QByteArray& name) const
{
    bool found = false;
    HeaderOf(Headers, name, &found);
    return found;
}

// ----- FakeGate, FakeResponse -----

void FakeGate::Open() { FOpen.store(true); }

FakeResponse FakeResponse::Make(int status, const QByteArray& reason, const QByteArray& body,
                                const QByteArray& contentType)
{
    FakeResponse r;
    r.Status = status;
    r.Reason = reason;
    r.Body = body;
    if (!contentType.isEmpty())
        r.Headers.append({"Content-Type", contentType});
    return r;
}

FakeResponse FakeResponse::Drop()
{
    FakeResponse r;
    r.Action = DropConnection;
    return r;
}

FakeResponse FakeResponse::Truncated(const QByteArray& body, qint64 bytesSent)
{
    FakeResponse r;
    r.Action = TruncateBody;
    r.Body = body;
    r.TruncatedBytes = bytesSent;
    return r;
}

FakeResponse FakeResponse::Never()
{
    FakeResponse r;
    r.Action = NeverReply;
    return r;
}

// Replaces a gate the reply already had. Copies of the result share the gate, so one Open releases
// all of them.
FakeResponse FakeResponse::HeldBy(std::shared_ptr<FakeGate> gate, FakeResponse reply)
{
    reply.Gate = std::move(gate);
    return reply;
}

FakeResponse FakeResponse::Stalled(const QByteArray& body, qint64 bytesSent)
{
    FakeResponse r = Truncated(body, bytesSent);
    r.StallAfterSending = true;
    return r;
}

FakeResponse FakeResponse::Trickle(const QByteArray& body, int intervalMs)
{
    FakeResponse r = Make(200, "OK", body);
    r.TrickleMs = intervalMs;
    return r;
}

FakeResponse FakeResponse::RawBytes(const QByteArray& bytes)
{
    FakeResponse r;
    r.Raw = bytes;
    return r;
}

// Appends without replacing, so the same name given twice is sent twice.
FakeResponse& FakeResponse::WithHeader(const QByteArray& name, const QByteArray& value)
{
    Headers.append({name, value});
    return *this;
}

// ----- FakeHttpServer -----

FakeHttpServer::FakeHttpServer() = default;

FakeHttpServer::~FakeHttpServer() { Stop(); }

QString FakeHttpServer::LastError() const
{
    std::lock_guard lock(FMutex);
    return FLastError;
}

QString FakeHttpServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

bool FakeHttpServer::Start(quint16 port)
{
    // A second Start on a running server succeeds and ignores the port it was given.
    if (FRunning.load())
        return true;
    // Undoes whatever Start has acquired so far and puts the descriptors back to -1, so that Start
    // can be tried again.
    auto fail = [this](const QString& text) {
        {
            std::lock_guard lock(FMutex);
            FLastError = text;
        }
        if (FListenFd >= 0)
            ::close(FListenFd);
        FListenFd = -1;
        for (int& fd : FWakePipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        return false;
    };

    // Non-blocking, so the write in Stop cannot hang.
    if (::pipe2(FWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(ErrnoText("pipe"));
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0)
        return fail(ErrnoText("socket"));
    const int one = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail(ErrnoText("bind"));
    if (::listen(FListenFd, 128) != 0)
        return fail(ErrnoText("listen"));
    // With port 0 the system picks the port at bind, so the real number has to be read back before
    // BaseUrl can be used.
    socklen_t len = sizeof addr;
    if (::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(ErrnoText("getsockname"));
    FPort = ntohs(addr.sin_port);

    // An earlier Stop leaves this true, and the accept loop would quit on its first pass if it
    // were not cleared before the thread starts.
    FStopping.store(false);
    FRunning.store(true);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void FakeHttpServer::Stop()
{
    // Covers a server that never started and a second call: both have no thread to join.
    if (!FAcceptThread.joinable())
        return;
    FStopping.store(true);
    const char byte = 1;
    (void)!::write(FWakePipe[1], &byte, 1);
    // Joined first, so that no new connection can join the list while the existing ones are being
    // shut down.
    FAcceptThread.join();
    {
        // Unblocks a connection thread that sits in a send.
        std::lock_guard lock(FMutex);
        // Serve sets Fd to -1 under the same lock when it closes the socket, so a descriptor
        // number already reused elsewhere is never shut down here.
        for (auto& c : FConnections)
            if (c->Fd >= 0)
                ::shutdown(c->Fd, SHUT_RDWR);
    }
    // The connection threads poll the wake pipe, so they must have ended before its descriptors
    // are closed.
    ReapConnections(true);
    ::close(FListenFd);
    FListenFd = -1;
    for (int& fd : FWakePipe) {
        ::close(fd);
        fd = -1;
    }
    FRunning.store(false);
}

void FakeHttpServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
        // The one-second time-out lets finished connection threads be joined even when no new
        // client arrives.
        const int rc = ::poll(fds, 2, 1000);
        if (FStopping.load() || (fds[1].revents & POLLIN))
            break;
        ReapConnections(false);
        if (rc <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval tv{kSendTimeoutSec, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        auto conn = std::make_unique<TConnection>();
        conn->Fd = fd;
        TConnection* raw = conn.get();
        {
            // Listed before its thread starts, so Stop can find the socket. The Thread member
            // needs no lock: only this thread uses it, and Stop after joining this thread.
            std::lock_guard lock(FMutex);
            FConnections.push_back(std::move(conn));
        }
        raw->Thread = std::thread([this, raw] { Serve(raw); });
    }
}

void FakeHttpServer::ReapConnections(bool all)
{
    // Entries are moved out under the lock but joined without it, because a connection thread
    // needs FMutex to finish and would deadlock against a join made while holding it.
    std::list<std::unique_ptr<TConnection>> finished;
    {
        std::lock_guard lock(FMutex);
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            if (all || (*it)->Done.load()) {
                finished.push_back(std::move(*it));
                it = FConnections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        if (c->Thread.joinable())
            c->Thread.join();
}

// The byte in the wake pipe is never read, so once Stop has written it every later poll returns at
// once too. A hang-up by the client comes back as 1, and the recv that follows reports it.
int FakeHttpServer::WaitReadable(int fd, int timeoutMs) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
    const int rc = ::poll(fds, 2, timeoutMs);
    if (FStopping.load() || (fds[1].revents & POLLIN))
        return -1;
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    if (rc == 0)
        return 0;
    return 1;
}

// Returns true when keepWaiting turns false, and false when the client leaves or the server stops.
// A client that merely closes its sending side counts as gone, through POLLRDHUP.
bool FakeHttpServer::HoldWhile(int fd, const std::function<bool()>& keepWaiting, int pollMs) const
{
    while (keepWaiting()) {
        pollfd fds[2] = {{fd, POLLRDHUP, 0}, {FWakePipe[0], POLLIN, 0}};
        const int rc = ::poll(fds, 2, pollMs > 0 ? pollMs : kHoldPollMs);
        if (FStopping.load() || (fds[1].revents & POLLIN))
            return false;
        if (rc > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
            return false;   // the client went away
    }
    return true;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the process; a send time-out also
// gives false.
bool FakeHttpServer::SendAll(int fd, const char* data, qint64 size) const
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// False means the request was malformed or incomplete; Serve then closes without logging or
// answering it.
bool FakeHttpServer::ReadRequest(int fd, FakeRequest& out)
{
    TReader reader(fd, [this](int f, int ms) { return WaitReadable(f, ms); });

    QByteArray line;
    if (!reader.Line(line))
        return false;
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3)
        return false;
    out.Method = parts[0];
    out.Target = parts[1];
    out.Version = parts[2];
    // Splits at the first question mark: "/a?x=1?y" gives the path "/a" and the query "x=1?y".
    const qsizetype q = out.Target.indexOf('?');
    out.Path = q < 0 ? out.Target : out.Target.left(q);
    out.Query = q < 0 ? QByteArray() : out.Target.mid(q + 1);

    for (;;) {
        if (!reader.Line(line))
            return false;
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        out.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    // Such a client may hold back its body until it sees this interim reply, so it must go out
    // before the body is read.
    if (out.Header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
        static const QByteArray cont = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!SendAll(fd, cont.constData(), cont.size()))
            return false;
    }

    if (out.Header("Transfer-Encoding").toLower().contains("chunked")) {
        for (;;) {
            if (!reader.Line(line))
                return false;
            const qsizetype semi = line.indexOf(';');
            bool ok = false;
            // Sizes are hexadecimal and may carry an extension after a semicolon: "1a;x=y"
            // announces 26 bytes.
            const qint64 size = (semi < 0 ? line : line.left(semi)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return false;
            if (size == 0) {
                do {                       // trailers up to the empty line
                    if (!reader.Line(line))
                        return false;
                } while (!line.isEmpty());
                break;
            }
            QByteArray crlf;
            if (!reader.Exactly(size, out.Body) || !reader.Exactly(2, crlf) || crlf != "\r\n")
                return false;
        }
    } else {
        // Without a Content-Length the body stays empty; reading to the end of the stream would
        // stall on a client that is waiting for its reply.
        bool found = false;
        const QByteArray cl = HeaderOf(out.Headers, "Content-Length", &found);
        if (found) {
            bool ok = false;
            const qint64 size = cl.toLongLong(&ok);
            if (!ok || size < 0)
                return false;
            if (!reader.Exactly(size, out.Body))
                return false;
        }
    }
    return true;
}

FakeResponse FakeHttpServer::Route(const FakeRequest& request)
{
    // The handler is copied out and called after the lock is released, so it may call the server's
    // own methods and does not hold up other connections.
    FakeHandler handler;
    {
        std::lock_guard lock(FMutex);
        if (!FQueue.empty()) {
            FakeResponse r = std::move(FQueue.front());
            FQueue.pop_front();
            return r;
        }
        // Starts at -1 so that an empty prefix, of length 0, can still match.
        qsizetype best = -1;
        for (const auto& route : FRoutes) {
            if (!route.Method.isEmpty() && route.Method != request.Method)
                continue;
            // Plain text comparison: "/v1/event" (9 characters) also matches "/v1/event/upload",
            // but a route for the latter (16) wins. Between equal lengths the route added first
            // stays.
            if (!request.Path.startsWith(route.Prefix) || route.Prefix.size() <= best)
                continue;
            best = route.Prefix.size();
            handler = route.Handler;
        }
        if (!handler)
            handler = FDefault;
    }
    if (!handler)
        return FakeResponse::Make(404, "Not Found", "no route\n", "text/plain");
    try {
        return handler(request);
    } catch (const std::exception& e) {
        return FakeResponse::Make(500, "Internal Server Error", QByteArray(e.what()), "text/plain");
    } catch (...) {
        return FakeResponse::Make(500, "Internal Server Error", "handler failed", "text/plain");
    }
}

// Runs on the connection's own thread. Each stage goes ahead only if the one before it succeeded,
// and every path ends in the closing steps below, which set Done for the reaper.
void FakeHttpServer::Serve(TConnection* conn)
{
    const int fd = conn->Fd;
    FakeRequest request;
    if (ReadRequest(fd, request)) {
        {
            // The lock ends before the notification and before routing, which takes the same
            // mutex. Logging first lets WaitForRequests return while the reply is still held by a
            // gate.
            std::lock_guard lock(FMutex);
            FLog.push_back(request);
        }
        FLogChanged.notify_all();

        const FakeResponse response = Route(request);
        bool go = true;
        if (response.Gate) {
            const std::shared_ptr<FakeGate> gate = response.Gate;
            go = HoldWhile(fd, [&gate] { return !gate->IsOpen(); });
        }
        if (go && response.DelayMs > 0) {
            // The deadline is set only after the gate has opened, so the two waits add up.
            const auto until = Clock::now() + std::chrono::milliseconds(response.DelayMs);
            go = HoldWhile(fd, [until] { return Clock::now() < until; });
        }
        if (go) {
            switch (response.Action) {
            case FakeResponse::DropConnection:
                break;
            case FakeResponse::NeverReply:
                HoldWhile(fd, [] { return true; });
                break;
            case FakeResponse::Reply:
            case FakeResponse::TruncateBody: {
                QByteArray head;
                if (response.Raw.isEmpty()) {
                    head = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + response.Reason + "\r\n";
                    for (const auto& h : response.Headers)
                        head += h.first + ": " + h.second + "\r\n";
                    // The length is that of the whole body even for a truncated or HEAD reply: a
                    // body of 100 bytes cut at 40 announces 100 and sends 40.
                    bool has = false;
                    HeaderOf(response.Headers, "Content-Length", &has);
                    if (!has)
                        head += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
                    HeaderOf(response.Headers, "Connection", &has);
                    if (!has)
                        head += "Connection: close\r\n";
                    head += "\r\n";
                } else {
                    head = response.Raw;
                }
                // Stays 0 for a raw reply, which is already complete in head, and for HEAD, which
                // gets headers only.
                qint64 bodyBytes = 0;
                if (response.Raw.isEmpty() && request.Method != "HEAD")
                    bodyBytes = response.Action == FakeResponse::TruncateBody
                        ? qBound<qint64>(0, response.TruncatedBytes, response.Body.size())
                        : response.Body.size();
                bool sent = SendAll(fd, head.constData(), head.size());
                if (response.TrickleMs > 0) {
                    const qint64 piece = std::max(1, response.TrickleBytes);
                    for (qint64 at = 0; sent && at < bodyBytes; at += piece) {
                        // Taken before the send, so the interval runs from the start of one piece
                        // to the start of the next. There is no wait after the last piece: three
                        // pieces take two intervals.
                        const auto next = Clock::now() + std::chrono::milliseconds(response.TrickleMs);
                        const qint64 n = std::min(piece, bodyBytes - at);
                        sent = SendAll(fd, response.Body.constData() + at, n) &&
                               (at + n == bodyBytes || HoldWhile(fd, [next] { return Clock::now() < next; },
                                                                 std::min(kHoldPollMs, response.TrickleMs)));
                    }
                } else {
                    sent = sent && SendAll(fd, response.Body.constData(), bodyBytes);
                }
                // A truncated reply counts too once its planned part is out, and it is counted
                // before any stall begins.
                if (sent)
                    FRepliesSent.fetch_add(1);
                if (sent && response.StallAfterSending)
                    HoldWhile(fd, [] { return true; });
                break;
            }
            }
        }
    }

    // Close gracefully: stop sending, then let the client read what was sent and go.
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    // Closing a socket with unread input can reset the connection and lose the reply before the
    // client reads it. Input is therefore discarded until the client closes, is silent for 200 ms,
    // or two seconds have passed.
    const auto until = Clock::now() + std::chrono::milliseconds(2000);
    while (Clock::now() < until && WaitReadable(fd, 200) > 0) {
        if (::recv(fd, sink, sizeof sink, 0) <= 0)
            break;
    }
    {
        std::lock_guard lock(FMutex);
        conn->Fd = -1;
        ::close(fd);
    }
    // Set last, so a thread picked for joining has nothing left to do and holds up the accept loop
    // only briefly.
    conn->Done.store(true);
}

void FakeHttpServer::SetHandler(FakeHandler handler)
{
    std::lock_guard lock(FMutex);
    FDefault = std::move(handler);
}

void FakeHttpServer::AddRoute(const QByteArray& method, const QByteArray& pathPrefix,
                              FakeHandler handler)
{
    std::lock_guard lock(FMutex);
    FRoutes.push_back({method, pathPrefix, std::move(handler)});
}

// Queued responses stay and are still served first.
void FakeHttpServer::ClearRoutes()
{
    std::lock_guard lock(FMutex);
    FRoutes.clear();
    FDefault = nullptr;
}

void FakeHttpServer::QueueResponse(FakeResponse response)
{
    std::lock_guard lock(FMutex);
    FQueue.push_back(std::move(response));
}

// The copies share the response's gate, if it has one. A count of zero or less queues nothing.
void FakeHttpServer::QueueResponses(int count, const FakeResponse& response)
{
    std::lock_guard lock(FMutex);
    for (int i = 0; i < count; ++i)
        FQueue.push_back(response);
}

int FakeHttpServer::QueuedResponses() const
{
    std::lock_guard lock(FMutex);
    return int(FQueue.size());
}

std::vector<FakeRequest> FakeHttpServer::Requests() const
{
    std::lock_guard lock(FMutex);
    return FLog;
}

int FakeHttpServer::RequestCount() const
{
    std::lock_guard lock(FMutex);
    return int(FLog.size());
}

FakeRequest FakeHttpServer::LastRequest() const
{
    std::lock_guard lock(FMutex);
    return FLog.empty() ? FakeRequest() : FLog.back();
}

void FakeHttpServer::ClearRequests()
{
    std::lock_guard lock(FMutex);
    FLog.clear();
}

bool FakeHttpServer::WaitForRequests(int count, int timeoutMs) const
{
    // Counts what the log holds now, so requests removed by ClearRequests no longer count. The
    // wait releases the mutex, which lets connection threads add to the log meanwhile.
    std::unique_lock lock(FMutex);
    return FLogChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return int(FLog.size()) >= count; });
}
