// The HTTP layer against a real server on loopback.
#include "model/Net_HttpClient.h"
#include "support/AgentRun.h"
#include "support/FakeHttpServer.h"
#include "support/HeldResolver.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// Fills in the URL and two time limits and leaves the other fields at their struct defaults, which
// send a GET. The limits make an exchange that hangs fail the test after seconds; tests that need
// other limits overwrite these on the returned request.
THttpRequest Get(const QString& url)
{
    THttpRequest rq;
    rq.Url = url;
    rq.ConnectTimeoutMs = 2000;
    rq.TransferTimeoutMs = 5000;
    return rq;
}

// GoogleTest builds a new fixture object for each test, so request counts, routes and queued
// replies start empty every time. The start is an ASSERT because a failure in SetUp keeps the test
// body from running against a server that isn't there.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Start()) << Server.LastError().toStdString(); }
    FakeHttpServer Server;
};

// ----- Outcomes: one table of what the server does and what the caller sees -----

struct TOutcome {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores.
    const char* Name;
    std::function<FakeResponse()> Script;   // nullptr: connect to a refusing port
    // Also the lower bound for the measured duration in the rows that expect a time-out.
    int TransferTimeoutMs;
    bool Completed;
    // 0 in the rows that don't complete, even where a status line did arrive, as in TruncatedBody.
    int Status;
    QString Reason;
    QByteArray Body;
    bool TimedOut;
    // Part of the expected error text, compared without regard to case. It is looked at only when
    // Completed is false.
    QString ErrorContains;
    QByteArray WwwAuthenticate;
};

// An error status such as 403 or 500 is still a completed exchange; only a broken or missing reply
// is not. The first body gives its length, 13, because it holds a zero byte that would end a plain
// C string: 5 + 1 + 5 + 2. The two "verweigert" rows send the same letter as UTF-8 (c3 a4) and as
// Latin-1 (e4) and expect the same text. TruncatedBody announces 10 bytes and sends 4, hence "6
// bytes remaining".
const TOutcome kOutcomes[] = {
    {"Ok200", [] { return FakeResponse::Make(200, "OK", QByteArray("hello\0world\r\n", 13), "text/plain"); },
     5000, true, 200, "OK", QByteArray("hello\0world\r\n", 13), false, "", ""},
    {"Forbidden403CustomReason",
     [] { return FakeResponse::Make(403, "Forbidden - Bad Password", "denied"); },
     5000, true, 403, "Forbidden - Bad Password", "denied", false, "", ""},
    {"NotFound404", [] { return FakeResponse::Make(404, "Not Found"); },
     5000, true, 404, "Not Found", "", false, "", ""},
    {"Upgrade426", [] { return FakeResponse::Make(426, "Upgrade Required - Client Too Old"); },
     5000, true, 426, "Upgrade Required - Client Too Old", "", false, "", ""},
    {"ServerError500", [] { return FakeResponse::Make(500, "Internal Server Error", "oops"); },
     5000, true, 500, "Internal Server Error", "oops", false, "", ""},
    {"Challenge401",
     [] {
         // The challenge is expected in the reply's own WwwAuthenticate field, which the other
         // rows expect to be empty.
         return FakeResponse::Make(401, "Unauthorized", "{}")
             .WithHeader("WWW-Authenticate", "Basic realm=\"Tokens\"");
     },
     5000, true, 401, "Unauthorized", "{}", false, "", "Basic realm=\"Tokens\""},
    {"ReasonKeptVerbatim", [] { return FakeResponse::Make(403, " Bad  Password\t "); },
     5000, true, 403, " Bad  Password\t ", "", false, "", ""},
    {"EmptyReason", [] { return FakeResponse::Make(200, ""); },
     5000, true, 200, "", "", false, "", ""},
    {"StatusLineWithoutReason",
     [] { return FakeResponse::RawBytes("HTTP/1.1 202\r\nContent-Length: 0\r\n\r\n"); },
     5000, true, 202, "", "", false, "", ""},
    {"Utf8Reason", [] { return FakeResponse::Make(403, "Zugang verweigert \xc3\xa4"); },
     5000, true, 403, QString::fromUtf8("Zugang verweigert \xc3\xa4"), "", false, "", ""},
    {"Latin1Reason", [] { return FakeResponse::Make(403, "Zugang verweigert \xe4"); },
     5000, true, 403, QString::fromUtf8("Zugang verweigert \xc3\xa4"), "", false, "", ""},
    {"RefusedConnection", nullptr, 5000, false, 0, "", "", false, "Couldn't connect to server", ""},
    {"DroppedConnection", [] { return FakeResponse::Drop(); },
     5000, false, 0, "", "", false, "Empty reply from server", ""},
    {"TruncatedBody", [] { return FakeResponse::Truncated("0123456789", 4); },
     5000, false, 0, "", "", false, "6 bytes remaining", ""},
    {"TimeOutNoReply", [] { return FakeResponse::Never(); },
     250, false, 0, "", "", true, "timed out", ""},
    {"TimeOutMidBody", [] { return FakeResponse::Stalled("0123456789", 3); },
     250, false, 0, "", "", true, "timed out", ""},
};

// GoogleTest finds this through the argument's type and prints the row's name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const TOutcome& c, std::ostream* os) { *os << c.Name; }

// Takes the server from the fixture and the row from the parameter interface, so every row runs
// against its own freshly started server.
class HttpOutcome : public HttpClient, public ::testing::WithParamInterface<TOutcome> {};

TEST_P(HttpOutcome, ReportsWhatTheServerDid)
{
    const TOutcome& c = GetParam();
    // Declared outside the branch so that it outlives the exchange further down, although only the
    // row without a script uses its port.
    TRefusingPort refusing;
    QString url;
    if (c.Script) {
        // The reply has to be queued before the exchange, because HttpExchange blocks this thread
        // until it is over.
        Server.QueueResponse(c.Script());
        url = Server.BaseUrl() + "/v1/x";
    } else {
        url = QStringLiteral("http://127.0.0.1:%1/v1/x").arg(refusing.Port());
    }

    THttpRequest rq = Get(url);
    rq.TransferTimeoutMs = c.TransferTimeoutMs;
    QElapsedTimer timer;
    timer.start();
    const THttpResponse rs = HttpExchange(rq);
    const qint64 elapsed = timer.elapsed();

    EXPECT_EQ(rs.Completed, c.Completed) << rs.ErrorText.toStdString();
    EXPECT_EQ(rs.StatusCode, c.Status);
    EXPECT_EQ(rs.ReasonPhrase, c.Reason);
    EXPECT_EQ(rs.Body, c.Body);
    EXPECT_EQ(rs.TimedOut, c.TimedOut);
    // No row sets ShouldAbort, so a time-out or a dropped connection must not be reported as an
    // abort.
    EXPECT_FALSE(rs.Aborted);
    EXPECT_EQ(rs.WwwAuthenticate, c.WwwAuthenticate);
    // Success and failure exclude each other in the reply: a completed one has no error text, and
    // a failed one has error text but no headers, even if the header block had already come in.
    if (c.Completed) {
        EXPECT_TRUE(rs.ErrorText.isEmpty()) << rs.ErrorText.toStdString();
    } else {
        EXPECT_TRUE(rs.ErrorText.contains(c.ErrorContains, Qt::CaseInsensitive))
            << rs.ErrorText.toStdString();
        EXPECT_TRUE(rs.Headers.isEmpty());
    }
    if (c.TimedOut) {
        // The 20 ms allow for timer granularity. With a limit of 250 the exchange must take at
        // least 230 ms and less than 1750 ms, which also rules out that the 5000 ms set by Get
        // ended it.
        EXPECT_GE(elapsed, c.TransferTimeoutMs - 20);
        EXPECT_LT(elapsed, c.TransferTimeoutMs + 1500);
    }
}

// The lambda puts the row's name in the test name in place of its index, so a single row can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, HttpOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.Name); });

// ----- Abort -----

TEST_F(HttpClient, InterruptionAbortsAHeldExchangeQuickly)
{
    // Shared between this test and the handler, which keeps its own reference for as long as the
    // server holds the handler.
    auto gate = std::make_shared<FakeGate>();
    Server.SetHandler([gate](const FakeRequest&) {
        return FakeResponse::HeldBy(gate, FakeResponse::Make(200, "OK", "late"));
    });
    // Written by the worker and read here only after wait() has returned, so no lock is needed.
    THttpResponse rs;
    // The base URL is fetched on this thread when the lambda is built. The reply is captured by
    // reference, so the worker must have ended before this function returns.
    QThread* worker = QThread::create([&rs, url = Server.BaseUrl()] {
        THttpRequest rq = Get(url + "/held");
        // Far beyond the limits checked below, so the transfer time-out can't be what ends the
        // exchange.
        rq.TransferTimeoutMs = 60000;
        // Asks for the current thread inside the callback, which works only if the callback runs
        // on the thread that called HttpExchange. From another thread it would look at the wrong
        // interruption flag.
        rq.ShouldAbort = [] { return QThread::currentThread()->isInterruptionRequested(); };
        rs = HttpExchange(rq);
    });
    worker->start();
    // Waits until the request has reached the server, so that the interruption meets an exchange
    // waiting for its reply and not one still connecting.
    ASSERT_TRUE(Server.WaitForRequests(1));
    QElapsedTimer timer;
    timer.start();
    worker->requestInterruption();
    ASSERT_TRUE(worker->wait(3000));
    EXPECT_LT(timer.elapsed(), 500);
    delete worker;
    // Opened after the worker has ended, so the held reply can't have been the reason it finished.
    gate->Open();

    EXPECT_TRUE(rs.Aborted);
    EXPECT_FALSE(rs.Completed);
    EXPECT_FALSE(rs.TimedOut);
    EXPECT_EQ(rs.StatusCode, 0);
    EXPECT_TRUE(rs.Body.isEmpty());
}

TEST_F(HttpClient, AbortRequestedBeforeTheStartSendsNothing)
{
    THttpRequest rq = Get(Server.BaseUrl() + "/v1/event");
    rq.Method = "POST";
    rq.Body = "x";
    // True from the first time it is asked, so the exchange has to notice before it sends the
    // request.
    rq.ShouldAbort = [] { return true; };
    const THttpResponse rs = HttpExchange(rq);
    EXPECT_TRUE(rs.Aborted);
    EXPECT_FALSE(rs.Completed);
    // The exchange may have connected, but no request reached the handler.
    EXPECT_EQ(Server.RequestCount(), 0);
}

// ----- What goes out -----

TEST_F(HttpClient, PostBodyAndContentTypeArriveExactly)
{
    // The bytes run through a pattern that shifts by one every 2048 bytes: byte 0 is 0 and byte
    // 2048 is 1. A block that is lost, repeated or swapped therefore shows in the comparison. The
    // odd 7 bytes keep the size off a round buffer boundary.
    QByteArray body;
    for (int i = 0; i < 2 * 1024 * 1024 + 7; ++i)
        body.append(char(i * 7 + (i >> 11)));
    // A blank line is what ends an HTTP header block, so this checks that the body is delimited by
    // its length and not by its content.
    body.append("\r\n\r\n");
    Server.AddRoute("POST", "/v1/event", [](const FakeRequest& rq) {
        // Replies with the number of bytes received, which lets the caller's side check the count
        // as well.
        return FakeResponse::Make(200, "OK", QByteArray::number(rq.Body.size()));
    });

    THttpRequest rq = Get(Server.BaseUrl() + "/v1/event");
    rq.Method = "POST";
    rq.ContentType = "application/octet-stream";
    rq.Body = body;
    rq.Headers.append(qMakePair(QByteArray("X-Trace"), QByteArray("abc def")));
    const THttpResponse rs = HttpExchange(rq);
    ASSERT_TRUE(rs.Completed) << rs.ErrorText.toStdString();
    EXPECT_EQ(rs.Body, QByteArray::number(body.size()));

    ASSERT_EQ(Server.RequestCount(), 1);   // sent once
    const FakeRequest got = Server.LastRequest();
    EXPECT_EQ(got.Method, "POST");
    EXPECT_EQ(got.Path, "/v1/event");
    EXPECT_EQ(got.Version, "HTTP/1.1");
    // Asked for in lower case although the usual spelling has capitals: header names are compared
    // without regard to case.
    EXPECT_EQ(got.Header("content-type"), "application/octet-stream");
    EXPECT_EQ(got.Header("x-trace"), "abc def");
    // libcurl adds "Expect: 100-continue" to a large HTTP/1.1 POST by itself, which can hold the
    // body back while it waits for an interim reply. This body is large enough to bring it on if
    // it were not suppressed.
    EXPECT_FALSE(got.HasHeader("Expect"));
    EXPECT_FALSE(got.HasHeader("Authorization"));
    // The size is known beforehand, so the body goes out with a Content-Length and not in chunks.
    EXPECT_FALSE(got.HasHeader("Transfer-Encoding"));
    EXPECT_EQ(got.Header("Content-Length"), QByteArray::number(body.size()));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of two megabytes.
    EXPECT_TRUE(got.Body == body);
}

TEST_F(HttpClient, PostWithoutContentTypeSendsNoFormType)
{
    // No route is set here, so the server answers 404. That still counts as completed, and the
    // request is recorded for the checks below.
    THttpRequest rq = Get(Server.BaseUrl() + "/p");
    rq.Method = "POST";
    rq.Body = "a=b";
    ASSERT_TRUE(HttpExchange(rq).Completed);
    const FakeRequest got = Server.LastRequest();
    EXPECT_EQ(got.Body, "a=b");
    // libcurl labels a POST as form data when it is given no type, so leaving ContentType empty
    // must also suppress that default.
    EXPECT_TRUE(got.Header("Content-Type").isEmpty());
}

TEST_F(HttpClient, PathAndQueryGoOutUnchanged)
{
    // Only the one segment is encoded: its space becomes %20 and its slash %2F. The %2F in the
    // query is there already and must be neither decoded nor encoded again to %252F.
    const QString url = Server.BaseUrl() + "/v1/customer/fetch_fee/" +
                        EncodePathSegment(QStringLiteral("a b/c")) + "?x=1&y=%2F";
    ASSERT_TRUE(HttpExchange(Get(url)).Completed);
    const FakeRequest got = Server.LastRequest();
    EXPECT_EQ(got.Method, "GET");
    EXPECT_EQ(got.Path, "/v1/customer/fetch_fee/a%20b%2Fc");
    EXPECT_EQ(got.Query, "x=1&y=%2F");
    EXPECT_TRUE(got.Body.isEmpty());
}

TEST_F(HttpClient, BasicCredentialsGoOutOnlyWhenSet)
{
    Server.SetHandler([](const FakeRequest&) { return FakeResponse::Make(200, "OK"); });
    // The same request object serves both exchanges, so the credentials are the only difference
    // between the two logged requests.
    THttpRequest rq = Get(Server.BaseUrl() + "/v1/tokens");
    rq.Method = "POST";
    rq.ContentType = "application/x-www-form-urlencoded";
    rq.Body = "card[number]=4242";
    ASSERT_TRUE(HttpExchange(rq).Completed);
    // The password is empty. The encoded text must still end in the colon that separates user and
    // password.
    rq.BasicAuth = THttpBasicCredentials{QStringLiteral("sk_slbz_0aO06JoOblRCpobqI4wti5jx"), QString()};
    ASSERT_TRUE(HttpExchange(rq).Completed);

    const auto log = Server.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].HasHeader("Authorization"));
    EXPECT_EQ(log[1].Header("Authorization"),
              "Basic " + QByteArray("sk_slbz_0aO06JoOblRCpobqI4wti5jx:").toBase64());
    EXPECT_EQ(log[1].Body, "card[number]=4242");
}

TEST_F(HttpClient, CredentialsNeverShowInTheErrorText)
{
    // A refused connection is a failure that needs no server and does produce an error text.
    TRefusingPort refusing;
    THttpRequest rq = Get(QStringLiteral("http://127.0.0.1:%1/v1/tokens").arg(refusing.Port()));
    rq.BasicAuth = THttpBasicCredentials{QStringLiteral("sk_test_secretkey"), QStringLiteral("pw-secret")};
    const THttpResponse rs = HttpExchange(rq);
    ASSERT_FALSE(rs.Completed);
    // Without this check the two that follow would also pass on an empty text.
    EXPECT_FALSE(rs.ErrorText.isEmpty());
    EXPECT_FALSE(rs.ErrorText.contains(QStringLiteral("sk_test_secretkey")));
    EXPECT_FALSE(rs.ErrorText.contains(QStringLiteral("pw-secret")));
}

TEST_F(HttpClient, HeaderInjectionIsRefusedBeforeAnythingIsSent)
{
    THttpRequest rq = Get(Server.BaseUrl() + "/x");
    // The CR LF inside the value would end this header and begin a second one. The whole request
    // must fail; sending it with the value shortened would not pass, since no request may arrive.
    rq.Headers.append(qMakePair(QByteArray("X-A"), QByteArray("1\r\nX-Injected: 2")));
    const THttpResponse rs = HttpExchange(rq);
    EXPECT_FALSE(rs.Completed);
    EXPECT_FALSE(rs.ErrorText.isEmpty());
    EXPECT_EQ(Server.RequestCount(), 0);
}

// ----- Redirects -----

TEST_F(HttpClient, RedirectsAreFollowedOnlyWhenAskedAndNeverForAPost)
{
    // An empty method matches every method, which is why the POST further down gets this redirect
    // too.
    Server.AddRoute("", "/a", [](const FakeRequest&) {
        return FakeResponse::Make(302, "Found", "moved").WithHeader("Location", "/b");
    });
    Server.AddRoute("", "/b", [](const FakeRequest&) {
        return FakeResponse::Make(200, "OK", "at b").WithHeader("X-Final", "1");
    });

    THttpResponse rs = HttpExchange(Get(Server.BaseUrl() + "/a"));
    EXPECT_EQ(rs.StatusCode, 302);
    EXPECT_EQ(rs.Body, "moved");
    EXPECT_EQ(Server.RequestCount(), 1);

    THttpRequest rq = Get(Server.BaseUrl() + "/a");
    // Following costs two requests, /a and then /b, so the count goes from 1 to 3.
    rq.FollowRedirects = true;
    rs = HttpExchange(rq);
    EXPECT_EQ(rs.StatusCode, 200);
    EXPECT_EQ(rs.ReasonPhrase, "OK");
    EXPECT_EQ(rs.Body, "at b");
    EXPECT_EQ(rs.Header("x-final"), "1");
    // The reply describes the last hop alone; neither the headers nor the body of the redirect are
    // left in it.
    EXPECT_FALSE(rs.HasHeader("Location"));
    EXPECT_EQ(Server.RequestCount(), 3);

    // FollowRedirects is still true here. The POST nevertheless returns the 302 itself and adds
    // one request, not two, so its body is not sent on to the new location.
    rq.Method = "POST";
    rq.Body = "once";
    rs = HttpExchange(rq);
    EXPECT_EQ(rs.StatusCode, 302);
    EXPECT_EQ(Server.RequestCount(), 4);
}

// ----- Body sink and progress -----

TEST_F(HttpClient, BodySinkReceivesALargeBodyAndCanRefuseIt)
{
    // The values repeat every 251 bytes, a prime, so blocks of a power-of-two size don't look
    // alike and a misplaced one is noticed.
    QByteArray big(3 * 1024 * 1024 + 11, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    Server.SetHandler([big](const FakeRequest&) { return FakeResponse::Make(200, "OK", big); });

    QByteArray sunk;
    qint64 lastDl = 0, lastTotal = 0;
    THttpRequest rq = Get(Server.BaseUrl() + "/file");
    // Called with one piece of the body after another; returning true asks for more.
    rq.BodySink = [&sunk](const char* d, qint64 n) { sunk.append(d, n); return true; };
    rq.Progress = [&](qint64 dl, qint64 dlTotal, qint64, qint64) { lastDl = dl; lastTotal = dlTotal; };
    THttpResponse rs = HttpExchange(rq);
    ASSERT_TRUE(rs.Completed) << rs.ErrorText.toStdString();
    // With a sink set, the body goes there and is not also kept in the reply.
    EXPECT_TRUE(rs.Body.isEmpty());
    EXPECT_TRUE(sunk == big);
    // The last progress call must report the finished state: bytes received and total are both
    // 3145739.
    EXPECT_EQ(lastDl, big.size());
    EXPECT_EQ(lastTotal, big.size());

    qint64 taken = 0;
    rq.Progress = nullptr;
    // Counts the piece it refuses as well, and returns false once 100000 bytes have been reached.
    rq.BodySink = [&taken](const char*, qint64 n) { taken += n; return taken < 100000; };
    rs = HttpExchange(rq);
    EXPECT_FALSE(rs.Completed);
    // A refusal by the sink is a failure with its own text, not an abort, which is what
    // ShouldAbort stands for.
    EXPECT_FALSE(rs.Aborted);
    EXPECT_EQ(rs.ErrorText, "Unable to store the reply body");
    EXPECT_LT(taken, big.size());
}

// ----- Only a 200's body -----

// With ReadBodyOf200Only the status line decides: a refusal with a body past the ceiling,
// or one whose body trickles for ever, is a complete reply at once; a 200 is still held
// to the ceiling. Without it every status is held alike (the card provider's refusals are
// read).
TEST_F(HttpClient, OnlyA200sBodyIsReadWhenAsked)
{
    // 262144 bytes, four times the ceiling of 65536 set in the loop.
    const QByteArray large(256 * 1024, 'x');
    struct TCase {
        const char* Name;
        std::function<FakeResponse()> Script;
        bool Only200;
        bool Completed;
        int Status;
        bool TooLarge;
    } cases[] = {
        {"426LargeBody", [&] { return FakeResponse::Make(426, "Upgrade Required", large); }, true, true, 426, false},
        {"404AnnouncedPastCeiling",
         [&] {
             // Announces the full length but sends none of the body, so the announced length alone
             // is past the ceiling. The status must settle the outcome before that length does.
             FakeResponse r = FakeResponse::Truncated(large, 0);
             r.Status = 404;
             r.Reason = "Not Found";
             return r;
         },
         true, true, 404, false},
        {"500Trickling",
         [&] {
             // An exchange that waited for the end of this body would run past the limit on the
             // elapsed time below.
             FakeResponse r = FakeResponse::Trickle(large, 1000);
             r.Status = 500;
             r.Reason = "Internal Server Error";
             return r;
         },
         true, true, 500, false},
        {"426NoBodyAnnounced",
         [] { return FakeResponse::RawBytes("HTTP/1.1 426 Upgrade Required\r\nConnection: close\r\n\r\n" +
                                            QByteArray(200 * 1024, 'y')); },
         true, true, 426, false},
        {"200StillHeldToTheCeiling", [&] { return FakeResponse::Make(200, "OK", large); }, true, false, 0, true},
        {"426HeldAlikeWhenNotAsked", [&] { return FakeResponse::Make(426, "Upgrade Required", large); }, false,
         false, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.QueueResponse(c.Script());
        THttpRequest rq = Get(Server.BaseUrl() + "/v1/x");
        // This ceiling applies to every row; what differs is whether the status lets the body be
        // skipped.
        rq.MaxReplyBytes = 64 * 1024;
        // Well above the 2000 ms checked below, as is the transfer time-out from Get, so a pass
        // can't be owed to one of these limits.
        rq.TotalTimeoutMs = 20000;
        rq.ReadBodyOf200Only = c.Only200;
        QElapsedTimer timer;
        timer.start();
        const THttpResponse rs = HttpExchange(rq);
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(rs.Completed, c.Completed) << rs.ErrorText.toStdString();
        EXPECT_EQ(rs.TooLarge, c.TooLarge);
        if (c.Completed) {
            EXPECT_EQ(rs.StatusCode, c.Status);
            EXPECT_FALSE(rs.ReasonPhrase.isEmpty());
            EXPECT_TRUE(rs.Body.isEmpty());
            // Headers are kept although the body is skipped. The row built from raw bytes has a
            // Connection header and no length, hence the two alternatives.
            EXPECT_TRUE(rs.HasHeader("Connection") || rs.HasHeader("Content-Length"));
        } else {
            // Only the beginning of the text is fixed here, so more may follow it.
            EXPECT_TRUE(rs.ErrorText.startsWith(QStringLiteral("The server's reply is too large")))
                << rs.ErrorText.toStdString();
        }
    }
}

// ----- What a callback throws -----

// Nothing may unwind through libcurl: a body sink that runs out of memory, or throws
// anything else, ends the exchange, told for what it was.
TEST_F(HttpClient, ASinkThatThrowsEndsTheExchangeWithItsReason)
{
    Server.SetHandler([](const FakeRequest&) { return FakeResponse::Make(200, "OK", QByteArray(100000, 'z')); });
    THttpRequest rq = Get(Server.BaseUrl() + "/file");
    // The return type is spelled out because a lambda that does nothing but throw would be deduced
    // as void, which doesn't convert to a callback returning bool.
    rq.BodySink = [](const char*, qint64) -> bool { throw std::bad_alloc(); };
    THttpResponse rs = HttpExchange(rq);
    EXPECT_FALSE(rs.Completed);
    EXPECT_TRUE(rs.OutOfMemory);
    EXPECT_EQ(rs.ErrorText, QStringLiteral("The program ran out of memory"));

    rq.BodySink = [](const char*, qint64) -> bool { throw std::runtime_error("disk went away"); };
    rs = HttpExchange(rq);
    EXPECT_FALSE(rs.Completed);
    // The same request is used again, so this also shows that the flag from the exchange before
    // doesn't carry over. For other exceptions the text of what() becomes the error text.
    EXPECT_FALSE(rs.OutOfMemory);
    EXPECT_EQ(rs.ErrorText, QStringLiteral("disk went away"));

    // Removed so that the progress callback is the only one left that can throw.
    rq.BodySink = nullptr;
    rq.Progress = [](qint64, qint64, qint64, qint64) { throw std::bad_alloc(); };
    rs = HttpExchange(rq);
    EXPECT_TRUE(rs.OutOfMemory);
}

// ----- A name lookup that never answers -----

// The connect time-out, the deadline and a stop each end the exchange on time although
// the lookup is still stuck: it is left behind, not waited for.
TEST_F(HttpClient, AStalledNameLookupHoldsNeitherTimeOutsNorAStop)
{
    struct TCase {
        const char* Name;
        int ConnectMs;
        // 0 sets no deadline; the rows with 0 are expected to run for 400 and 500 ms.
        int DeadlineMs;
        int AbortAfterMs;   // 0: none
        // When the row's one short limit falls due. The other limits, including the 5000 ms
        // transfer time-out from Get, lie well beyond it, so the end can be put down to that
        // limit.
        int EndsByMs;
        bool TimedOut;
    } cases[] = {
        {"ConnectTimeOut", 500, 0, 0, 500, true},
        {"Deadline", 30000, 700, 0, 700, true},
        {"Stop", 30000, 0, 400, 400, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // HeldResolver holds the lookup of this name until Release, so no connection is ever tried
        // and the port doesn't matter.
        THttpRequest rq = Get(QStringLiteral("http://%1:8080/v1/x").arg(QLatin1String(HeldResolver::kHost)));
        rq.ConnectTimeoutMs = c.ConnectMs;
        rq.TotalTimeoutMs = c.DeadlineMs;
        QElapsedTimer timer;
        timer.start();
        if (c.AbortAfterMs > 0)
            rq.ShouldAbort = [&timer, &c] { return timer.elapsed() >= c.AbortAfterMs; };
        const THttpResponse rs = HttpExchange(rq);
        const qint64 elapsed = timer.elapsed();
        EXPECT_FALSE(rs.Completed);
        EXPECT_EQ(rs.TimedOut, c.TimedOut) << rs.ErrorText.toStdString();
        EXPECT_EQ(rs.Aborted, c.AbortAfterMs > 0);
        // For the deadline row this allows 650 ms up to just under 1700 ms. The lower bound
        // catches an exchange that fails at once in place of waiting.
        EXPECT_GE(elapsed, c.EndsByMs - 50);
        EXPECT_LT(elapsed, c.EndsByMs + 1000);
        // The lookup itself is still stuck: nothing waited for it.
        EXPECT_EQ(HeldResolver::Waiting(), 1);
        // Lets the stuck lookup finish before the next row starts. Otherwise the next count would
        // be 2, and a lookup could outlast the test.
        HeldResolver::Release();
        EXPECT_TRUE(HeldResolver::WaitIdle());
    }
}

// ----- Many at once -----

TEST_F(HttpClient, ConcurrentExchangesEachGetTheirOwnReply)
{
    // Echoes path and body, so a reply that ends up with the wrong caller can be told apart.
    Server.SetHandler([](const FakeRequest& rq) {
        return FakeResponse::Make(200, "OK", rq.Path + "|" + rq.Body);
    });
    constexpr int kThreads = 8, kEach = 5;
    // Raised from all threads and hence atomic. The threads count successes, and the one check is
    // made after they have been joined.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing it. The rest is captured
        // by reference, which holds because the threads are joined before those variables go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                THttpRequest rq = Get(Server.BaseUrl() + QStringLiteral("/t%1/%2").arg(t).arg(i));
                rq.Method = "POST";
                // Different for every request: thread 3, round 2 sends 302 to /t3/2 and must get
                // back "/t3/2|302".
                rq.Body = QByteArray::number(t * 100 + i);
                const THttpResponse rs = HttpExchange(rq);
                if (rs.Completed && rs.Body == QStringLiteral("/t%1/%2|").arg(t).arg(i).toUtf8() + rq.Body)
                    ++good;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), kThreads * kEach);
    // 8 threads with 5 requests make 40. A higher count would mean that a request was sent twice.
    EXPECT_EQ(Server.RequestCount(), kThreads * kEach);
}

// ----- Path segments -----

TEST(EncodePathSegment, EscapesEverythingButUnreserved)
{
    // Letters, digits and - . _ ~ pass unchanged, which is why ".." does too. Everything else is
    // escaped byte by byte from its UTF-8 form with capital hex digits, so one character can
    // become several escapes: the euro sign gives %E2%82%AC. A null string gives an empty one.
    const struct {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("a b/c"), QStringLiteral("a%20b%2Fc")},
        {QStringLiteral("AZaz09-._~"), QStringLiteral("AZaz09-._~")},
        {QStringLiteral("?#&=+%"), QStringLiteral("%3F%23%26%3D%2B%25")},
        {QStringLiteral(".."), QStringLiteral("..")},
        {QString::fromUtf8("\xc3\xa4\xe2\x82\xac"), QStringLiteral("%C3%A4%E2%82%AC")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodePathSegment(c.In), c.Out) << c.In.toStdString();
}

// ----- The fake server's own scripting -----

TEST_F(HttpClient, ServerQueueOverridesRoutesForTheNextRequestsOnly)
{
    Server.AddRoute("GET", "/v1", [](const FakeRequest&) { return FakeResponse::Make(200, "OK", "v1"); });
    Server.AddRoute("GET", "/v1/event", [](const FakeRequest&) { return FakeResponse::Make(200, "OK", "event"); });
    Server.AddRoute("POST", "/v1/event", [](const FakeRequest&) { return FakeResponse::Make(201, "Created"); });
    Server.AddRoute("GET", "/boom", [](const FakeRequest&) -> FakeResponse { throw std::runtime_error("bad"); });
    // Queued replies come before the routes and ignore the path: they answer both a path with a
    // route and /other, which has none.
    Server.QueueResponses(2, FakeResponse::Make(503, "Busy"));

    const QString base = Server.BaseUrl();
    EXPECT_EQ(HttpExchange(Get(base + "/v1/event")).StatusCode, 503);
    EXPECT_EQ(HttpExchange(Get(base + "/other")).StatusCode, 503);
    EXPECT_EQ(Server.QueuedResponses(), 0);
    EXPECT_EQ(HttpExchange(Get(base + "/v1/event/upload")).Body, "event");   // longest prefix
    EXPECT_EQ(HttpExchange(Get(base + "/v1/coupon")).Body, "v1");
    THttpRequest post = Get(base + "/v1/event");
    post.Method = "POST";
    EXPECT_EQ(HttpExchange(post).StatusCode, 201);                           // method counts
    // No route is a prefix of this path, and the queue is empty by now.
    EXPECT_EQ(HttpExchange(Get(base + "/nothing")).StatusCode, 404);
    // An exception in a handler reaches the client as a 500 with the exception's text as the body.
    const THttpResponse boom = HttpExchange(Get(base + "/boom"));
    EXPECT_EQ(boom.StatusCode, 500);
    EXPECT_EQ(boom.Body, "bad");
}

TEST_F(HttpClient, ServerDelaysAReplyAndHoldsItUntilTheGateOpens)
{
    FakeResponse delayed = FakeResponse::Make(200, "OK", "slow");
    delayed.DelayMs = 200;
    Server.QueueResponse(delayed);
    QElapsedTimer timer;
    timer.start();
    THttpResponse rs = HttpExchange(Get(Server.BaseUrl() + "/d"));
    // 10 ms below the delay, to allow for timer granularity.
    EXPECT_GE(timer.elapsed(), 190);
    EXPECT_EQ(rs.Body, "slow");

    auto gate = std::make_shared<FakeGate>();
    Server.QueueResponse(FakeResponse::HeldBy(gate, FakeResponse::Make(200, "OK", "released")));
    // This exchange blocks until the gate opens, so it needs its own thread. The reply it writes
    // is read again only after the join.
    std::thread client([&] { rs = HttpExchange(Get(Server.BaseUrl() + "/g")); });
    // Counts from the server's start: the delayed request was the first and this is the second.
    // Opening the gate any earlier could let the reply through without its ever having been held.
    ASSERT_TRUE(Server.WaitForRequests(2));
    gate->Open();
    client.join();
    EXPECT_EQ(rs.Body, "released");
}

TEST(FakeHttpServer, StopReleasesSilentConnectionsAndCanUseAFixedPort)
{
    auto server = std::make_unique<FakeHttpServer>();
    ASSERT_TRUE(server->Start());
    // Start without an argument chooses the port itself, so it can be read only after the start.
    const quint16 port = server->Port();
    EXPECT_EQ(server->BaseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    server->SetHandler([](const FakeRequest&) { return FakeResponse::Never(); });

    THttpResponse rs;
    std::thread client([&] { rs = HttpExchange(Get(server->BaseUrl() + "/never")); });
    // Makes sure that there is a connection waiting in silence when Stop is called.
    ASSERT_TRUE(server->WaitForRequests(1));
    QElapsedTimer timer;
    timer.start();
    server->Stop();
    // Less than the client's transfer time-out of 5000 ms, so Stop can't simply have waited for
    // the client to give up.
    EXPECT_LT(timer.elapsed(), 1000);
    client.join();
    EXPECT_FALSE(rs.Completed);
    EXPECT_FALSE(server->IsRunning());

    // The same port again, as a standalone run with a fixed port would take it.
    FakeHttpServer again;
    ASSERT_TRUE(again.Start(port)) << again.LastError().toStdString();
    EXPECT_EQ(again.Port(), port);
    EXPECT_EQ(HttpExchange(Get(again.BaseUrl() + "/x")).StatusCode, 404);

    // The server above still holds the port, so this start must fail and say why.
    FakeHttpServer clash;
    EXPECT_FALSE(clash.Start(port));
    EXPECT_FALSE(clash.LastError().isEmpty());
}

} // namespace
