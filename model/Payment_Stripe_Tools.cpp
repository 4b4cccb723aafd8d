/*
 * Builds the form bodies for card tokens and charges, posts them to the provider, and hands the
 * replies to the response types for parsing. CreateCard and CreateCharge both go through
 * PostTransaction, which sends first without credentials and repeats the request once when
 * NetHTTPClient_AuthEvent accepts the challenge. The outcome is kept in the tool's status, which
 * SetStatus alone writes after Scrub has masked the texts held in FSecrets. A tool thus holds the
 * state of one exchange at a time, so the card thread works on a tool of its own.
 */
#include "model/Payment_Stripe_Tools.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_Stream.h"
#include "model/Agent_Client.h"
#include "model/Net_HttpClient.h"
#include "model/Payment_Data.h"
#include "model/Payment_Stripe_Data.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

const QString kUnknownError = QStringLiteral("Unknown error");

// The character set a reply declares in its Content-Type; empty when none.
QByteArray DeclaredCharset(const QByteArray& contentType)
{
    // The captured name ends at a quote, semicolon or space, so both charset=utf-8 and
    // charset="utf-8"; x=1 give utf-8.
    static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

QString DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = DeclaredCharset(contentType);
    if (!charset.isEmpty()) {
        // A character set name that Qt does not know makes the decoder invalid, and the body is
        // then read as UTF-8 like one with no declaration.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

bool HasBasicChallenge(const QByteArray& wwwAuthenticate)
{
    // The scheme name must stand at the start or after a comma, because one header may list
    // several challenges. Digest realm="a", Basic realm="b" matches, while Bearer realm="basic"
    // does not, since a quote precedes the word there.
    static const QRegularExpression re(QStringLiteral("(^|,)\\s*basic(\\s|,|$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(QString::fromLatin1(wwwAuthenticate)).hasMatch();
}

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QUrl::host() gives an IPv6 address without its brackets, so the bare form is compared.
    if (host == QLatin1String("::1"))
        return true;
    // 127.0.0.0/8 written as a dotted quad.
    const QStringList parts = host.split(QChar(u'.'));
    // Requiring exactly four parts keeps out host names that merely begin like a loopback address:
    // 127.0.0.1.example.com splits into six parts.
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString& p : parts) {
        // A part that is empty or not a number fails here too, so 127.a.0.1 is taken as a name and
        // refused.
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
    }
    return true;
}

void AddField(QByteArray& body, const char* name, const QString& value)
{
    if (!body.isEmpty())
        body.append('&');
    // The name goes in unencoded, brackets included, so callers must pass names that are fit for
    // the form as they stand; only the value is encoded.
    body.append(name);
    body.append('=');
    body.append(TquilPayment_StripeTool::FormEncode(value));
}

void AddIfPresent(QByteArray& body, const char* name, const QString& value)
{
    // Trimming serves the test alone. A value of blanks is dropped, but " Ann " is sent with its
    // blanks, as +Ann+.
    if (!Zolt::Trim(value).isEmpty())
        AddField(body, name, value);
}

} // namespace

// ---- TquilPayment_StripeTool

TquilPayment_StripeTool::TquilPayment_StripeTool(const QString& publishableKey,
                                                 const QString& secretKey,
                                                 const QString& baseUrl)
    : FPublishableKey(publishableKey)
    , FSecretKey(secretKey)
    , FBaseURL(baseUrl)
{
    // An empty key is left out because there is nothing to mask, and replacing an empty text would
    // match between all characters.
    for (const QString& k : {FPublishableKey, FSecretKey})
        if (!k.isEmpty())
            FSecrets.append(k);
}

std::unique_ptr<TquilPayment_StripeTool> TquilPayment_StripeTool::CreateCorvantis_TEST()
{
    return std::make_unique<TquilPayment_StripeTool>(
        TInstallationSettings::Instance().TestPublishableKey, QString());
}

std::unique_ptr<TquilPayment_StripeTool> TquilPayment_StripeTool::CreateCorvantis_LIVE()
{
    return std::make_unique<TquilPayment_StripeTool>(
        TInstallationSettings::Instance().LivePublishableKey, QString());
}

QByteArray TquilPayment_StripeTool::FormEncode(const QString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    // The worst case is three output bytes for one input byte, so the buffer never has to grow.
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up would be negative and the
        // shift below would index outside the hex table.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            // The high half of the byte comes first: é is C3 A9 in UTF-8 and becomes %C3%A9.
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        }
    }
    return out;
}

std::unique_ptr<TMemoryStream> TquilPayment_StripeTool::CreatePostStream_forCreateCard(
    const TquilPayment_Stripe_Data_CardInformation* card,
    const TquilPayment_Data_BillingAddress* address)
{
    // The nullptr is passed on by CreateCard, and PostTransaction then refuses it with an
    // exception.
    if (!card)
        return nullptr;
    QByteArray body;
    // These four go in even when empty, so a missing code is sent as card[cvc]= and it is left to
    // the provider to judge it.
    AddField(body, "card[number]", card->Number());
    AddField(body, "card[exp_month]", card->ExpMonth());
    AddField(body, "card[exp_year]", card->ExpYear());
    AddField(body, "card[cvc]", card->CVC());
    if (address) {
        AddIfPresent(body, "card[name]", address->Name());
        AddIfPresent(body, "card[address_line1]", address->Address1());
        AddIfPresent(body, "card[address_line2]", address->Address2());
        AddIfPresent(body, "card[address_city]", address->City());
        AddIfPresent(body, "card[address_state]", address->State());
        AddIfPresent(body, "card[address_zip]", address->Zip());
        AddIfPresent(body, "card[address_country]", address->Country());
    }
    return std::make_unique<TMemoryStream>(body);
}

std::unique_ptr<TMemoryStream> TquilPayment_StripeTool::CreatePostStream_forCreateCharge(
    const QString& source, qint32 amount, const QString& currency, const QString& description,
    const QString& receiptEmail)
{
    QByteArray body;
    AddField(body, "source", Zolt::Trim(source));
    // The number is written as it is, with no scaling or decimal point: 1250 becomes amount=1250.
    // The caller must already have it in the unit the provider expects.
    AddField(body, "amount", QString::number(amount));
    AddField(body, "currency", Zolt::Trim(currency));
    if (!description.isEmpty())
        AddField(body, "description", Zolt::Trim(description));
    if (!receiptEmail.isEmpty())
        AddField(body, "receipt_email", Zolt::Trim(receiptEmail));
    return std::make_unique<TMemoryStream>(body);
}

// Both the request addresses and the credential check take their base from here; if they differed
// in host, port or scheme, no challenge would be answered.
QString TquilPayment_StripeTool::ProviderBase() const
{
    if (!FBaseURL.isEmpty())
        return FBaseURL;
    return TInstallationSettings::Instance().PaymentProviderBaseUrl;
}

bool TquilPayment_StripeTool::MayOfferCredentials(const QString& url) const
{
    QString base;
    // Reading the installation's settings may throw. Without a known provider there is nothing to
    // compare with, so the key is withheld.
    try {
        base = ProviderBase();
    } catch (...) {
        return false;
    }
    const QUrl target(url);
    const QUrl provider(base);
    if (!target.isValid() || !provider.isValid() || target.host().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    // The default port is filled in on both sides, so an https address without a port equals the
    // same one with :443, while :8443 differs.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (scheme != provider.scheme().toLower() ||
        target.host().compare(provider.host(), Qt::CaseInsensitive) != 0 ||
        target.port(defaultPort) != provider.port(defaultPort))
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    // The host already equals the provider's at this point, so plain http passes only when the
    // configured provider is itself on loopback.
    return scheme == QLatin1String("http") && IsLoopbackHost(target.host());
}

bool TquilPayment_StripeTool::NetHTTPClient_AuthEvent(const THttpResponse& reply,
                                                      const QString& url,
                                                      const QString& authKey, QString& user,
                                                      QString& password) const
{
    // A proxy's challenge (407) is left unanswered.
    if (!reply.Completed || reply.StatusCode != 401 || !HasBasicChallenge(reply.WwwAuthenticate))
        return false;
    // With no key for the operation, as when a tool without a secret key makes a charge, the 401
    // stands as the answer. user and password are left untouched on every false return.
    if (authKey.isEmpty() || !MayOfferCredentials(url))
        return false;
    user = authKey;
    password.clear();
    return true;
}

QString TquilPayment_StripeTool::Scrub(QString text) const
{
    // Texts under three characters are not masked, since a one- or two-digit text would blot out
    // unrelated parts of a message, such as digits of a number.
    for (const QString& secret : FSecrets)
        if (secret.size() >= 3)
            text.replace(secret, QStringLiteral("***"));
    return text;
}

void TquilPayment_StripeTool::SetStatus(qint32 code, const QString& text)
{
    FStatusCode = code;
    FStatusText = Scrub(text);
}

QString TquilPayment_StripeTool::PostTransaction(const QString& url, const TMemoryStream* data)
{
    return PostTransaction(url, data, FPublishableKey);
}

QString TquilPayment_StripeTool::PostTransaction(const QString& url, const TMemoryStream* data,
                                                 const QString& authKey)
{
    // Set before the checks so that either exception below leaves a failure status behind. Both
    // are thrown outside the try block and therefore reach the caller, unlike failures of the
    // exchange itself.
    SetStatus(1, kUnknownError);
    if (url.isEmpty())
        throw EZoltError(QStringLiteral("Missing URL for transaction"));
    if (!data)
        throw EZoltError(QStringLiteral("Data required to POST"));
    SetStatus(0, QString());

    QString result;
    try {
        // The limits every exchange has; the provider's refusals come with error statuses
        // and must be read like its successes.
        THttpRequest rq = TAgent_Client_Base::NewClient(
            TAgent_Client_Base::TExchangeLimits{kMaxReplyBytes, kDeadlineMs});
        rq.Method = "POST";
        rq.Url = url;
        rq.ContentType = "application/x-www-form-urlencoded";
        rq.Body = data->Data();
        rq.ReadBodyOf200Only = false;
        // The same request object serves both attempts, so the second differs from the first only
        // in its credentials.
        THttpResponse rs = HttpExchange(rq);
        QString user, password;
        if (NetHTTPClient_AuthEvent(rs, url, authKey, user, password)) {
            // Answered once; a second refusal is the provider's answer.
            rq.BasicAuth = THttpBasicCredentials{user, password};
            rs = HttpExchange(rq);
        }
        if (!rs.Completed) {
            SetStatus(1, rs.ErrorText.isEmpty() ? kUnknownError : rs.ErrorText);
            return QString();
        }
        // Error statuses also pass here with their body, so a caller must look at StatusCode() and
        // not take a returned text for success.
        SetStatus(rs.StatusCode, rs.ReasonPhrase);
        result = DecodeBody(rs.Body, rs.Header("Content-Type"));
    } catch (const EZoltError& e) {
        SetStatus(1, e.Message());
        result.clear();
    } catch (const std::bad_alloc&) {
        SetStatus(1, TAgent_Thread::FailureText(TAgent_Thread::fOutOfMemory, QString()));
        result.clear();
    } catch (const std::exception& e) {
        SetStatus(1, QString::fromUtf8(e.what()));
        result.clear();
    }
    return result;
}

std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse> TquilPayment_StripeTool::CreateCard(
    const TquilPayment_Stripe_Data_CardInformation* card,
    const TquilPayment_Data_BillingAddress* address)
{
    SetStatus(0, QString());
    std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse> result;
    const std::unique_ptr<TMemoryStream> body = CreatePostStream_forCreateCard(card, address);
    // The card's texts are added only for this exchange; line order matters, as the copy must be
    // taken before they are appended and put back after the last status is set.
    const QStringList keys = FSecrets;
    if (card) {
        // The card data of this exchange never shows in a status text either.
        for (const QString& s : {card->Number(), card->CVC()})
            if (!s.isEmpty())
                FSecrets.append(s);
    }
    try {
        const QString url = ProviderBase() + QStringLiteral("/v1/tokens");
        // With a null card the body is null and this throws; the catch-all below then returns
        // nullptr and keeps the status PostTransaction had set.
        const QString reply = PostTransaction(url, body.get(), FPublishableKey);
        result = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(reply);
    } catch (const std::bad_alloc&) {
        result.reset();
        SetStatus(1, TAgent_Thread::FailureText(TAgent_Thread::fOutOfMemory, QString()));
    } catch (...) {
        // The status is left alone, so when a reply cannot be parsed its HTTP status can still be
        // read.
        result.reset();
    }
    FSecrets = keys;
    return result;
}

std::unique_ptr<TquilPayment_Stripe_Data_CreateChargeResponse> TquilPayment_StripeTool::CreateCharge(
    const QString& source, qint32 amount, const QString& currency, const QString& description,
    const QString& receiptEmail)
{
    SetStatus(0, QString());
    std::unique_ptr<TquilPayment_Stripe_Data_CreateChargeResponse> result;
    const std::unique_ptr<TMemoryStream> body =
        CreatePostStream_forCreateCharge(source, amount, currency, description, receiptEmail);
    try {
        const QString url = ProviderBase() + QStringLiteral("/v1/charges");
        // The secret key is the only difference in authentication from a card token; the body is
        // never null here, as the charge form has no null input.
        const QString reply = PostTransaction(url, body.get(), FSecretKey);
        result = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(reply);
    } catch (const std::bad_alloc&) {
        result.reset();
        SetStatus(1, TAgent_Thread::FailureText(TAgent_Thread::fOutOfMemory, QString()));
    } catch (...) {
        result.reset();
    }
    return result;
}

// ---- TquilPayment_StripeTool_CreateCardThread

TquilPayment_StripeTool_CreateCardThread::TquilPayment_StripeTool_CreateCardThread(
    const TquilPayment_StripeTool& stripe, const TquilPayment_Data_BillingAddress* address,
    const TquilPayment_Stripe_Data_CardInformation& card)
    : FStripe(std::make_unique<TquilPayment_StripeTool>(stripe.PublishableKey(),
                                                        stripe.SecretKey(), stripe.BaseURL()))
    , FAddress(address ? std::make_unique<TquilPayment_Data_BillingAddress>(*address) : nullptr)
    , FCardNbr(std::make_unique<TquilPayment_Stripe_Data_CardInformation>(card))
{
}

// Defined here because the header only forward-declares the held types, and unique_ptr needs them
// complete to delete them.
TquilPayment_StripeTool_CreateCardThread::~TquilPayment_StripeTool_CreateCardThread() = default;

void TquilPayment_StripeTool_CreateCardThread::Execute()
{
    // Works only on the thread's own copies, so the status and the masked texts are not shared
    // with the caller's tool.
    FCard = FStripe->CreateCard(FCardNbr.get(), FAddress.get());
}

void TquilPayment_StripeTool_CreateCardThread::ReportFailure(TFailure failure, const QString& detail)
{
    // A card left from before the failure must not be read beside status 1.
    FCard.reset();
    FStripe->SetStatus(1, FailureText(failure, detail));
}
