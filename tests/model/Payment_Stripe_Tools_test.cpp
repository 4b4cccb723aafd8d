// The card provider's client against the fake provider routes on loopback: the form body,
// the challenge round, the provider's replies and refusals, and what never shows in a
// status text.
#include "model/Payment_Stripe_Tools.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_Stream.h"
#include "model/Net_HttpClient.h"
#include "model/Payment_Data.h"
#include "model/Payment_Stripe_Data.h"
#include "support/AgentRun.h"
#include "support/FakeEventServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// SetUp registers both keys with the fake provider. Tool() takes the publishable one by default
// and leaves the secret one empty, so a test that needs the secret key has to pass it.
const QString kPublishable = QStringLiteral("pk_test_ABCDEFGHIJKLMNOPQRSTUVWX");
const QString kSecret = QStringLiteral("sk_test_ZYXWVUTSRQPONMLKJIHGFEDCBA");

// The key is the Basic user name and the password is empty, so the colon stays with nothing after
// it: "ab" becomes the base64 of "ab:", which is "Basic YWI6".
QByteArray BasicFor(const QString& user)
{
    return "Basic " + (user.toUtf8() + ":").toBase64();
}

// A card the fake provider accepts. The dashes and the one-digit month are deliberate, and
// SecretsNeverReachTheStatusText relies on this number and on the code 123.
TquilPayment_Stripe_Data_CardInformation Visa()
{
    return TquilPayment_Stripe_Data_CardInformation(QStringLiteral("4242-4242-4242-4242"), QStringLiteral("7"),
                                                    QStringLiteral("2031"), QStringLiteral("123"));
}

// Each test gets its own started server, so issued tokens and recorded requests don't carry over.
// Tests that send nothing use plain TEST instead.
class StripeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These limits are static and outlive the test, which is why TearDown sets them back to 0.
        TAgent_Thread::SetTimeoutsForTests(2000, 2000);
        // A fatal failure here makes the test framework skip the test body, but TearDown still
        // runs.
        ASSERT_TRUE(Server.Start());
        Server.SetProviderKeys(kPublishable, kSecret);
    }
    void TearDown() override
    {
        // Has to come first: a thread still running would otherwise see the limits change under
        // it, or reach for Server after it is destroyed. It is an EXPECT so that a time-out here
        // doesn't skip the resets below.
        EXPECT_TRUE(WaitForAgentsFreed());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
        // Reset here and not in the test that sets it, so an ASSERT that leaves that test early
        // can't pass its deadline on to the next one.
        TAgent_Thread::SetDeadlineForTests(0);
    }
    TquilPayment_StripeTool Tool(const QString& publishable = kPublishable, const QString& secret = QString())
    {
        return TquilPayment_StripeTool(publishable, secret, Server.ProviderBaseUrl());
    }
    FakeEventServer Server;
};

TEST(StripeBody, FieldsInOrderAndEncoded)
{
    // The outer spaces of the name must survive, while the empty third argument and the blank
    // seventh must leave no field behind. The ü checks that values are encoded from UTF-8, giving
    // %C3%BC.
    TquilPayment_Data_BillingAddress address(QStringLiteral(" Ann & Bob + Co "), QStringLiteral("1 Main St."),
                                             QStringLiteral(""), QStringLiteral("Zürich"), QStringLiteral("ZH"),
                                             QStringLiteral("8001"), QStringLiteral("  "),
                                             QStringLiteral("ann@example.org"));
    // Expected results: the underscore and dot vanish from the number while the space stays and is
    // sent as +, month 13 is out of range and becomes empty, and the code " 7" becomes "07".
    TquilPayment_Stripe_Data_CardInformation card(QStringLiteral("4242 4242_4242.4242"), QStringLiteral("13"),
                                                  QStringLiteral("2031"), QStringLiteral(" 7"));
    const auto body = TquilPayment_StripeTool::CreatePostStream_forCreateCard(&card, &address);
    ASSERT_NE(body, nullptr);
    // The emptied month is still sent; empty and blank address lines are not; the e-mail
    // never goes to the provider; values are encoded as the form rules say.
    EXPECT_EQ(body->Data(),
              QByteArray("card[number]=4242+424242424242&card[exp_month]=&card[exp_year]=2031&card[cvc]=07"
                         "&card[name]=+Ann+%26+Bob+%2B+Co+&card[address_line1]=1+Main+St."
                         "&card[address_city]=Z%C3%BCrich&card[address_state]=ZH&card[address_zip]=8001"));

    const auto noAddress = TquilPayment_StripeTool::CreatePostStream_forCreateCard(&card, nullptr);
    EXPECT_EQ(noAddress->Data(), QByteArray("card[number]=4242+424242424242&card[exp_month]=&card[exp_year]=2031&card[cvc]=07"));
    // The address is optional but the card is not: without a card there is no body at all, rather
    // than an empty one.
    EXPECT_EQ(TquilPayment_StripeTool::CreatePostStream_forCreateCard(nullptr, &address), nullptr);

    // Unlike the name in the card body, the token, currency and e-mail lose their outer spaces.
    // The null fourth argument sends no field.
    const auto charge = TquilPayment_StripeTool::CreatePostStream_forCreateCharge(
        QStringLiteral(" tok_1 "), 500, QStringLiteral(" usd "), QString(), QStringLiteral(" a@b.c "));
    EXPECT_EQ(charge->Data(), QByteArray("source=tok_1&amount=500&currency=usd&receipt_email=a%40b.c"));

    // Letters, digits and *-._ pass through, a space becomes + and the rest goes out as %XX for
    // each UTF-8 byte, so é gives %C3%A9. A general URL encoder escapes * and keeps ~, so it would
    // fail here.
    EXPECT_EQ(TquilPayment_StripeTool::FormEncode(QStringLiteral("aZ09*-._ ~!/=&+%\u00e9")),
              QByteArray("aZ09*-._+%7E%21%2F%3D%26%2B%25%C3%A9"));
}

// No credentials go out until the provider asks; then the publishable key, once.
TEST_F(StripeTest, ChallengeAnsweredOnceWithThePublishableKey)
{
    TquilPayment_StripeTool tool = Tool();
    const TquilPayment_Stripe_Data_CardInformation card = Visa();
    TquilPayment_Data_BillingAddress address(QStringLiteral("Ann"), QStringLiteral("1 Main"), {}, QStringLiteral("Town"),
                                             QStringLiteral("NY"), QStringLiteral("10001"), QStringLiteral("US"), {});
    const auto reply = tool.CreateCard(&card, &address);
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->Token().startsWith(QStringLiteral("tok_"))) << reply->RawJSON().toStdString();
    EXPECT_EQ(reply->Error(), nullptr);
    EXPECT_EQ(tool.StatusCode(), 200);
    EXPECT_EQ(tool.StatusText(), QStringLiteral("OK"));
    // One token for two requests: the unauthenticated first round must not create one.
    EXPECT_EQ(Server.IssuedTokens(), QStringList{reply->Token()});

    const auto requests = Server.Http().Requests();
    // Fatal on a mismatch because both entries are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
    EXPECT_EQ(requests[1].Header("Authorization"), BasicFor(kPublishable));
    for (const auto& rq : requests) {
        EXPECT_EQ(rq.Path, QByteArray("/stripe/v1/tokens"));
        EXPECT_EQ(rq.Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Both rounds must carry the whole form. This catches a retry that sends what is left of a
        // stream already read by the first round.
        EXPECT_EQ(rq.Body, TquilPayment_StripeTool::CreatePostStream_forCreateCard(&card, &address)->Data());
    }
}

TEST_F(StripeTest, RefusalsAreTheProvidersAnswer)
{
    const TquilPayment_Stripe_Data_CardInformation card = Visa();
    {   // A wrong key: one retry, then the provider's refusal stands.
        TquilPayment_StripeTool tool = Tool(QStringLiteral("pk_test_000000000000000000000000"));
        const auto reply = tool.CreateCard(&card, nullptr);
        ASSERT_NE(reply, nullptr);
        // The first request goes out without a key and the second with the wrong one. A third
        // would mean the tool keeps answering the same challenge.
        EXPECT_EQ(Server.Http().RequestCount(), 2);
        EXPECT_EQ(tool.StatusCode(), 401);
        EXPECT_EQ(tool.StatusText(), QStringLiteral("Unauthorized"));
        // A refusal still yields a reply object, with the provider's message parsed from the body
        // of the 401.
        ASSERT_NE(reply->Error(), nullptr);
        EXPECT_EQ(reply->Error()->AMessage(), QStringLiteral("Invalid API Key provided."));
        EXPECT_TRUE(reply->Token().isEmpty());
    }
    // Restarts the count so that the next block's RequestCount stands on its own.
    Server.Http().ClearRequests();
    {   // A 401 without a challenge is not answered.
        // Built without a WWW-Authenticate header, so the tool sends nothing more even though it
        // holds a valid key.
        Server.Http().QueueResponse(FakeResponse::Make(401, "Unauthorized", "{\"error\":{\"message\":\"no\"}}"));
        TquilPayment_StripeTool tool = Tool();
        const auto reply = tool.CreateCard(&card, nullptr);
        EXPECT_EQ(Server.Http().RequestCount(), 1);
        EXPECT_EQ(tool.StatusCode(), 401);
        ASSERT_NE(reply->Error(), nullptr);
        EXPECT_EQ(reply->Error()->AMessage(), QStringLiteral("no"));
    }
    Server.Http().ClearRequests();
    {   // A declined card: the provider's error object with its HTTP status.
        TquilPayment_StripeTool tool = Tool();
        // The fake provider declines this number. The key is accepted first, which is why the
        // result is 402 and not 401.
        const TquilPayment_Stripe_Data_CardInformation declined(QStringLiteral("4000000000000002"), QStringLiteral("12"),
                                                                QStringLiteral("2031"), QStringLiteral("123"));
        const auto reply = tool.CreateCard(&declined, nullptr);
        EXPECT_EQ(tool.StatusCode(), 402);
        EXPECT_EQ(tool.StatusText(), QStringLiteral("Payment Required"));
        ASSERT_NE(reply->Error(), nullptr);
        EXPECT_EQ(reply->Error()->Code(), QStringLiteral("card_declined"));
        EXPECT_EQ(reply->Error()->AType(), QStringLiteral("card_error"));
        EXPECT_TRUE(reply->Token().isEmpty());
    }
    {   // No key at all: the challenge cannot be answered.
        // The null key is passed explicitly because the default argument would supply a valid one.
        TquilPayment_StripeTool tool = Tool(QString());
        Server.Http().ClearRequests();
        tool.CreateCard(&card, nullptr);
        EXPECT_EQ(Server.Http().RequestCount(), 1);
        EXPECT_EQ(tool.StatusCode(), 401);
    }
}

TEST_F(StripeTest, TransportFailuresAndMisuse)
{
    // Must stay in scope while the offline tool is used: it keeps the port reserved, so nothing
    // else can start listening there.
    TRefusingPort refusing;
    TquilPayment_StripeTool offline(kPublishable, QString(), refusing.BaseUrl());
    const TquilPayment_Stripe_Data_CardInformation card = Visa();
    const auto reply = offline.CreateCard(&card, nullptr);
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->Token().isEmpty());
    // A null Error() doesn't mean success: when no HTTP answer arrived there is no provider error
    // either. Callers have to look at StatusCode(), where 1 is the tool's own failure value.
    EXPECT_EQ(reply->Error(), nullptr);
    EXPECT_EQ(offline.StatusCode(), 1);
    EXPECT_FALSE(offline.StatusText().isEmpty());

    TquilPayment_StripeTool tool = Tool();
    // Unlike a failed connection, which returns an empty reply, a missing card returns null, so
    // callers must check before using the result.
    EXPECT_EQ(tool.CreateCard(nullptr, nullptr), nullptr);
    EXPECT_EQ(tool.StatusCode(), 1);
    EXPECT_EQ(tool.StatusText(), QStringLiteral("Unknown error"));

    TMemoryStream data(QByteArray("a=b"));
    // A missing URL or missing data is reported by exception, not through the status. ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        tool.PostTransaction(QString(), &data);
        ADD_FAILURE();
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Missing URL for transaction"));
    }
    try {
        tool.PostTransaction(Server.ProviderBaseUrl() + "/v1/tokens", nullptr);
        ADD_FAILURE();
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Data required to POST"));
    }
    EXPECT_EQ(tool.StatusCode(), 1);
    // The offline tool used another port, so this count covers the three misuses above: each was
    // stopped before anything was sent.
    EXPECT_EQ(Server.Http().RequestCount(), 0);
}

// The provider's exchange has the limits of every other: a reply that trickles ends at
// the deadline, one past the ceiling is refused (announced or not), each as status 1 with
// the reason and no token.
TEST_F(StripeTest, TricklingAndOversizeRepliesAreCutOff)
{
    // The expected text and the 1400 to 3000 ms window of the Trickle case depend on this value,
    // so change them together.
    TAgent_Thread::SetDeadlineForTests(1500);
    // Complete, this would be a valid token reply, so accepting it late would show up as a
    // non-empty token.
    const QByteArray json = "{\"id\":\"tok_late\",\"object\":\"token\"}";
    // One byte over the ceiling, the smallest size that must be refused.
    const QByteArray huge(TquilPayment_StripeTool::kMaxReplyBytes + 1, ' ');
    // Announced declares its length, while Unannounced has no Content-Length and can be measured
    // only as it is read. LargeRefusal shows that the ceiling outranks the provider's own status:
    // 402 becomes 1.
    struct TCase {
        const char* Name;
        FakeResponse Reply;
        QString Text;
        int MinMs;
        // For the oversize cases this is 1000, below the 1500 ms deadline, so a pass proves that
        // the size ended the exchange and not the clock.
        int MaxMs;
    } cases[] = {
        {"Trickle", FakeResponse::Trickle(json, 500),
         QStringLiteral("The server did not complete its reply within 1500 milliseconds"), 1400, 3000},
        {"Announced", FakeResponse::Make(200, "OK", huge, "application/json"),
         QStringLiteral("The server's reply is too large (more than 1 MB)"), 0, 1000},
        {"Unannounced", FakeResponse::RawBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + huge),
         QStringLiteral("The server's reply is too large (more than 1 MB)"), 0, 1000},
        {"LargeRefusal", FakeResponse::Make(402, "Payment Required", huge, "application/json"),
         QStringLiteral("The server's reply is too large (more than 1 MB)"), 0, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Http().QueueResponse(c.Reply);
        // A fresh tool for each case, so a status left by the previous one can't satisfy the
        // checks.
        TquilPayment_StripeTool tool = Tool();
        const TquilPayment_Stripe_Data_CardInformation card = Visa();
        QElapsedTimer timer;
        timer.start();
        const auto reply = tool.CreateCard(&card, nullptr);
        const qint64 elapsed = timer.elapsed();
        ASSERT_NE(reply, nullptr);
        EXPECT_TRUE(reply->Token().isEmpty());
        EXPECT_EQ(tool.StatusCode(), 1);
        EXPECT_EQ(tool.StatusText(), c.Text);
        EXPECT_GE(elapsed, c.MinMs);
        EXPECT_LT(elapsed, c.MaxMs);
    }
    EXPECT_TRUE(Server.IssuedTokens().isEmpty());
}

// Keys, card numbers and codes stay out of status texts, even when the other side echoes
// them.
TEST_F(StripeTest, SecretsNeverReachTheStatusText)
{
    const TquilPayment_Stripe_Data_CardInformation card = Visa();
    // Sent as the reason phrase of the status line, which is where texts such as "Payment
    // Required" in StatusText() come from.
    const QByteArray echo = "Bad " + kPublishable.toUtf8() + " for 4242424242424242 cvc 123";
    // The challenge is queued first so that the key has really been sent by the time the second
    // reply echoes it.
    Server.Http().QueueResponse(FakeResponse::Make(401, "Unauthorized").WithHeader("WWW-Authenticate", "Basic realm=\"x\""));
    Server.Http().QueueResponse(FakeResponse::Make(400, echo, "{}"));
    TquilPayment_StripeTool tool = Tool();
    tool.CreateCard(&card, nullptr);
    EXPECT_EQ(tool.StatusCode(), 400);
    EXPECT_FALSE(tool.StatusText().contains(kPublishable));
    EXPECT_FALSE(tool.StatusText().contains(QStringLiteral("4242424242424242")));
    EXPECT_FALSE(tool.StatusText().contains(QStringLiteral("123")));
    // The harmless part must survive; otherwise a tool that just emptied the text would pass the
    // three checks above.
    EXPECT_TRUE(tool.StatusText().startsWith(QStringLiteral("Bad ")));
}

TEST(StripeCredentials, OnlyToTheProviderAndOnlyOverHttps)
{
    const TquilPayment_StripeTool remote(kPublishable, kSecret, QStringLiteral("https://api.cards.example"));
    const TquilPayment_StripeTool loopback(kPublishable, kSecret, QStringLiteral("http://127.0.0.1:8470/stripe"));
    const TquilPayment_StripeTool plain(kPublishable, kSecret, QStringLiteral("http://api.cards.example"));
    // The host is compared without regard to case, and port 443 equals no port under https, but
    // another port, host or scheme gets nothing. Plain http passes for the loopback tool only; the
    // plain tool is refused even at its own base address.
    const struct {
        const TquilPayment_StripeTool* Tool;
        const char* Url;
        bool May;
    } cases[] = {
        {&remote, "https://api.cards.example/v1/tokens", true},
        {&remote, "https://API.cards.example:443/v1/tokens", true},
        {&remote, "https://api.cards.example:8443/v1/tokens", false},
        {&remote, "https://evil.example/v1/tokens", false},
        {&remote, "http://api.cards.example/v1/tokens", false},
        {&loopback, "http://127.0.0.1:8470/stripe/v1/tokens", true},
        {&loopback, "http://127.0.0.1:8471/stripe/v1/tokens", false},
        {&plain, "http://api.cards.example/v1/tokens", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Tool->MayOfferCredentials(QString::fromLatin1(c.Url)), c.May) << c.Url;

    // A challenge from somewhere else gets no key.
    THttpResponse challenge;
    challenge.Completed = true;
    challenge.StatusCode = 401;
    challenge.WwwAuthenticate = "Basic realm=\"x\"";
    QString user, password;
    // On success the key comes back as the user name with an empty password, the same form
    // BasicFor builds.
    EXPECT_TRUE(remote.NetHTTPClient_AuthEvent(challenge, "https://api.cards.example/v1/tokens", kPublishable, user, password));
    EXPECT_EQ(user, kPublishable);
    EXPECT_TRUE(password.isEmpty());
    // user still holds the key from the accepted call, so from here on the return value alone is
    // checked.
    EXPECT_FALSE(remote.NetHTTPClient_AuthEvent(challenge, "https://evil.example/v1/tokens", kPublishable, user, password));
    challenge.StatusCode = 407;   // a proxy's
    EXPECT_FALSE(remote.NetHTTPClient_AuthEvent(challenge, "https://api.cards.example/v1/tokens", kPublishable, user, password));
    // Back to 401, so that the Bearer scheme is the one remaining reason to refuse.
    challenge.StatusCode = 401;
    challenge.WwwAuthenticate = "Bearer realm=\"x\"";
    EXPECT_FALSE(remote.NetHTTPClient_AuthEvent(challenge, "https://api.cards.example/v1/tokens", kPublishable, user, password));
}

TEST_F(StripeTest, ChargeNeedsTheSecretKey)
{
    TquilPayment_StripeTool client = Tool();
    const TquilPayment_Stripe_Data_CardInformation card = Visa();
    const QString token = client.CreateCard(&card, nullptr)->Token();
    ASSERT_FALSE(token.isEmpty());

    // The client's tool has no secret key: the provider refuses.
    const auto refused = client.CreateCharge(token, 500, QStringLiteral("usd"), QStringLiteral("Tovra Event Fee"), {});
    // The refused charge must not use up the token, since the second tool charges the same one
    // below.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(client.StatusCode(), 401);
    EXPECT_FALSE(refused->Paid());

    TquilPayment_StripeTool server = Tool(kPublishable, kSecret);
    // Drops the card and refused-charge requests, so index 1 below is the authenticated round of
    // this charge.
    Server.Http().ClearRequests();
    const auto charge = server.CreateCharge(token, 500, QStringLiteral("usd"), QStringLiteral("Tovra Event Fee"),
                                            QStringLiteral("ann@example.org"));
    ASSERT_NE(charge, nullptr);
    EXPECT_EQ(server.StatusCode(), 200);
    EXPECT_TRUE(charge->Paid());
    EXPECT_EQ(charge->Amount(), 500);
    EXPECT_EQ(charge->Status(), QStringLiteral("succeeded"));
    EXPECT_EQ(charge->ReceiptEmail(), QStringLiteral("ann@example.org"));
    EXPECT_FALSE(charge->ReceiptUrl().isEmpty());
    const auto requests = Server.Http().Requests();
    ASSERT_EQ(requests.size(), 2u);
    // This tool holds both keys; a charge must answer the challenge with the secret one.
    EXPECT_EQ(requests[1].Header("Authorization"), BasicFor(kSecret));
    EXPECT_EQ(requests[1].Path, QByteArray("/stripe/v1/charges"));
}

TEST_F(StripeTest, ReplyDecodedByItsDeclaredCharset)
{
    // Byte E9 is é in ISO-8859-1 but not valid UTF-8 here, so ignoring the declared charset would
    // garble the message. The literal is split because the following "e" would otherwise be read
    // as part of the hex escape.
    Server.Http().QueueResponse(FakeResponse::Make(402, "Payment Required",
                                                   "{\"error\":{\"message\":\"Carte refus\xe9" "e\"}}",
                                                   "application/json; charset=ISO-8859-1"));
    TquilPayment_StripeTool tool = Tool();
    const TquilPayment_Stripe_Data_CardInformation card = Visa();
    const auto reply = tool.CreateCard(&card, nullptr);
    ASSERT_NE(reply->Error(), nullptr);
    EXPECT_EQ(reply->Error()->AMessage(), QString::fromUtf8("Carte refus\xc3\xa9" "e"));
}

// The card thread as the card dialog runs it.
TEST_F(StripeTest, CardThreadDeliversTheTokenAndFreesItself)
{
    TquilPayment_StripeTool tool = Tool();
    auto card = std::make_unique<TquilPayment_Stripe_Data_CardInformation>(Visa());
    // Not deleted here: the thread frees itself after finishing, so the pointer must not be used
    // once RunAgent has returned.
    auto* thread = new TquilPayment_StripeTool_CreateCardThread(tool, nullptr, *card);
    card.reset();   // the thread works on its own copy
    QString token;
    qint32 status = 0;
    // Results are copied into locals inside the handler, while the thread still exists. Card() is
    // checked for null first so that a missing reply fails the test instead of crashing it.
    ASSERT_TRUE(RunAgent(thread, [&](TquilPayment_StripeTool_CreateCardThread* t) {
        token = t->Card() ? t->Card()->Token() : QString();
        status = t->Stripe()->StatusCode();
    }));
    EXPECT_TRUE(token.startsWith(QStringLiteral("tok_")));
    EXPECT_EQ(status, 200);
}

TEST(StripeTools, InstallationToolsCarryOnlyThePublishableKey)
{
    const auto test = TquilPayment_StripeTool::CreateCorvantis_TEST();
    const auto live = TquilPayment_StripeTool::CreateCorvantis_LIVE();
    // Compared with the installation settings rather than literals, so the test holds whatever
    // keys are configured.
    EXPECT_EQ(test->PublishableKey(), TInstallationSettings::Instance().TestPublishableKey);
    EXPECT_EQ(live->PublishableKey(), TInstallationSettings::Instance().LivePublishableKey);
    // With no secret key these tools can create card tokens but not charges, as
    // ChargeNeedsTheSecretKey shows.
    EXPECT_TRUE(test->SecretKey().isEmpty());
    EXPECT_TRUE(live->SecretKey().isEmpty());
}

} // namespace
