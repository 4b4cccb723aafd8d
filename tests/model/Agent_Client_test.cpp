// The agents against the fake event server on loopback: outcomes per reply, the action
// rules, what goes on the wire, and the agents' life (self-deletion, stop, exit).
#include "model/Agent_Client.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Net_HttpClient.h"
#include "model/O_TVServer_Config.h"
#include "model/Payment_Data.h"
#include "model/Payment_Stripe_Data.h"
#include "model/Payment_Stripe_Tools.h"
#include "support/AgentRun.h"
#include "support/OpenSslOracle.h"
#include "support/FakeEventServer.h"
#include "support/HeldResolver.h"

#include <QAbstractEventDispatcher>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace {

const QString kEventPassword = QStringLiteral("secret-pw");

QString AppVersion()
{
    return TquilUtil_ApplicationVersion::Version_AsString(QString());
}

// What a form's handler would see.
struct TSeen {
    bool Success = false;
    bool OldClient = false;
    qint32 StatusCode = -1;
    QString StatusText;
    bool HasRecord = false;
};

// ---- the five agents, each ready to succeed against the fake server

enum TAgentKind { akVersion, akFee, akCoupon, akEvent, akUpload };

const char* KindName(TAgentKind k)
{
    switch (k) {
    case akVersion: return "Version";
    case akFee: return "Fee";
    case akCoupon: return "Coupon";
    case akEvent: return "Event";
    case akUpload: return "Upload";
    }
    return "?";
}

class AgentEnv {
public:
    explicit AgentEnv(FakeEventServer& server)
        : FServer(server)
    {
        TDO_Event event;
        event.SetName(QStringLiteral("Midterm"));
        event.SetPassword(kEventPassword);
        event.Quorvel()->SetResourceFilename(QStringLiteral("q.pdf"));
        EventID = server.AddEvent(event);
        server.AddCoupon(QStringLiteral("SPRING0001"), 100);
    }

    TAgent_Client_Base* Make(TAgentKind kind, const QString& baseUrl) const
    {
        switch (kind) {
        case akVersion:
            return new TAgent_Client_CheckVersion(baseUrl, QString());
        case akFee:
            return new TAgent_Client_Customer(baseUrl, QStringLiteral("CUST-1"));
        case akCoupon: {
            TDO_Coupon_Request rq;
            rq.SetAction(TDO_Coupon_Request::raCreateTransaction);
            rq.CouponCode()->SetCode(QStringLiteral("spring 0001"));
            rq.Redeemer()->Duplicate(TDO_Coupon_Redeemer::CreateTest().get());
            return new TAgent_Client_Coupon(baseUrl, rq);
        }
        case akEvent: {
            TDO_Event_Request rq;
            rq.SetAction(TDO_Event_Request::raFetch);
            rq.SetID(EventID);
            rq.SetPassword(kEventPassword);
            rq.SetClientVersion(AppVersion());
            return new TAgent_Client_Event(baseUrl, rq);
        }
        case akUpload: {
            TDO_UploadedFile_Request rq;
            rq.SetAction(TDO_UploadedFile_Request::ufaSubmit);
            rq.SetEventID(EventID);
            rq.SetStudentID(QStringLiteral("Ann"));
            rq.SetProtectedInfo(QStringLiteral("1234"));
            rq.SetFilename(QStringLiteral("answer.pdf"));
            rq.FileData()->SetData(QByteArray("%PDF-1.4 answer"));
            rq.SetClientVersion(AppVersion());
            rq.SetPassword(QStringLiteral("x"));
            return new TAgent_Client_Upload(baseUrl, rq);
        }
        }
        return nullptr;
    }

    static bool HasRecord(TAgentKind kind, TAgent_Client_Base* a)
    {
        switch (kind) {
        case akVersion: return false;
        case akFee: return static_cast<TAgent_Client_Customer*>(a)->Payment() != nullptr;
        case akCoupon: return static_cast<TAgent_Client_Coupon*>(a)->Transaction() != nullptr;
        case akEvent: return static_cast<TAgent_Client_Event*>(a)->Event() != nullptr;
        case akUpload: return static_cast<TAgent_Client_Upload*>(a)->Upload() != nullptr;
        }
        return false;
    }

    QString EventID;

private:
    FakeEventServer& FServer;
};

TSeen RunKind(TAgentKind kind, TAgent_Client_Base* agent)
{
    TSeen seen;
    const bool done = RunAgent(agent, [&](TAgent_Client_Base* a) {
        seen.Success = a->Success();
        seen.OldClient = a->OldClient();
        seen.StatusCode = a->StatusCode();
        seen.StatusText = a->StatusText();
        seen.HasRecord = AgentEnv::HasRecord(kind, a);
    });
    EXPECT_TRUE(done) << "the agent's handler never ran";
    return seen;
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAgent_Thread::SetTimeoutsForTests(2000, 1500);
        ASSERT_TRUE(Server.Start()) << Server.Http().LastError().toStdString();
    }
    void TearDown() override
    {
        Server.SetReplyFilter(nullptr);
        EXPECT_TRUE(WaitForAgentsFreed()) << TAgent_Thread::LiveCount() << " agents left";
        TAgent_Thread::SetTimeoutsForTests(0, 0);
        TAgent_Thread::SetDeadlineForTests(0);
    }
    FakeEventServer Server;
};

// ---- one table: reply -> outcome, for every agent

enum TReply {
    rGood, rUnreadable200, r401Challenge, r401Plain, r403Reason, r404, r426, r500,
    rRefused, rDropped, rTruncated, rTimeOut
};

struct TReplyCase {
    const char* Name;
    TReply Reply;
    int HttpStatus;          // 0: no reply
    const char* Reason;
};

const TReplyCase kReplies[] = {
    {"Good", rGood, 200, "OK"},
    {"Unreadable200", rUnreadable200, 200, "OK"},
    {"Challenge401", r401Challenge, 401, "Unauthorized"},
    {"Plain401", r401Plain, 401, "Unauthorized"},
    {"Forbidden403WithReason", r403Reason, 403, "Forbidden - Wrong Event Password"},
    {"NotFound404", r404, 404, "Not Found"},
    {"Upgrade426", r426, 426, "Upgrade Required"},
    {"ServerError500", r500, 500, "Internal Server Error"},
    {"RefusedConnection", rRefused, 0, ""},
    {"DroppedConnection", rDropped, 0, ""},
    {"Truncated200", rTruncated, 0, ""},
    {"TimeOut", rTimeOut, 0, ""},
};

struct TOutcomeParam {
    TAgentKind Kind;
    TReplyCase Reply;
};

void PrintTo(const TOutcomeParam& p, std::ostream* os)
{
    *os << KindName(p.Kind) << "_" << p.Reply.Name;
}

class AgentOutcome : public AgentTest, public ::testing::WithParamInterface<TOutcomeParam> {};

TEST_P(AgentOutcome, ReportsTheReply)
{
    const TAgentKind kind = GetParam().Kind;
    const TReplyCase& c = GetParam().Reply;
    AgentEnv env(Server);
    TRefusingPort refusing;
    QString base = Server.BaseUrl();

    switch (c.Reply) {
    case rGood: break;
    case rUnreadable200: Server.Http().QueueResponse(FakeEventServer::GarbageReply()); break;
    case r401Challenge:
        Server.Http().QueueResponse(FakeResponse::Make(401, "Unauthorized")
                                        .WithHeader("WWW-Authenticate", "Basic realm=\"Tovra\""));
        break;
    case r401Plain: Server.Http().QueueResponse(FakeResponse::Make(401, "Unauthorized")); break;
    case r403Reason: Server.Http().QueueResponse(FakeResponse::Make(403, c.Reason)); break;
    case r404: Server.Http().QueueResponse(FakeResponse::Make(404, "Not Found")); break;
    case r426: Server.Http().QueueResponse(FakeResponse::Make(426, "Upgrade Required")); break;
    case r500: Server.Http().QueueResponse(FakeResponse::Make(500, "Internal Server Error")); break;
    case rRefused: base = refusing.BaseUrl(); break;
    case rDropped: Server.Http().QueueResponse(FakeResponse::Drop()); break;
    case rTruncated:
        Server.Http().QueueResponse(FakeResponse::Truncated(QByteArray(4000, 'x'), 100));
        break;
    case rTimeOut: Server.Http().QueueResponse(FakeResponse::Never()); break;
    }

    QElapsedTimer timer;
    timer.start();
    const TSeen seen = RunKind(kind, env.Make(kind, base));
    EXPECT_LT(timer.elapsed(), 8000);

    const bool replied = c.HttpStatus != 0;
    if (!replied) {
        EXPECT_EQ(seen.StatusCode, 2);
        EXPECT_TRUE(seen.StatusText.startsWith(QStringLiteral("Cannot reach server ("))) << seen.StatusText.toStdString();
        EXPECT_TRUE(seen.StatusText.endsWith(QChar(u')')));
        if (c.Reply == rTimeOut) {
            EXPECT_TRUE(seen.StatusText.contains(QStringLiteral("timed out"))) << seen.StatusText.toStdString();
        }
        EXPECT_FALSE(seen.Success);
        EXPECT_FALSE(seen.OldClient);
        EXPECT_FALSE(seen.HasRecord);
        return;
    }

    if (kind == akVersion) {
        // Any reply completes the check; the body is never read.
        EXPECT_TRUE(seen.Success);
        EXPECT_EQ(seen.StatusCode, c.Reply == rGood ? 202 : c.HttpStatus);
        EXPECT_EQ(seen.StatusText, c.Reply == rGood ? QStringLiteral("Accepted") : QString::fromUtf8(c.Reason));
        EXPECT_FALSE(seen.OldClient);
        return;
    }

    if (c.Reply == rGood) {
        EXPECT_EQ(seen.StatusCode, 200);
        EXPECT_EQ(seen.StatusText, QStringLiteral("OK"));
        EXPECT_EQ(seen.Success, kind != akCoupon);   // the coupon agent reports through Transaction
        EXPECT_TRUE(seen.HasRecord);
    } else if (c.Reply == rUnreadable200) {
        EXPECT_EQ(seen.StatusCode, 4);
        EXPECT_EQ(seen.StatusText,
                  kind == akFee ? QStringLiteral("Unable to read response")
                                : QStringLiteral("Unable to read response (The reply could not be deciphered or read)"));
        EXPECT_FALSE(seen.Success);
        EXPECT_FALSE(seen.HasRecord);
    } else {
        EXPECT_EQ(seen.StatusCode, c.HttpStatus);
        EXPECT_EQ(seen.StatusText, QString::fromUtf8(c.Reason));
        EXPECT_FALSE(seen.Success);
        EXPECT_FALSE(seen.HasRecord);
    }
    EXPECT_EQ(seen.OldClient, c.Reply == r426 && kind != akCoupon);
}

std::vector<TOutcomeParam> AllOutcomes()
{
    std::vector<TOutcomeParam> v;
    for (TAgentKind k : {akVersion, akFee, akCoupon, akEvent, akUpload})
        for (const TReplyCase& r : kReplies)
            v.push_back({k, r});
    return v;
}

INSTANTIATE_TEST_SUITE_P(All, AgentOutcome, ::testing::ValuesIn(AllOutcomes()),
                         [](const auto& info) {
                             return std::string(KindName(info.param.Kind)) + "_" + info.param.Reply.Name;
                         });

// The real server's refusals travel the same road as scripted ones.
TEST_F(AgentTest, RealRefusalsOfTheFakeServer)
{
    AgentEnv env(Server);
    {   // A wrong event password.
        TDO_Event_Request rq;
        rq.SetAction(TDO_Event_Request::raFetch);
        rq.SetID(env.EventID);
        rq.SetPassword(QStringLiteral("wrong"));
        rq.SetClientVersion(AppVersion());
        const TSeen s = RunKind(akEvent, new TAgent_Client_Event(Server.BaseUrl(), rq));
        EXPECT_EQ(s.StatusCode, 403);
        EXPECT_EQ(s.StatusText, QStringLiteral("Forbidden"));
        EXPECT_FALSE(s.Success);
    }
    {   // A client below the server's minimum version.
        Server.SetMinimumVersion(QStringLiteral("99.0"));
        const TSeen v = RunKind(akVersion, new TAgent_Client_CheckVersion(Server.BaseUrl(), QString()));
        EXPECT_EQ(v.StatusCode, 426);
        EXPECT_TRUE(v.Success);
        const TSeen e = RunKind(akEvent, env.Make(akEvent, Server.BaseUrl()));
        EXPECT_EQ(e.StatusCode, 426);
        EXPECT_EQ(e.StatusText, QStringLiteral("Upgrade Required"));
        EXPECT_TRUE(e.OldClient);
        EXPECT_FALSE(e.Success);
    }
}

// An examinee fetch answers 401 when the student's password is needed, and succeeds
// with it.
TEST_F(AgentTest, ExamineeFetchNeedsTheStudentPassword)
{
    TDO_Event event;
    event.SetName(QStringLiteral("Final"));
    event.SetPassword(kEventPassword);
    auto student = std::make_unique<TDO_Event_StudentEntry>();
    student->SetID(QStringLiteral("1001"));
    student->SetPassword(QStringLiteral("pw1001"));
    event.Students()->AddEntry(std::move(student));
    const QString id = Server.AddEvent(event);

    for (const auto& [password, status] : {std::pair{"", 401}, std::pair{"nope", 401}, std::pair{"pw1001", 200}}) {
        TDO_Event_Request rq;
        rq.SetAction(TDO_Event_Request::raFetchForStudent_ExcludeResources);
        rq.SetID(id);
        rq.SetStudentID(QStringLiteral("1001"));
        rq.SetStudentPassword(QString::fromLatin1(password));
        rq.SetClientVersion(AppVersion());
        QString examineeSees;
        qint32 code = 0;
        RunAgent(new TAgent_Client_Event(Server.BaseUrl(), rq), [&](TAgent_Client_Event* a) {
            code = a->StatusCode();
            if (a->Event())
                examineeSees = a->Event()->Password() + a->Event()->Students()->Entries().front()->Password();
        });
        EXPECT_EQ(code, status) << password;
        EXPECT_TRUE(examineeSees.isEmpty()) << "passwords reached the examinee";
    }
}

// The life of an event on the fake server, through the agents: paid by card and by
// coupon, updated, answered by an examinee, listed with its uploads.
TEST_F(AgentTest, EventLifeOnTheFakeServer)
{
    const QString version = AppVersion();
    // A card token from the provider's route.
    TquilPayment_StripeTool stripe(TInstallationSettings::Instance().TestPublishableKey, QString(),
                                   Server.ProviderBaseUrl());
    const TquilPayment_Stripe_Data_CardInformation card(QStringLiteral("4242424242424242"), QStringLiteral("12"),
                                                        QStringLiteral("2031"), QStringLiteral("123"));
    const QString token = stripe.CreateCard(&card, nullptr)->Token();
    ASSERT_FALSE(token.isEmpty());

    TDO_Event_Request create;
    create.SetAction(TDO_Event_Request::raCreateFromQuorvel);
    create.SetName(QStringLiteral("Finals"));
    create.SetPassword(kEventPassword);
    create.Quorvel()->SetResourceFilename(QStringLiteral("q.pdf"));
    create.Quorvel()->ResourceFileData()->SetData("%PDF question");
    // All that a later update needs to pass the record's rule.
    create.Quorvel()->SetAvailabilityStartUTC(ZoltTime::EncodeDateTime(2024, 5, 1, 13, 0, 0));
    create.Quorvel()->SetAvailabilityStopUTC(ZoltTime::EncodeDateTime(2024, 5, 1, 15, 0, 0));
    create.Quorvel()->UploadFileExtenstions() = {QStringLiteral(".pdf")};
    auto student = std::make_unique<TDO_Event_StudentEntry>();
    student->SetID(QStringLiteral("1001"));
    student->SetPassword(QStringLiteral("pw1001"));
    create.Students()->AddEntry(std::move(student));
    create.SetClientVersion(version);
    QString id, receipt;
    // Without a payment the server refuses.
    qint32 code = 0;
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), create), [&](TAgent_Client_Event* a) { code = a->StatusCode(); });
    EXPECT_EQ(code, 402);
    create.SetCardToken(token);
    create.SetReceiptEmail(QStringLiteral("prof@example.edu"));
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), create), [&](TAgent_Client_Event* a) {
        ASSERT_TRUE(a->Success()) << a->StatusText().toStdString();
        id = a->Event()->ID();
        receipt = a->Event()->PaymentCharge()->ReceiptUrl();
    });
    EXPECT_EQ(id.size(), 6);
    EXPECT_FALSE(receipt.isEmpty());

    // Paid by coupon: a transaction first, then the event with it.
    Server.AddCoupon(QStringLiteral("CLASS0001"), 1);
    TDO_Coupon_Request couponRq;
    couponRq.SetAction(TDO_Coupon_Request::raCreateTransaction);
    couponRq.CouponCode()->SetCode(QStringLiteral("CLASS0001"));
    couponRq.Redeemer()->Duplicate(TDO_Coupon_Redeemer::CreateTest().get());
    std::unique_ptr<TDO_Coupon_Transaction> transaction;
    RunAgent(new TAgent_Client_Coupon(Server.BaseUrl(), couponRq), [&](TAgent_Client_Coupon* a) {
        if (a->Transaction())
            transaction = std::make_unique<TDO_Coupon_Transaction>(*a->Transaction());
    });
    ASSERT_NE(transaction, nullptr);
    TDO_Event_Request byCoupon(create);
    byCoupon.SetCardToken(QString());
    byCoupon.CouponTransaction()->Duplicate(transaction.get());
    bool couponPaid = false;
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), byCoupon), [&](TAgent_Client_Event* a) { couponPaid = a->Success(); });
    EXPECT_TRUE(couponPaid);
    EXPECT_EQ(Server.CompletedTransactionCount(), 1);
    EXPECT_EQ(Server.EventCount(), 2);

    // Update: only with the event password as it was.
    TDO_Event_Request update(create);
    update.SetAction(TDO_Event_Request::raUpdateFromQuorvel);
    update.SetID(id);
    update.SetName(QStringLiteral("Finals (room 2)"));
    update.SetAuthPassword(QStringLiteral("guess"));
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), update), [&](TAgent_Client_Event* a) { code = a->StatusCode(); });
    EXPECT_EQ(code, 403);
    update.SetAuthPassword(kEventPassword);
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), update), [&](TAgent_Client_Event* a) { code = a->StatusCode(); });
    EXPECT_EQ(code, 200);
    EXPECT_EQ(Server.Event(id)->Name(), QStringLiteral("Finals (room 2)"));
    EXPECT_EQ(Server.Event(id)->PaymentCharge()->ReceiptUrl(), receipt);

    // The examinee uploads an answer; the examinee password is needed.
    TDO_UploadedFile_Request submit;
    submit.SetAction(TDO_UploadedFile_Request::ufaSubmit);
    submit.SetEventID(id);
    submit.SetStudentID(QStringLiteral("1001"));
    submit.SetProtectedInfo(QStringLiteral("A7"));
    submit.SetFilename(QStringLiteral("answer.pdf"));
    submit.FileData()->SetData("%PDF answer");
    submit.SetClientVersion(version);
    submit.SetPassword(QStringLiteral("wrong"));
    RunAgent(new TAgent_Client_Upload(Server.BaseUrl(), submit), [&](TAgent_Client_Upload* a) { code = a->StatusCode(); });
    EXPECT_EQ(code, 401);
    submit.SetPassword(QStringLiteral("pw1001"));
    qint32 copy = 0;
    RunAgent(new TAgent_Client_Upload(Server.BaseUrl(), submit), [&](TAgent_Client_Upload* a) {
        code = a->StatusCode();
        copy = a->Upload() ? a->Upload()->CopyNumber() : 0;
    });
    EXPECT_EQ(code, 200);
    EXPECT_EQ(copy, 1);

    // The instructor's list: the upload (without its data) and the students split.
    TDO_Event_Request list;
    list.SetAction(TDO_Event_Request::raFetchWithUploadedList);
    list.SetID(id);
    list.SetPassword(kEventPassword);
    list.SetClientVersion(version);
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), list), [&](TAgent_Client_Event* a) {
        ASSERT_NE(a->EventUL(), nullptr);
        ASSERT_EQ(a->EventUL()->Uploads().size(), 1u);
        EXPECT_EQ(a->EventUL()->Uploads()[0]->Filename(), QStringLiteral("answer.pdf"));
        EXPECT_EQ(a->EventUL()->Uploads()[0]->FileData()->Size(), 0);
        EXPECT_EQ(a->EventUL()->Students_WhoHaveUploaded().size(), 1u);
        EXPECT_EQ(a->EventUL()->Students_WithoutAnUpload().size(), 0u);
    });
}

// ---- which actions each agent can read (code 3)

struct TActionCase {
    const char* Name;
    int Action;
    enum { Event, EventUL, Unsupported } Reads;
};

const TActionCase kEventActions[] = {
    {"None", TDO_Event_Request::raNone, TActionCase::Unsupported},
    {"Create", TDO_Event_Request::raCreateFromQuorvel, TActionCase::Event},
    {"Update", TDO_Event_Request::raUpdateFromQuorvel, TActionCase::Event},
    {"Fetch", TDO_Event_Request::raFetch, TActionCase::Event},
    {"StudentExclude", TDO_Event_Request::raFetchForStudent_ExcludeResources, TActionCase::Event},
    {"StudentInclude", TDO_Event_Request::raFetchForStudent_IncludeResources, TActionCase::Event},
    {"WithUploads", TDO_Event_Request::raFetchWithUploadedList, TActionCase::EventUL},
    {"OutOfRange", 7, TActionCase::Unsupported},
};

TEST_F(AgentTest, EventAgentReadsByItsAction)
{
    TDO_Event event;
    event.SetID(QStringLiteral("ABC123"));
    event.SetName(QStringLiteral("Quiz"));
    TDO_Event_WithUploadedList eventUL(event);

    for (const TActionCase& c : kEventActions) {
        SCOPED_TRACE(c.Name);
        // The server answers with the record that matches the action; the agent decides
        // by the action it sent, after the 200 (the request is posted in every case).
        Server.Http().QueueResponse(c.Reads == TActionCase::EventUL ? Server.EncipheredReply(eventUL)
                                                                    : Server.EncipheredReply(event));
        TDO_Event_Request rq;
        rq.SetAction(static_cast<TDO_Event_Request::TAction>(c.Action));
        const int before = Server.Http().RequestCount();
        bool success = false, hasEvent = false, hasEventUL = false;
        qint32 code = 0;
        QString text, id;
        RunAgent(new TAgent_Client_Event(Server.BaseUrl(), rq), [&](TAgent_Client_Event* a) {
            success = a->Success();
            code = a->StatusCode();
            text = a->StatusText();
            hasEvent = a->Event() != nullptr;
            hasEventUL = a->EventUL() != nullptr;
            id = a->Event() ? a->Event()->ID() : a->EventUL() ? a->EventUL()->ID() : QString();
        });
        EXPECT_EQ(Server.Http().RequestCount(), before + 1);
        EXPECT_EQ(hasEvent, c.Reads == TActionCase::Event);
        EXPECT_EQ(hasEventUL, c.Reads == TActionCase::EventUL);
        if (c.Reads == TActionCase::Unsupported) {
            EXPECT_EQ(code, 3);
            EXPECT_EQ(text, QStringLiteral("Agent does not support action"));
            EXPECT_FALSE(success);
        } else {
            EXPECT_EQ(code, 200);
            EXPECT_TRUE(success);
            EXPECT_EQ(id, QStringLiteral("ABC123"));
        }
    }

    // A refusal is a refusal whatever the action.
    Server.Http().QueueResponse(FakeResponse::Make(403, "Forbidden - No Action"));
    TDO_Event_Request none;
    qint32 code = 0;
    QString text;
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), none), [&](TAgent_Client_Event* a) {
        code = a->StatusCode();
        text = a->StatusText();
    });
    EXPECT_EQ(code, 403);
    EXPECT_EQ(text, QStringLiteral("Forbidden - No Action"));

    // Action 6 answered with a plain event: the expected element is missing.
    Server.Http().QueueResponse(Server.EncipheredReply(event));
    TDO_Event_Request withList;
    withList.SetAction(TDO_Event_Request::raFetchWithUploadedList);
    RunAgent(new TAgent_Client_Event(Server.BaseUrl(), withList), [&](TAgent_Client_Event* a) {
        code = a->StatusCode();
        EXPECT_FALSE(a->Success());
        EXPECT_EQ(a->EventUL(), nullptr);
    });
    EXPECT_EQ(code, 4);
}

TEST_F(AgentTest, UploadAndCouponAgentsReadOnlyTheirActions)
{
    TDO_UploadedFile stored;
    stored.SetEventID(QStringLiteral("ABC123"));
    stored.SetStudentID(QStringLiteral("Ann"));
    TDO_Coupon_Transaction transaction(QStringLiteral("SPRING0001"), pidCreateEvent);

    const struct {
        int Action;
        bool Reads;
    } uploads[] = {{TDO_UploadedFile_Request::ufaNone, false},
                   {TDO_UploadedFile_Request::ufaSubmit, true},
                   {TDO_UploadedFile_Request::ufaDownload, false}};
    for (const auto& c : uploads) {
        SCOPED_TRACE(c.Action);
        Server.Http().QueueResponse(Server.EncipheredReply(stored));
        TDO_UploadedFile_Request rq;
        rq.SetAction(static_cast<TDO_UploadedFile_Request::TAction>(c.Action));
        qint32 code = 0;
        bool has = false;
        RunAgent(new TAgent_Client_Upload(Server.BaseUrl(), rq), [&](TAgent_Client_Upload* a) {
            code = a->StatusCode();
            has = a->Upload() && a->Upload()->StudentID() == QStringLiteral("Ann");
        });
        EXPECT_EQ(code, c.Reads ? 200 : 3);
        EXPECT_EQ(has, c.Reads);
    }

    const struct {
        int Action;
        bool Reads;
    } coupons[] = {{TDO_Coupon_Request::raNone, false},
                   {TDO_Coupon_Request::raCreateTransaction, true},
                   {TDO_Coupon_Request::raRedeemTransaction, true}};
    for (const auto& c : coupons) {
        SCOPED_TRACE(c.Action);
        Server.Http().QueueResponse(Server.EncipheredReply(transaction));
        TDO_Coupon_Request rq;
        rq.SetAction(static_cast<TDO_Coupon_Request::TAction>(c.Action));
        qint32 code = 0;
        QString token;
        bool success = true;
        RunAgent(new TAgent_Client_Coupon(Server.BaseUrl(), rq), [&](TAgent_Client_Coupon* a) {
            code = a->StatusCode();
            success = a->Success();
            token = a->Transaction() ? a->Transaction()->Token() : QString();
        });
        EXPECT_EQ(code, c.Reads ? 200 : 3);
        EXPECT_EQ(token, c.Reads ? transaction.Token() : QString());
        EXPECT_FALSE(success);
    }
}

// The coupon exchange without a thread, as the form may call it.
TEST_F(AgentTest, CouponPerformWithoutAThread)
{
    Server.AddCoupon(QStringLiteral("FALL0002"), 1);
    TDO_Coupon_Request rq;
    rq.SetAction(TDO_Coupon_Request::raCreateTransaction);
    rq.CouponCode()->SetCode(QStringLiteral("FALL0002"));
    rq.Redeemer()->Duplicate(TDO_Coupon_Redeemer::CreateTest().get());
    std::unique_ptr<TDOX_BaseCorvantis> response;
    qint32 code = 0;
    QString text;
    ASSERT_TRUE(TAgent_Client_Coupon::Perform(TAgent_Client_Base::NewClient(), Server.BaseUrl(), rq,
                                              response, code, text));
    const auto* t = dynamic_cast<TDO_Coupon_Transaction*>(response.get());
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Token().isEmpty());
    EXPECT_EQ(t->CouponCode()->Code(), QStringLiteral("FALL0002"));
    EXPECT_EQ(Server.CouponUsesRemaining(QStringLiteral("FALL0002")), 0);
    EXPECT_EQ(Server.PendingTransactionCount(), 1);

    // The coupon is used up now: the server refuses, nothing is returned.
    EXPECT_FALSE(TAgent_Client_Coupon::Perform(TAgent_Client_Base::NewClient(), Server.BaseUrl(), rq,
                                               response, code, text));
    EXPECT_EQ(code, 403);
    EXPECT_EQ(response, nullptr);
}

// ---- the wire

TEST_F(AgentTest, RequestsOnTheWire)
{
    AgentEnv env(Server);
    struct {
        TAgent_Client_Base* Agent;
        QByteArray Method;
        QByteArray Path;
    } cases[] = {
        {new TAgent_Client_CheckVersion(Server.BaseUrl(), QString()), "GET",
         "/v1/client/check_version/" + AppVersion().toUtf8()},
        {new TAgent_Client_CheckVersion(Server.BaseUrl(), QStringLiteral("2.0 beta/1")), "GET",
         "/v1/client/check_version/2.0%20beta%2F1"},
        {new TAgent_Client_Customer(Server.BaseUrl(), QStringLiteral("ACME-7")), "GET",
         "/v1/customer/fetch_fee/ACME-7"},
        {new TAgent_Client_Customer(Server.BaseUrl(), QStringLiteral("../../admin?x=1")), "GET",
         "/v1/customer/fetch_fee/..%2F..%2Fadmin%3Fx%3D1"},
        {new TAgent_Client_Customer(Server.BaseUrl(), QString()), "GET", "/v1/customer/fetch_fee/"},
        // The base URL is used as given: a trailing slash doubles.
        {new TAgent_Client_Customer(Server.BaseUrl() + "/", QStringLiteral("C")), "GET",
         "//v1/customer/fetch_fee/C"},
        {env.Make(akCoupon, Server.BaseUrl()), "POST", "/v1/coupon"},
        {env.Make(akEvent, Server.BaseUrl()), "POST", "/v1/event"},
        {env.Make(akUpload, Server.BaseUrl()), "POST", "/v1/event/upload"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        Server.Http().ClearRequests();
        RunAgent(c.Agent, [](TAgent_Client_Base*) {});
        ASSERT_EQ(Server.Http().RequestCount(), 1);
        const FakeRequest rq = Server.Http().LastRequest();
        EXPECT_EQ(rq.Method, c.Method);
        EXPECT_EQ(rq.Target, c.Path);
        EXPECT_EQ(rq.Header("Content-Type"), QByteArray("application/octet-stream"));
        EXPECT_FALSE(rq.HasHeader("Authorization"));
        if (c.Method == "GET")
            EXPECT_TRUE(rq.Body.isEmpty());
        else
            EXPECT_FALSE(rq.Body.contains("<Tovra"));   // enciphered, not plain XML
    }

    // The posted records decipher into what was asked.
    Server.Http().ClearRequests();
    RunAgent(env.Make(akEvent, Server.BaseUrl()), [](TAgent_Client_Base*) {});
    const auto event = Server.DecodeRequest<TDO_Event_Request>(Server.Http().LastRequest());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Action(), TDO_Event_Request::raFetch);
    EXPECT_EQ(event->ID(), env.EventID);
    EXPECT_EQ(event->Password(), kEventPassword);
    EXPECT_EQ(event->ClientVersion(), AppVersion());

    RunAgent(env.Make(akUpload, Server.BaseUrl()), [](TAgent_Client_Base*) {});
    const auto upload = Server.DecodeRequest<TDO_UploadedFile_Request>(Server.Http().LastRequest());
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->Action(), TDO_UploadedFile_Request::ufaSubmit);
    EXPECT_EQ(upload->StudentID(), QStringLiteral("Ann"));
    EXPECT_EQ(upload->FileData()->Data(), QByteArray("%PDF-1.4 answer"));

    RunAgent(env.Make(akCoupon, Server.BaseUrl()), [](TAgent_Client_Base*) {});
    const auto coupon = Server.DecodeRequest<TDO_Coupon_Request>(Server.Http().LastRequest());
    ASSERT_NE(coupon, nullptr);
    EXPECT_EQ(coupon->Action(), TDO_Coupon_Request::raCreateTransaction);
    EXPECT_EQ(coupon->CouponCode()->Code(), QStringLiteral("SPRING0001"));
}

// The fee reply is plain XML, read below whatever the document element is called.
TEST_F(AgentTest, FeeInformationIsPlainXml)
{
    Server.Http().QueueResponse(FakeResponse::Make(
        200, "OK",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Anything><payment_processing payment_processor=\"Stripe Test\">"
        "<create_event_fee_in_cents>1250</create_event_fee_in_cents></payment_processing></Anything>"));
    qint32 fee = 0;
    bool success = false;
    RunAgent(new TAgent_Client_Customer(Server.BaseUrl(), QStringLiteral("C")),
             [&](TAgent_Client_Customer* a) {
                 success = a->Success();
                 fee = a->Payment() ? a->Payment()->CreateEvent_FeeInCents() : -1;
             });
    EXPECT_TRUE(success);
    EXPECT_EQ(fee, 1250);
}

#ifdef TOVRA_HAVE_OPENSSL
// The enciphered envelopes as the event server sees them, checked with libcrypto and a key
// made here from the installation's values: "TVC1", two zero bytes, the pad count, the IV,
// then AES-128-CBC of the zero-padded plain document under the first 16 bytes of the SHA-1
// of start code + separator + five-digit number + tail.
namespace {
QByteArray ExchangeKey()
{
    const TInstallationSettings& s = TInstallationSettings::Instance();
    const QString code = s.ExchangeStartCode.trimmed().toUpper();
    const QString entry = code.startsWith(QLatin1String("KERNO")) ? code.mid(5) : code;
    qint32 number = -1;
    for (const TStartCodeEntry& e : s.StartCodeTable)
        if (e.Code == entry)
            number = e.Number;
    if (number < 0)
        return {};
    const QString password = code + s.Separator + QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0')) + s.Tail;
    return QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha1).left(16);
}
} // namespace

TEST_F(AgentTest, EnvelopesOnTheWireMatchOpenSsl)
{
    const QByteArray key = ExchangeKey();
    ASSERT_EQ(key.size(), 16) << "the exchange start code is not in the table";
    AgentEnv env(Server);

    // The request: header fields, then the plain document under the exchange key.
    RunAgent(env.Make(akEvent, Server.BaseUrl()), [](TAgent_Client_Base*) {});
    const QByteArray body = Server.Http().LastRequest().Body;
    ASSERT_GE(body.size(), 23 + 16);
    EXPECT_EQ(body.left(6), QByteArray("TVC1\0\0", 6));
    const int pad = quint8(body.at(6));
    ASSERT_LE(pad, 15);
    ASSERT_EQ((body.size() - 23) % 16, 0);
    const QByteArray plain = OpenSslOracle::Cbc(key, body.mid(7, 16), body.mid(23), false);
    ASSERT_EQ(plain.size(), body.size() - 23);
    EXPECT_EQ(plain.right(pad), QByteArray(pad, '\0'));
    const QByteArray doc = plain.left(plain.size() - pad);
    EXPECT_TRUE(doc.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><Tovra><event_request "))
        << doc.left(120).toStdString();
    EXPECT_TRUE(doc.endsWith("</event_request></Tovra>") || doc.endsWith("/></Tovra>")) << doc.right(60).toStdString();
    EXPECT_NE(doc.at(doc.size() - 1), '\0');

    // A reply enciphered here, not by our cipher, reads into the event.
    TDO_Event event;
    event.SetName(QStringLiteral("Final exam \u00e9"));
    TMemoryStream plainReply;
    ASSERT_TRUE(event.SaveTo_Stream(&plainReply, QString()));
    QByteArray replyPlain = plainReply.Data();
    const int replyPad = int((16 - replyPlain.size() % 16) % 16);
    replyPlain.append(QByteArray(replyPad, '\0'));
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray reply = QByteArray("TVC1\0\0", 6) + char(replyPad) + iv +
                             OpenSslOracle::Cbc(key, iv, replyPlain, true);
    Server.Http().QueueResponse(FakeResponse::Make(200, "OK", reply, "application/octet-stream"));
    QString name;
    bool success = false;
    RunAgent(env.Make(akEvent, Server.BaseUrl()), [&](TAgent_Client_Base* a) {
        const auto* e = static_cast<TAgent_Client_Event*>(a);
        success = e->Success();
        name = e->Event() ? e->Event()->Name() : QStringLiteral("<none>");
    });
    EXPECT_TRUE(success);
    EXPECT_EQ(name, QStringLiteral("Final exam \u00e9"));
}
#endif

// A request body that cannot be made is never sent.
class TUnwritable : public TDOX_BaseCorvantis {
public:
    TUnwritable() : TDOX_BaseCorvantis(QStringLiteral("unwritable")) {}
    void WriteToNode(PXMLNode) const override { throw EZoltError(QStringLiteral("no body")); }
};
struct TProbe : TAgent_Client_Base {
    using TAgent_Client_Base::ExchangePostEnvelope;
};

TEST_F(AgentTest, RequestThatCannotBeMadeIsNotSent)
{
    qint32 code = 0;
    QString text;
    QByteArray body;
    EXPECT_FALSE(TProbe::ExchangePostEnvelope(TAgent_Client_Base::NewClient(),
                                              Server.BaseUrl() + "/v1/event", TUnwritable(),
                                              code, text, body));
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot reach server ("))) << text.toStdString();
    EXPECT_EQ(Server.Http().RequestCount(), 0);
}

// ---- life of an agent

// The receiver goes away while the reply is held: nothing reaches it, the agent still
// frees itself.
TEST_F(AgentTest, ReceiverDestroyedWhileReplyIsHeld)
{
    AgentEnv env(Server);
    auto gate = std::make_shared<FakeGate>();
    Server.SetReplyFilter([gate](const FakeRequest&, FakeResponse r) {
        return FakeResponse::HeldBy(gate, std::move(r));
    });
    std::atomic<int> handled{0};
    auto* receiver = new QObject;
    auto* agent = env.Make(akEvent, Server.BaseUrl());
    QObject::connect(agent, &QThread::finished, receiver, [&handled, agent] {
        (void)agent->StatusCode();
        ++handled;
    });
    agent->start();
    ASSERT_TRUE(Server.Http().WaitForRequests(1));
    delete receiver;
    gate->Open();
    EXPECT_TRUE(WaitForAgentsFreed());
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(handled.load(), 0);
}

// The agent is freed only after its handler ran, however long the thread takes to wind up
// after its body (here: a slow direct receiver of finished() on the agent's thread).
TEST_F(AgentTest, FreedOnlyAfterTheHandler)
{
    AgentEnv env(Server);
    for (int round = 0; round < 3; ++round) {
        auto* agent = env.Make(akFee, Server.BaseUrl());
        QObject::connect(agent, &QThread::finished, agent, [] { QThread::msleep(60); }, Qt::DirectConnection);
        bool handled = false, freedFirst = false;
        QObject::connect(agent, &QObject::destroyed, [&] { freedFirst = !handled; });
        ASSERT_TRUE(RunAgent(agent, [&](TAgent_Client_Base* a) {
            EXPECT_EQ(a->StatusCode(), 200);
            handled = true;
        }));
        EXPECT_TRUE(WaitForAgentsFreed());
        EXPECT_FALSE(freedFirst);
    }
}

// The deletion queues up behind the finished() deliveries: flushing deferred deletions on
// their own between two events (QTest::qWait does so after each round) cannot free the
// agent before its handler has run; and a handler holding a scope keeps the agent through
// a nested event loop that flushes them too.
TEST_F(AgentTest, DeletionNeverOvertakesAHandler)
{
    AgentEnv env(Server);
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested loop in the handler" : "flush between events");
        QObject receiver;
        auto* agent = env.Make(akFee, Server.BaseUrl());
        QPointer<TAgent_Thread> alive(agent);
        bool handled = false, aliveInHandler = false, aliveAfterNestedLoop = false;
        QObject::connect(agent, &QThread::finished, &receiver, [&, agent] {
            handled = true;
            aliveInHandler = !alive.isNull();
            if (!nested || alive.isNull())
                return;
            const TAgent_Thread::THandlerScope scope(agent);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 60) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            aliveAfterNestedLoop = !alive.isNull();
        }, Qt::QueuedConnection);
        agent->start();
        ASSERT_TRUE(agent->wait(10000));
        // The queue now holds the agent's own wind-up call, then the finished() delivery.
        QCoreApplication::sendPostedEvents(agent, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(alive.isNull());
        SpinUntil([&] { return handled; }, 5000);
        EXPECT_TRUE(handled);
        EXPECT_TRUE(aliveInHandler);
        if (nested) {
            EXPECT_TRUE(aliveAfterNestedLoop);
        }
        EXPECT_TRUE(WaitForAgentsFreed());
    }
}

// Stop(): no handler runs, but the exchange is not cut off: the server may already be
// storing the upload, so the request arrives whole and the reply is received, and only
// then does the agent free itself. A stopped agent that never started is freed too.
TEST_F(AgentTest, StoppedAgentsFinishTheirExchangeAndFreeThemselves)
{
    AgentEnv env(Server);
    QObject receiver;
    int handled = 0;
    for (TAgentKind kind : {akUpload, akEvent, akCoupon}) {
        SCOPED_TRACE(KindName(kind));
        auto gate = std::make_shared<FakeGate>();
        Server.SetReplyFilter([gate](const FakeRequest&, FakeResponse r) {
            return FakeResponse::HeldBy(gate, std::move(r));
        });
        Server.Http().ClearRequests();
        const int sentBefore = Server.Http().RepliesSent();
        auto* running = env.Make(kind, Server.BaseUrl());
        QObject::connect(running, &QThread::finished, &receiver, [&handled] { ++handled; });
        running->start();
        ASSERT_TRUE(Server.Http().WaitForRequests(1));
        running->Stop();
        // Longer than any abort would take: the exchange is still on.
        SpinUntil([] { return false; }, 300);
        EXPECT_EQ(TAgent_Thread::LiveCount(), 1);
        const FakeRequest rq = Server.Http().LastRequest();
        EXPECT_EQ(rq.Body.size(), rq.Header("Content-Length").toLongLong());
        gate->Open();
        EXPECT_TRUE(WaitForAgentsFreed());
        EXPECT_EQ(Server.Http().RepliesSent(), sentBefore + 1);
    }
    Server.SetReplyFilter(nullptr);
    auto* idle = env.Make(akFee, Server.BaseUrl());
    QObject::connect(idle, &QThread::finished, &receiver, [&handled] { ++handled; });
    idle->Stop();
    EXPECT_TRUE(WaitForAgentsFreed());
    SpinUntil([] { return false; }, 50);
    EXPECT_EQ(handled, 0);
}

// ---- reply ceilings and the whole-exchange deadline

const char* const kTooLarge = "Cannot reach server (The server's reply is too large (more than ";

TAgent_Client_Base::TExchangeLimits LimitsOf(TAgentKind kind)
{
    switch (kind) {
    case akVersion: return TAgent_Client_Base::kLimitsVersion;
    case akFee: return TAgent_Client_Base::kLimitsFee;
    case akCoupon: return TAgent_Client_Base::kLimitsCoupon;
    case akEvent: return TAgent_Client_Base::kLimitsEvent;
    case akUpload: return TAgent_Client_Base::kLimitsUpload;
    }
    return {};
}

// A reply one byte over the exchange's ceiling fails as own code 2, whether it announces
// its length (refused at its headers) or not (refused as it grows); one at the ceiling
// passes the size check.
TEST_F(AgentTest, RepliesOverTheirCeilingFail)
{
    AgentEnv env(Server);
    for (TAgentKind kind : {akVersion, akFee, akCoupon, akEvent, akUpload}) {
        SCOPED_TRACE(KindName(kind));
        const qint64 max = LimitsOf(kind).MaxReplyBytes;
        const QByteArray over(max + 1, 'x');
        // Announced: only the headers go out, the body would follow.
        Server.Http().QueueResponse(FakeResponse::Truncated(over, 0));
        QElapsedTimer timer;
        timer.start();
        TSeen seen = RunKind(kind, env.Make(kind, Server.BaseUrl()));
        EXPECT_EQ(seen.StatusCode, 2);
        EXPECT_TRUE(seen.StatusText.startsWith(QString::fromLatin1(kTooLarge))) << seen.StatusText.toStdString();
        EXPECT_FALSE(seen.Success);
        EXPECT_LT(timer.elapsed(), 1000);
        // Unannounced: the body runs until the connection closes.
        Server.Http().QueueResponse(FakeResponse::RawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over));
        seen = RunKind(kind, env.Make(kind, Server.BaseUrl()));
        EXPECT_EQ(seen.StatusCode, 2);
        EXPECT_TRUE(seen.StatusText.startsWith(QString::fromLatin1(kTooLarge))) << seen.StatusText.toStdString();
        // At the ceiling: no size failure (the bytes are not a record: read as such).
        Server.Http().QueueResponse(FakeResponse::RawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                                           QByteArray(max, 'x')));
        seen = RunKind(kind, env.Make(kind, Server.BaseUrl()));
        EXPECT_NE(seen.StatusCode, 2) << seen.StatusText.toStdString();
    }
    EXPECT_EQ(TAgent_Client_Base::NewClient(TAgent_Client_Base::kLimitsFee).MaxReplyBytes, 1 << 20);
    EXPECT_GE(TAgent_Client_Base::kLimitsEvent.MaxReplyBytes, 5 * (1 << 20) * 4 / 3 + (8 << 20));
}

// A server that sends one byte a second never stalls the transfer, but the exchange ends
// at its deadline all the same.
TEST_F(AgentTest, ATricklingReplyEndsAtTheDeadline)
{
    AgentEnv env(Server);
    TAgent_Thread::SetDeadlineForTests(2000);
    for (TAgentKind kind : {akFee, akEvent}) {
        SCOPED_TRACE(KindName(kind));
        Server.Http().QueueResponse(FakeResponse::Trickle(QByteArray(100, 'x'), 1000));
        QElapsedTimer timer;
        timer.start();
        const TSeen seen = RunKind(kind, env.Make(kind, Server.BaseUrl()));
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(seen.StatusCode, 2);
        EXPECT_EQ(seen.StatusText,
                  QStringLiteral("Cannot reach server (The server did not complete its reply within 2 seconds)"));
        EXPECT_GE(elapsed, 1900);
        EXPECT_LT(elapsed, 3500);
    }
    TAgent_Thread::SetDeadlineForTests(0);
    EXPECT_EQ(TAgent_Client_Base::NewClient(TAgent_Client_Base::kLimitsFee).TotalTimeoutMs,
              TAgent_Client_Base::kLimitsFee.DeadlineMs);
}

// ---- limits fitted to what is sent

// A create paid by a card token from the fake provider, carrying a question document.
std::unique_ptr<TDO_Event_Request> PaidCreate(FakeEventServer& server, const QByteArray& document)
{
    TquilPayment_StripeTool stripe(TInstallationSettings::Instance().TestPublishableKey, QString(),
                                   server.ProviderBaseUrl());
    const TquilPayment_Stripe_Data_CardInformation card(QStringLiteral("4242424242424242"), QStringLiteral("12"),
                                                        QStringLiteral("2031"), QStringLiteral("123"));
    auto reply = stripe.CreateCard(&card, nullptr);
    EXPECT_TRUE(reply && !reply->Token().isEmpty());
    auto created = std::make_unique<TDO_Event_Request>();
    TDO_Event_Request& create = *created;
    create.SetAction(TDO_Event_Request::raCreateFromQuorvel);
    create.SetName(QStringLiteral("Finals"));
    create.SetPassword(kEventPassword);
    create.Quorvel()->SetResourceFilename(QStringLiteral("q.pdf"));
    create.Quorvel()->ResourceFileData()->SetData(document);
    create.Quorvel()->SetAvailabilityStartUTC(ZoltTime::EncodeDateTime(2024, 5, 1, 13, 0, 0));
    create.Quorvel()->SetAvailabilityStopUTC(ZoltTime::EncodeDateTime(2024, 5, 1, 15, 0, 0));
    create.Quorvel()->UploadFileExtenstions() = {QStringLiteral(".pdf")};
    auto student = std::make_unique<TDO_Event_StudentEntry>();
    student->SetID(QStringLiteral("1001"));
    student->SetPassword(QStringLiteral("pw1001"));
    create.Students()->AddEntry(std::move(student));
    create.SetClientVersion(AppVersion());
    create.SetCardToken(reply ? reply->Token() : QString());
    create.SetReceiptEmail(QStringLiteral("prof@example.edu"));
    return created;
}

// The rule itself: a small request keeps its exchange's own limits; a large one may get a
// reply of twice its size and a quarter of the own ceiling, and the time both need at the
// slow link plus half the own deadline.
TEST(AgentLimits, GrowWithTheRequest)
{
    using B = TAgent_Client_Base;
    const qint64 mb = qint64(1) << 20;
    const qint64 rate = B::kSlowLinkBytesPerSecond;
    struct TCase {
        const char* Name;
        B::TExchangeLimits Own;
        qint64 Bytes;
        qint64 Ceiling;
        qint64 DeadlineMs;
    } cases[] = {
        {"SmallFetch", B::kLimitsEvent, 2000, B::kLimitsEvent.MaxReplyBytes, B::kLimitsEvent.DeadlineMs},
        {"SmallCoupon", B::kLimitsCoupon, 2000, B::kLimitsCoupon.MaxReplyBytes, B::kLimitsCoupon.DeadlineMs},
        {"CreateWith48MB", B::kLimitsEvent, 66 * mb, 2 * 66 * mb + 16 * mb, 2 * 66 * mb * 1000 / rate + 300000},
        {"UploadOf10MB", B::kLimitsUpload, 10 * mb, 2 * 10 * mb + 4 * mb, 2 * 10 * mb * 1000 / rate + 300000},
        {"ClampedAtTheLargestRequest", B::kLimitsEvent, 900 * mb, 2 * B::kMaxRequestBytes + 16 * mb,
         2 * B::kMaxRequestBytes * 1000 / rate + 300000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const B::TExchangeLimits l = B::LimitsForRequest(c.Own, c.Bytes);
        EXPECT_EQ(l.MaxReplyBytes, c.Ceiling);
        EXPECT_EQ(l.DeadlineMs, c.DeadlineMs);
    }
    // On a request prototype: a deadline a test shortened stands for a small request and
    // gives way to the time a large one needs; no ceiling stays none.
    THttpRequest rq;
    rq.TotalTimeoutMs = 1000;
    rq.MaxReplyBytes = 0;
    B::FitToRequest(rq, 100);
    EXPECT_EQ(rq.TotalTimeoutMs, 1000);
    B::FitToRequest(rq, mb);
    EXPECT_EQ(rq.TotalTimeoutMs, 2 * mb * 1000 / rate + 500);
    EXPECT_EQ(rq.MaxReplyBytes, 0);
    EXPECT_EQ(B::RequestTooLargeText(300 * mb),
              QStringLiteral("The request is too large to send (300 MB; at most 256 MB, as the server's reply "
                             "carries it back); nothing was sent"));
}

// A 48 MB question document: the server creates the event (and charges the card) and
// sends it back, more than the fixed 64 MB of an event reply. The create succeeds.
TEST_F(AgentTest, ACreateWhoseReplyPassesTheFixedCeilingSucceeds)
{
    // The server takes its time over 64 MB (more under the sanitizers) before its reply's
    // first byte: the stall time-out of these tests is too short for that.
    TAgent_Thread::SetTimeoutsForTests(2000, 30000);
    QByteArray pdf(48 << 20, '\0');
    for (qsizetype i = 0; i < pdf.size(); i += 4096)
        pdf[i] = char(i >> 12);
    const std::unique_ptr<TDO_Event_Request> create = PaidCreate(Server, pdf);
    QString id;
    qint64 returned = 0;
    ASSERT_TRUE(RunAgent(new TAgent_Client_Event(Server.BaseUrl(), *create), [&](TAgent_Client_Event* a) {
        EXPECT_TRUE(a->Success()) << a->StatusCode() << " " << a->StatusText().toStdString();
        if (a->Event()) {
            id = a->Event()->ID();
            returned = a->Event()->Quorvel()->ResourceFileData()->Size();
        }
    }, 60000));
    EXPECT_GT(Server.Http().LastRequest().Body.size(), TAgent_Client_Base::kLimitsEvent.MaxReplyBytes);
    EXPECT_EQ(returned, pdf.size());
    EXPECT_EQ(id.size(), 6);
}

// A slow link: the reply of a create with a 1 MB document comes in 50 steps over about
// 1.25 s. With every exchange's own deadline shortened to 0.5 s, the create still
// succeeds (its bytes are owed their time); a fetch answered as slowly ends at the 0.5 s.
TEST_F(AgentTest, ASlowCreateWithinItsDeadlineSucceeds)
{
    AgentEnv env(Server);
    const std::unique_ptr<TDO_Event_Request> create = PaidCreate(Server, QByteArray(1 << 20, 'q'));
    TAgent_Thread::SetDeadlineForTests(500);
    Server.SetReplyFilter([](const FakeRequest&, FakeResponse r) {
        r.TrickleMs = 25;
        r.TrickleBytes = int(qMax<qint64>(1, r.Body.size() / 50));
        return r;
    });
    QElapsedTimer timer;
    timer.start();
    bool created = false;
    ASSERT_TRUE(RunAgent(new TAgent_Client_Event(Server.BaseUrl(), *create), [&](TAgent_Client_Event* a) {
        created = a->Success() && a->Event() && !a->Event()->ID().isEmpty();
        EXPECT_TRUE(created) << a->StatusText().toStdString();
    }));
    EXPECT_GT(timer.elapsed(), 1000);
    EXPECT_EQ(Server.EventCount(), 2);

    const TSeen fetch = RunKind(akEvent, env.Make(akEvent, Server.BaseUrl()));
    EXPECT_EQ(fetch.StatusCode, 2);
    EXPECT_EQ(fetch.StatusText,
              QStringLiteral("Cannot reach server (The server did not complete its reply within 500 milliseconds)"));
}

// Only a 200's body is read: a refusal whose body is larger than the exchange's ceiling,
// or never ends, is the status it says (an outdated client told as such).
TEST_F(AgentTest, RefusalsAreTheirStatusLineWhateverTheirBody)
{
    AgentEnv env(Server);
    TAgent_Thread::SetDeadlineForTests(3000);
    for (TAgentKind kind : {akVersion, akFee, akCoupon, akEvent, akUpload}) {
        SCOPED_TRACE(KindName(kind));
        const QByteArray large(LimitsOf(kind).MaxReplyBytes + 1, 'x');
        FakeResponse trickling = FakeResponse::Trickle(QByteArray(1000, 'y'), 1000);
        trickling.Status = 426;
        trickling.Reason = "Upgrade Required";
        for (const FakeResponse& reply : {FakeResponse::Make(426, "Upgrade Required", large), trickling}) {
            Server.Http().QueueResponse(reply);
            QElapsedTimer timer;
            timer.start();
            const TSeen seen = RunKind(kind, env.Make(kind, Server.BaseUrl()));
            EXPECT_LT(timer.elapsed(), 2000);
            EXPECT_EQ(seen.StatusCode, 426) << seen.StatusText.toStdString();
            EXPECT_EQ(seen.StatusText, QStringLiteral("Upgrade Required"));
            EXPECT_EQ(seen.OldClient, kind == akFee || kind == akEvent || kind == akUpload);
            EXPECT_EQ(seen.Success, kind == akVersion);
        }
    }
}

// ---- failures of the agent itself

// An agent whose body fails after it has set its results.
class TFailingAgent : public TAgent_Client_Base {
public:
    enum TThrow { tOutOfMemory, tRuntimeError, tZoltError, tOther };
    TFailingAgent(const QString& url, TThrow what) : TAgent_Client_Base(url), FWhat(what) {}

protected:
    void Execute() override
    {
        SetSuccess(true);
        SetOldClient(true);
        SetStatus(200, QStringLiteral("OK"));
        switch (FWhat) {
        case tOutOfMemory: throw std::bad_alloc();
        case tRuntimeError: throw std::runtime_error("disk on fire");
        case tZoltError: throw EZoltError(QStringLiteral("Source (Clear) is required"));
        case tOther: throw 42;
        }
    }

private:
    TThrow FWhat;
};

// Nothing thrown inside an agent's body leaves its success standing, and running out of
// memory is said as such.
TEST_F(AgentTest, WhatABodyThrowsIsItsFailure)
{
    const struct {
        TFailingAgent::TThrow What;
        const char* Text;
    } cases[] = {
        {TFailingAgent::tOutOfMemory, "The program ran out of memory"},
        {TFailingAgent::tRuntimeError, "Cannot reach server (disk on fire)"},
        {TFailingAgent::tZoltError, "Cannot reach server (Source (Clear) is required)"},
        {TFailingAgent::tOther, "Cannot reach server (Unknown error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TSeen seen;
        ASSERT_TRUE(RunAgent(new TFailingAgent(Server.BaseUrl(), c.What), [&](TAgent_Client_Base* a) {
            seen.Success = a->Success();
            seen.OldClient = a->OldClient();
            seen.StatusCode = a->StatusCode();
            seen.StatusText = a->StatusText();
        }));
        EXPECT_FALSE(seen.Success);
        EXPECT_FALSE(seen.OldClient);
        EXPECT_EQ(seen.StatusCode, 2);
        EXPECT_EQ(seen.StatusText, QString::fromLatin1(c.Text));
    }
}

// A thread the system cannot make (QThread::start fails, which QThread tells no one): the
// owner's handler runs all the same, with the failure, nothing is sent, and the agent
// frees itself. A stopped one just frees itself. The card thread says it its own way.
TEST_F(AgentTest, AThreadThatCannotStartEndsAsAFailure)
{
    AgentEnv env(Server);
    Server.Http().ClearRequests();
    TAgent_Thread::SetStartFailureForTests(true);
    const QString text = TAgent_Thread::FailureText(TAgent_Thread::fNotStarted, QString());
    for (TAgentKind kind : {akFee, akEvent, akUpload}) {
        SCOPED_TRACE(KindName(kind));
        const TSeen seen = RunKind(kind, env.Make(kind, Server.BaseUrl()));
        EXPECT_FALSE(seen.Success);
        EXPECT_EQ(seen.StatusCode, 2);
        EXPECT_EQ(seen.StatusText, text);
        EXPECT_FALSE(seen.HasRecord);
    }
    const TquilPayment_StripeTool stripe(QStringLiteral("pk_test_x"), QString(), Server.ProviderBaseUrl());
    const TquilPayment_Stripe_Data_CardInformation card(QStringLiteral("4242424242424242"), QStringLiteral("12"),
                                                        QStringLiteral("2031"), QStringLiteral("123"));
    bool noCard = false;
    qint32 cardCode = 0;
    QString cardText;
    ASSERT_TRUE(RunAgent(new TquilPayment_StripeTool_CreateCardThread(stripe, nullptr, card),
                         [&](TquilPayment_StripeTool_CreateCardThread* t) {
                             noCard = t->Card() == nullptr;
                             cardCode = t->Stripe()->StatusCode();
                             cardText = t->Stripe()->StatusText();
                         }));
    EXPECT_TRUE(noCard);
    EXPECT_EQ(cardCode, 1);
    EXPECT_EQ(cardText, text);

    QObject receiver;
    bool handled = false;
    auto* stopped = env.Make(akFee, Server.BaseUrl());
    QObject::connect(stopped, &QThread::finished, &receiver, [&handled] { handled = true; });
    EXPECT_FALSE(stopped->start());
    stopped->Stop();
    TAgent_Thread::SetStartFailureForTests(false);
    EXPECT_TRUE(WaitForAgentsFreed());
    SpinUntil([] { return false; }, 50);
    EXPECT_FALSE(handled);
    EXPECT_EQ(Server.Http().RequestCount(), 0);
}

// ---- a name lookup that never answers

// The deadline and the program's exit hold although the lookup is still stuck.
TEST_F(AgentTest, AStalledNameLookupHoldsNeitherDeadlineNorExit)
{
    AgentEnv env(Server);
    const QString stalled = QStringLiteral("http://%1:8080").arg(QLatin1String(HeldResolver::kHost));
    TAgent_Thread::SetDeadlineForTests(800);
    QElapsedTimer timer;
    timer.start();
    const TSeen seen = RunKind(akFee, env.Make(akFee, stalled));
    EXPECT_LT(timer.elapsed(), 1800);
    EXPECT_EQ(seen.StatusCode, 2);
    EXPECT_TRUE(seen.StatusText.startsWith(QStringLiteral("Cannot reach server ("))) << seen.StatusText.toStdString();
    HeldResolver::Release();
    ASSERT_TRUE(HeldResolver::WaitIdle());

    TAgent_Thread::SetDeadlineForTests(0);
    for (TAgentKind k : {akEvent, akUpload})
        env.Make(k, stalled)->start();
    ASSERT_TRUE(HeldResolver::WaitHeld(2));
    timer.restart();
    TAgent_Thread::StopAllAndWait(3000);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(TAgent_Thread::LiveCount(), 0);
    EXPECT_EQ(HeldResolver::Waiting(), 2);
    HeldResolver::Release();
    EXPECT_TRUE(HeldResolver::WaitIdle());
}

// ---- the deletion wait

// While a handler holds the agent in a nested event loop (a message box), waiting to free
// the agent costs no wake-ups of the main thread; the agent goes once the handler returns.
TEST_F(AgentTest, TheDeletionWaitDoesNotSpin)
{
    AgentEnv env(Server);
    QObject receiver;
    auto* agent = env.Make(akFee, Server.BaseUrl());
    QPointer<TAgent_Thread> alive(agent);
    int wakeUps = -1, retries = -1;
    bool aliveAtTheEnd = false;
    QObject::connect(agent, &QThread::finished, &receiver, [&, agent] {
        const TAgent_Thread::THandlerScope scope(agent);
        const int retriesBefore = TAgent_Thread::DeletionRetries();
        int awake = 0;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const QMetaObject::Connection counting =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&awake] { ++awake; });
        QEventLoop box;
        QTimer::singleShot(400, &box, &QEventLoop::quit);
        box.exec();
        QObject::disconnect(counting);
        wakeUps = awake;
        retries = TAgent_Thread::DeletionRetries() - retriesBefore;
        aliveAtTheEnd = !alive.isNull();
    }, Qt::QueuedConnection);
    agent->start();
    ASSERT_TRUE(SpinUntil([&] { return wakeUps >= 0; }));
    EXPECT_TRUE(aliveAtTheEnd);
    EXPECT_LE(retries, 1);
    // A poll every millisecond would be about 400 here.
    EXPECT_LT(wakeUps, 40);
    EXPECT_TRUE(WaitForAgentsFreed());
}

// Program exit: what still runs is cut off, waited for (bounded) and freed.
TEST_F(AgentTest, StopAllAndWaitEndsEverything)
{
    AgentEnv env(Server);
    Server.Http().QueueResponses(3, FakeResponse::Never());
    for (TAgentKind k : {akEvent, akUpload, akFee})
        env.Make(k, Server.BaseUrl())->start();
    ASSERT_TRUE(Server.Http().WaitForRequests(3));
    env.Make(akVersion, Server.BaseUrl());   // never started
    EXPECT_EQ(TAgent_Thread::LiveCount(), 4);
    QElapsedTimer timer;
    timer.start();
    TAgent_Thread::StopAllAndWait(3000);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(TAgent_Thread::LiveCount(), 0);
}

} // namespace
