#include "model/Net_HttpClient.h"

#include <QStringDecoder>
#include <QUrl>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl needs one process-wide initialisation before the first handle.
void EnsureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The reason phrase is taken as UTF-8 when it is valid UTF-8, else as Latin-1, so that
// every byte the server sent shows up.
QString DecodeReason(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

bool HasLineBreak(const QByteArray& bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

// The state of one exchange, shared with libcurl's callbacks.
struct TExchange {
    const THttpRequest* Request = nullptr;
    bool FollowsRedirects = false;

    bool SawStatusLine = false;         // of the current (last) reply
    int ParsedStatus = 0;
    QByteArray Reason;
    THttpHeaders Headers;
    QByteArray Body;
    bool SinkRefused = false;
    qint64 Received = 0;                // body bytes of the current reply
    bool OverLimit = false;             // the reply outgrew MaxReplyBytes
    bool EndedAtHeaders = false;        // a final reply whose body is not read (ReadBodyOf200Only)
    bool OutOfMemory = false;           // a callback could not get memory
    QString CallbackError;              // a callback (the caller's sink or progress) threw

    bool Connected = false;
    Clock::time_point LastActivity = Clock::now();
    curl_off_t LastMoved = 0;
    bool AbortRequested = false;

    bool InterimReply() const
    {
        // 1xx replies precede the real one; the body of a redirect that libcurl follows
        // is not the caller's either.
        if (ParsedStatus >= 100 && ParsedStatus < 200)
            return true;
        if (FollowsRedirects && ParsedStatus >= 300 && ParsedStatus < 400) {
            for (const auto& h : Headers)
                if (h.first.compare("location", Qt::CaseInsensitive) == 0)
                    return true;
        }
        return false;
    }

    void Touch() { LastActivity = Clock::now(); }

    bool CheckAbort()
    {
        if (!AbortRequested && Request->ShouldAbort && Request->ShouldAbort())
            AbortRequested = true;
        return AbortRequested;
    }
};

size_t OnHeader(TExchange* x, char* data, size_t n)
{
    x->Touch();
    QByteArray line(data, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);

    if (line.startsWith("HTTP/")) {
        // A new status line: a new reply begins (after 100 Continue or a redirect).
        x->SawStatusLine = true;
        x->Headers.clear();
        x->Reason.clear();
        x->ParsedStatus = 0;
        x->Body.clear();
        x->Received = 0;
        const qsizetype sp1 = line.indexOf(' ');
        if (sp1 > 0) {
            const qsizetype sp2 = line.indexOf(' ', sp1 + 1);
            const QByteArray code = sp2 < 0 ? line.mid(sp1 + 1) : line.mid(sp1 + 1, sp2 - sp1 - 1);
            x->ParsedStatus = code.toInt();
            if (sp2 >= 0)
                x->Reason = line.mid(sp2 + 1);
        }
        return n;
    }
    if (line.isEmpty()) {
        // End of the header block: a final reply whose body is not wanted ends here; one
        // that announces more than the ceiling is refused before its body; otherwise its
        // buffer is sized once.
        if (!x->InterimReply() && x->Request->ReadBodyOf200Only && x->ParsedStatus != 200) {
            x->EndedAtHeaders = true;
            return 0;
        }
        if (!x->InterimReply()) {
            bool ok = false;
            qint64 length = -1;
            for (const auto& h : x->Headers)
                if (h.first.compare("content-length", Qt::CaseInsensitive) == 0)
                    length = h.second.toLongLong(&ok);
            const qint64 max = x->Request->MaxReplyBytes;
            if (ok && max > 0 && length > max) {
                x->OverLimit = true;
                return 0;
            }
            if (ok && length > 0 && !x->Request->BodySink)
                x->Body.reserve(qsizetype(length));
            if (x->Request->BodySink && x->Request->BodyStarts)
                x->Request->BodyStarts(x->ParsedStatus, ok ? length : -1);
        }
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        QByteArray name = line.left(colon).trimmed();
        QByteArray value = line.mid(colon + 1).trimmed();
        x->Headers.append({name, value});
    }
    return n;
}

size_t OnBody(TExchange* x, char* data, size_t n)
{
    x->Touch();
    if (x->InterimReply())
        return n;
    x->Received += qint64(n);
    if (x->Request->MaxReplyBytes > 0 && x->Received > x->Request->MaxReplyBytes) {
        x->OverLimit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (x->Request->BodySink) {
        if (!x->Request->BodySink(data, qint64(n))) {
            x->SinkRefused = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }
    x->Body.append(data, qsizetype(n));
    return n;
}

int OnProgress(TExchange* x, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    const curl_off_t moved = dlNow + ulNow;
    if (moved != x->LastMoved) {
        x->LastMoved = moved;
        x->Touch();
        if (x->Request->Progress)
            x->Request->Progress(qint64(dlNow), qint64(dlTotal), qint64(ulNow), qint64(ulTotal));
    }
    return x->CheckAbort() ? 1 : 0;
}

// libcurl's callbacks: nothing may unwind through libcurl. What a callback throws ends the
// exchange, and is told as what it was.
template <class F>
auto Guarded(TExchange* x, auto failed, F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        x->OutOfMemory = true;
    } catch (const std::exception& e) {
        x->CallbackError = QString::fromUtf8(e.what());
    } catch (...) {
        x->CallbackError = QStringLiteral("Unknown error");
    }
    return failed;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<TExchange*>(userdata);
    const size_t n = size * count;
    return Guarded(x, size_t(0), [&] { return OnHeader(x, data, n); });
}

size_t WriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto* x = static_cast<TExchange*>(userdata);
    const size_t n = size * count;
    return Guarded(x, size_t(CURL_WRITEFUNC_ERROR), [&] { return OnBody(x, data, n); });
}

int ProgressCallback(void* userdata, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                     curl_off_t ulNow)
{
    auto* x = static_cast<TExchange*>(userdata);
    return Guarded(x, 1, [&] { return OnProgress(x, dlTotal, dlNow, ulTotal, ulNow); });
}

// Called once the connection stands, before the request goes out: from here on the
// transfer time-out counts.
int PrereqCallback(void* userdata, char*, char*, int, int)
{
    auto* x = static_cast<TExchange*>(userdata);
    x->Connected = true;
    x->Touch();
    return CURL_PREREQFUNC_OK;
}

// Removes any occurrence of the credentials from a text meant for the user.
QString Scrub(QString text, const THttpRequest& request)
{
    if (!request.BasicAuth)
        return text;
    for (const QString& secret : {request.BasicAuth->Password, request.BasicAuth->User}) {
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

struct TCurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TCurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct TCurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// "1 MB", "64 KB", "100 bytes": a size as the user reads it.
QString SizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString DurationText(int ms)
{
    if (ms % 1000 != 0)
        return QStringLiteral("%1 milliseconds").arg(ms);
    const int s = ms / 1000;
    return s == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(s);
}

QByteArray JoinChallenges(const THttpHeaders& headers)
{
    QList<QByteArray> challenges;
    for (const auto& hd : headers)
        if (hd.first.compare("www-authenticate", Qt::CaseInsensitive) == 0)
            challenges.append(hd.second);
    return challenges.join(", ");
}

THttpResponse Failure(const QString& text)
{
    THttpResponse r;
    r.ErrorText = text;
    return r;
}

} // namespace

QByteArray THttpResponse::Header(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool THttpResponse::HasHeader(const QByteArray& name) const
{
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

THttpResponse HttpExchange(const THttpRequest& request)
{
    EnsureCurlGlobal();

    const QByteArray method = request.Method.isEmpty() ? QByteArray("GET") : request.Method;
    if (HasLineBreak(method) || method.contains(' '))
        return Failure(QStringLiteral("Invalid request method"));
    if (HasLineBreak(request.ContentType))
        return Failure(QStringLiteral("Invalid content type"));
    for (const auto& h : request.Headers) {
        if (h.first.isEmpty() || HasLineBreak(h.first) || h.first.contains(':') ||
            HasLineBreak(h.second))
            return Failure(QStringLiteral("Invalid request header"));
    }
    const QByteArray url = request.Url.toUtf8();
    if (url.isEmpty())
        return Failure(QStringLiteral("Missing URL"));

    std::unique_ptr<CURL, TCurlEasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, TCurlMultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return Failure(QStringLiteral("Unable to create an HTTP connection"));
    CURL* h = easy.get();

    THttpResponse response;
    TExchange x;
    x.Request = &request;

    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A fresh connection that is closed afterwards: libcurl re-sends a request only when
    // a reused connection turns out dead, which then cannot happen.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, request.ConnectTimeoutMs)));
    // A name lookup runs on a thread of libcurl's own, which libcurl would otherwise join
    // when the exchange ends: a lookup that stalls would hold the connect time-out, the
    // deadline and the program's exit for as long as it stalls. With this the lookup is
    // left to end by itself (it frees its own memory when it returns).
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    // The whole-exchange deadline is this loop's own (below), so that its text says what
    // happened; the reply ceiling is checked in the callbacks (libcurl's own check would
    // refuse an announced length whatever the status, before ReadBodyOf200Only could
    // pass a reply that is not read).
    // Only a GET or HEAD follows redirects: a redirected POST would be sent a second time.
    x.FollowsRedirects = request.FollowRedirects && (method == "GET" || method == "HEAD");
    if (x.FollowsRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &PrereqCallback);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &x);

    // Method and body.
    const bool isGet = method == "GET";
    const bool isHead = method == "HEAD";
    const bool sendsBody = !isGet && !isHead && (method == "POST" || !request.Body.isEmpty());
    if (isGet) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (isHead) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (sendsBody) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.constData());
        }
        if (method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    // Headers: ours only. "Expect:" keeps libcurl from waiting for a 100 Continue; an empty
    // "Content-Type:" removes libcurl's default form type from a POST without a type.
    std::unique_ptr<curl_slist, TCurlSlistDeleter> headerList;
    auto addHeader = [&headerList](const QByteArray& line) {
        curl_slist* next = curl_slist_append(headerList.get(), line.constData());
        if (next) {
            (void)headerList.release();
            headerList.reset(next);
        }
        return next != nullptr;
    };
    bool headersOk = addHeader("Expect:");
    if (sendsBody || !request.ContentType.isEmpty())
        headersOk = headersOk && addHeader("Content-Type: " + request.ContentType);
    for (const auto& hd : request.Headers)
        headersOk = headersOk && addHeader(hd.first + ": " + hd.second);
    if (!headersOk)
        return Failure(QStringLiteral("Unable to create an HTTP connection"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

    QByteArray user, password;
    if (request.BasicAuth) {
        user = request.BasicAuth->User.toUtf8();
        password = request.BasicAuth->Password.toUtf8();
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }

    // Asked to stop before anything went out: nothing is sent.
    if (x.CheckAbort()) {
        response.Aborted = true;
        response.ErrorText = QStringLiteral("Request aborted");
        return response;
    }

    // The transfer runs on a multi handle so that this loop can look at ShouldAbort and the
    // transfer time-out at short intervals, however long libcurl itself would wait.
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return Failure(QStringLiteral("Unable to create an HTTP connection"));

    const auto transferLimit = std::chrono::milliseconds(qMax(1, request.TransferTimeoutMs));
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::milliseconds(qMax(0, request.TotalTimeoutMs));
    CURLcode result = CURLE_OK;
    bool done = false;
    bool ownTimeout = false;
    bool ownDeadline = false;
    bool ownAbort = false;
    x.Touch();
    while (!done) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            qstrncpy(errorBuffer, curl_multi_strerror(mc), sizeof errorBuffer);
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (x.CheckAbort()) {
            ownAbort = true;
            break;
        }
        const auto now = Clock::now();
        if (request.TotalTimeoutMs > 0 && now >= deadline) {
            ownDeadline = true;
            break;
        }
        if (x.Connected && now - x.LastActivity >= transferLimit) {
            ownTimeout = true;
            break;
        }
        mc = curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            qstrncpy(errorBuffer, curl_multi_strerror(mc), sizeof errorBuffer);
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), h);

    if (x.EndedAtHeaders && !ownAbort && !x.OutOfMemory && x.CallbackError.isEmpty()) {
        // A reply whose body is not read: whole as far as it is wanted.
        response.Completed = true;
        response.StatusCode = x.ParsedStatus;
        response.ReasonPhrase = DecodeReason(x.Reason);
        response.Headers = std::move(x.Headers);
        response.WwwAuthenticate = JoinChallenges(response.Headers);
        return response;
    }
    if (x.OutOfMemory) {
        response.OutOfMemory = true;
        response.ErrorText = QStringLiteral("The program ran out of memory");
        return response;
    }
    if (!x.CallbackError.isEmpty()) {
        response.ErrorText = Scrub(x.CallbackError, request);
        return response;
    }
    if (ownAbort || (done && result == CURLE_ABORTED_BY_CALLBACK && x.AbortRequested)) {
        response.Aborted = true;
        response.ErrorText = QStringLiteral("Request aborted");
        return response;
    }
    if (x.OverLimit || (done && result == CURLE_FILESIZE_EXCEEDED)) {
        response.TooLarge = true;
        response.ErrorText = QStringLiteral("The server's reply is too large (more than %1)")
                                 .arg(SizeText(request.MaxReplyBytes));
        return response;
    }
    if (ownDeadline) {
        response.TimedOut = true;
        response.ErrorText = QStringLiteral("The server did not complete its reply within %1")
                                 .arg(DurationText(request.TotalTimeoutMs));
        return response;
    }
    if (ownTimeout) {
        response.TimedOut = true;
        response.ErrorText = QStringLiteral("Operation timed out after %1 milliseconds without data")
                                 .arg(request.TransferTimeoutMs);
        return response;
    }
    if (!done || result != CURLE_OK || !x.SawStatusLine) {
        response.TimedOut = result == CURLE_OPERATION_TIMEDOUT;
        QString text = QString::fromUtf8(errorBuffer).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(done ? result : CURLE_FAILED_INIT));
        if (x.SinkRefused)
            text = QStringLiteral("Unable to store the reply body");
        response.ErrorText = Scrub(text, request);
        return response;
    }

    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    response.Completed = true;
    response.StatusCode = code > 0 ? int(code) : x.ParsedStatus;
    response.ReasonPhrase = DecodeReason(x.Reason);
    response.Headers = std::move(x.Headers);
    response.Body = std::move(x.Body);
    response.WwwAuthenticate = JoinChallenges(response.Headers);
    return response;
}

QString EncodePathSegment(const QString& segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}
