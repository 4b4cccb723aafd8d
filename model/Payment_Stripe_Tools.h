// The card provider's REST interface: TquilPayment_StripeTool turns a card and billing
// address into a card token (POST <provider>/v1/tokens, form-encoded) and, for the event
// server's side, makes charges (POST <provider>/v1/charges). The card thread runs the
// card-token request for the card dialog.
//
// Authentication: every request first goes out without credentials. When the provider
// answers 401 with a Basic challenge, the request is sent once more with HTTP Basic: user
// name the key the operation needs (the publishable key for a card token, the secret key
// for a charge), empty password. A second refusal is the answer. Credentials go only to
// the configured provider host, and only over https (plain http only on loopback, for
// tests). Keys, card numbers and verification codes never appear in StatusText.
//
// Every exchange has the limits of the agents' exchanges (Agent_Client): the connect and
// stall time-outs, a deadline for the whole exchange (kDeadlineMs) and a ceiling on the
// reply (kMaxReplyBytes); the program's exit cuts it short. Past either it fails as
// status 1 with the reason in words.
#pragma once

#include "model/Agent_Thread.h"

#include <QString>
#include <QStringList>
#include <memory>

class TMemoryStream;
class TquilPayment_Data_BillingAddress;
class TquilPayment_Stripe_Data_CardInformation;
class TquilPayment_Stripe_Data_CreateCardResponse;
class TquilPayment_Stripe_Data_CreateChargeResponse;
struct THttpResponse;

class TquilPayment_StripeTool {
public:
    // The keys are kept as given. baseUrl: the provider's API base address (without a
    // trailing "/"); empty means the installation's payment_provider_base_url, read when an
    // exchange is made.
    TquilPayment_StripeTool(const QString& publishableKey, const QString& secretKey,
                            const QString& baseUrl = QString());
    TquilPayment_StripeTool(const TquilPayment_StripeTool&) = delete;
    TquilPayment_StripeTool& operator=(const TquilPayment_StripeTool&) = delete;

    // A token or a charge reply is a small JSON text; a provider that trickles or floods
    // is cut off here.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;
    static constexpr int kDeadlineMs = 120000;

    // The installation's publishable key of the provider's test or live mode. The program
    // only creates card tokens, which need nothing more: these tools carry no secret key.
    static std::unique_ptr<TquilPayment_StripeTool> CreateCorvantis_TEST();
    static std::unique_ptr<TquilPayment_StripeTool> CreateCorvantis_LIVE();

    QString PublishableKey() const { return FPublishableKey; }
    QString SecretKey() const { return FSecretKey; }
    QString BaseURL() const { return FBaseURL; }
    // The last exchange: its HTTP status and reason phrase; 0 and "" before any; 1 and the
    // failure text for a failure of the tool's own.
    qint32 StatusCode() const { return FStatusCode; }
    QString StatusText() const { return FStatusText; }

    // The card-token form body (UTF-8), or nullptr when card is nullptr. Fields in order:
    // card[number], card[exp_month], card[exp_year], card[cvc] always; then card[name],
    // card[address_line1], card[address_line2], card[address_city], card[address_state],
    // card[address_zip], card[address_country], each only when address is given and the
    // value is not empty after trimming. The e-mail is never sent.
    static std::unique_ptr<TMemoryStream> CreatePostStream_forCreateCard(
        const TquilPayment_Stripe_Data_CardInformation* card,
        const TquilPayment_Data_BillingAddress* address);
    // The charge form body: source (trimmed), amount, currency (trimmed), then description
    // and receipt_email (trimmed) when given.
    static std::unique_ptr<TMemoryStream> CreatePostStream_forCreateCharge(
        const QString& source, qint32 amount, const QString& currency,
        const QString& description, const QString& receiptEmail);

    // The card token for a card. nullptr (status 1, "Unknown error") when card is nullptr;
    // a record with an empty token and no error, status 1 and the reason, when no reply
    // came; otherwise the provider's reply (token or error object) with its HTTP status.
    std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse> CreateCard(
        const TquilPayment_Stripe_Data_CardInformation* card,
        const TquilPayment_Data_BillingAddress* address);
    // A charge, authenticated with the secret key (the event server's operation).
    std::unique_ptr<TquilPayment_Stripe_Data_CreateChargeResponse> CreateCharge(
        const QString& source, qint32 amount, const QString& currency,
        const QString& description, const QString& receiptEmail);

    // The one exchange: POST data to url, answering a challenge once with authKey. Returns
    // the reply body decoded by its declared character set (UTF-8 when none), whatever the
    // status. Throws EZoltError "Missing URL for transaction" (empty url) or "Data required
    // to POST" (data nullptr), leaving status 1 and "Unknown error".
    QString PostTransaction(const QString& url, const TMemoryStream* data,
                            const QString& authKey);
    // The same for a card token (publishable key).
    QString PostTransaction(const QString& url, const TMemoryStream* data);

    // The challenge rule: true, with user and password filled in, when reply is the
    // server's (not a proxy's) 401 with a Basic challenge, authKey is not empty and
    // credentials may go to url.
    bool NetHTTPClient_AuthEvent(const THttpResponse& reply, const QString& url,
                                 const QString& authKey, QString& user, QString& password) const;
    // https to the configured provider host and port; http only when that host is loopback.
    bool MayOfferCredentials(const QString& url) const;

    // application/x-www-form-urlencoded value encoding: UTF-8 bytes; A-Z a-z 0-9 * - . _
    // unchanged; space as "+"; every other byte %XX (upper-case hex).
    static QByteArray FormEncode(const QString& value);

private:
    friend class TquilPayment_StripeTool_CreateCardThread;
    QString ProviderBase() const;
    QString Scrub(QString text) const;
    void SetStatus(qint32 code, const QString& text);

    QString FPublishableKey;
    QString FSecretKey;
    qint32 FStatusCode = 0;
    QString FStatusText;
    QString FBaseURL;
    QStringList FSecrets;      // texts that never reach StatusText (keys, card data in hand)
};

// Runs CreateCard on a worker thread for the card dialog. Lifecycle as every agent's
// (TAgent_Thread): frees itself after finished() has been delivered; Stop() detaches.
class TquilPayment_StripeTool_CreateCardThread : public TAgent_Thread {
    Q_OBJECT
public:
    // Copies the tool's keys and base URL, the address (may be nullptr) and the card; the
    // caller may free its own objects right after.
    TquilPayment_StripeTool_CreateCardThread(const TquilPayment_StripeTool& stripe,
                                             const TquilPayment_Data_BillingAddress* address,
                                             const TquilPayment_Stripe_Data_CardInformation& card);
    ~TquilPayment_StripeTool_CreateCardThread() override;

    // Read in the finished() handler: the exchange's status through Stripe(), the reply
    // (nullptr when none) through Card().
    const TquilPayment_StripeTool* Stripe() const { return FStripe.get(); }
    const TquilPayment_Data_BillingAddress* Address() const { return FAddress.get(); }
    const TquilPayment_Stripe_Data_CardInformation* CardNbr() const { return FCardNbr.get(); }
    const TquilPayment_Stripe_Data_CreateCardResponse* Card() const { return FCard.get(); }

protected:
    void Execute() override;
    // The thread did not start, or CreateCard threw: no card, status 1 with the reason.
    void ReportFailure(TFailure failure, const QString& detail) override;

private:
    std::unique_ptr<TquilPayment_StripeTool> FStripe;
    std::unique_ptr<TquilPayment_Data_BillingAddress> FAddress;
    std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> FCardNbr;
    std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse> FCard;
};
