/*
 * Plays the event server and the card provider in one in-process HTTP server, so that client code
 * can be tested with complete requests and replies. A route handler reads the body, checks it,
 * works on the lists in memory and builds a reply, which then passes through the filter a test may
 * have set. Handlers and test threads share the state under FMutex, while the filter has a mutex
 * of its own. Event, upload and coupon records travel enciphered with FStartCode, so client and
 * server must hold the same code. A card payment takes a token first and then creates the event
 * with it; a coupon payment opens a pending transaction that creating the event completes.
 */
#include "support/FakeEventServer.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/O_TVServer_Config.h"
#include "model/Payment_Data.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

FakeResponse Status(int status, const QByteArray& reason)
{
    return FakeResponse::Make(status, reason, reason + "\n", "text/plain");
}

FakeResponse BadRequest() { return Status(400, "Bad Request"); }
FakeResponse Unauthorized() { return Status(401, "Unauthorized"); }
FakeResponse Forbidden() { return Status(403, "Forbidden"); }
FakeResponse NotFound() { return Status(404, "Not Found"); }
FakeResponse UpgradeRequired() { return Status(426, "Upgrade Required"); }

FakeResponse Json(int status, const QByteArray& reason, const QJsonObject& obj)
{
    return FakeResponse::Make(status, reason, QJsonDocument(obj).toJson(QJsonDocument::Compact),
                              "application/json; charset=utf-8");
}

// An empty code or param is left out of the object instead of being sent as an empty string.
// ProviderChallenge passes no code, so its error holds just type and message.
FakeResponse JsonError(int status, const QByteArray& reason, const QString& type,
                       const QString& code, const QString& message, const QString& param = {})
{
    QJsonObject err{{"type", type}, {"message", message}};
    if (!code.isEmpty())
        err.insert("code", code);
    if (!param.isEmpty())
        err.insert("param", param);
    return Json(status, reason, QJsonObject{{"error", err}});
}

FakeResponse ProviderChallenge(const QString& message)
{
    return JsonError(401, "Unauthorized", "invalid_request_error", QString(), message)
        .WithHeader("WWW-Authenticate", "Basic realm=\"Stripe\"");
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The bound 62 is 26 + 26 letters and 10 digits; it keeps the terminating null of the array out of
// the draw.
QString RandomAlnum(int n)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < n; ++i)
        s.append(QChar(chars[Zolt::SecureRandomBounded(62)]));
    return s;
}

// Luhn check: going from the last digit to the first, every second digit is doubled and the sum
// must be a multiple of 10. For 4242424242424242 each of the eight pairs gives 2 + 8 = 10, so the
// sum is 80 and the number passes. An empty number fails on its length, and a space or dash
// between digits fails too.
bool LuhnValid(const QString& number)
{
    if (number.size() < 12 || number.size() > 19)
        return false;
    int sum = 0;
    bool twice = false;
    for (qsizetype i = number.size() - 1; i >= 0; --i) {
        const QChar c = number.at(i);
        if (!c.isDigit())
            return false;
        int d = c.digitValue();
        if (twice) {
            d *= 2;
            // Taking 9 off equals adding the two digits of the product: 7 doubled is 14, and 14 -
            // 9 = 5 = 1 + 4.
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// The user name of a Basic Authorization header; false when there is none.
bool BasicUser(const FakeRequest& rq, QString& user)
{
    const QByteArray auth = rq.Header("Authorization");
    if (!auth.startsWith("Basic "))
        return false;
    // Skips the six characters of "Basic " before decoding.
    const QByteArray decoded = QByteArray::fromBase64(auth.mid(6).trimmed());
    const qsizetype colon = decoded.indexOf(':');
    // The password part after the colon is dropped: "key:" gives "key". The user may come out
    // empty with a true result, so the callers test for an empty name themselves.
    user = QString::fromUtf8(colon < 0 ? decoded : decoded.left(colon));
    return true;
}

// Cuts by length without comparing, so the path must already be known to begin with prefix. What
// is left is percent-decoded.
QString PathTail(const FakeRequest& rq, const QByteArray& prefix)
{
    return QUrl::fromPercentEncoding(rq.Path.mid(prefix.size()));
}

} // namespace

// Takes the start code, the publishable keys and other defaults from the installation settings as
// they are at construction. Settings put in place later do not reach this object; a fixture that
// holds the server as a member builds it before its SetUp runs.
FakeEventServer::FakeEventServer(const QString& startCode)
    : FStartCode(startCode.isEmpty() ? TInstallationSettings::Instance().ExchangeStartCode
                                     : startCode)
{
    const TInstallationSettings& s = TInstallationSettings::Instance();
    FPublishableKeys = {s.TestPublishableKey, s.LivePublishableKey};
    // The secret keys are the provider's own (the program's installation file holds none).
    FSecretKeys = {QStringLiteral("sk_test_fakeprovider0000000001"), QStringLiteral("sk_live_fakeprovider0000000001")};
    FMinimumVersion = TquilUtil_ApplicationVersion::Version_AsString(QString());
    FFee = std::make_unique<TDO_Config_Payment>();
    FFee->SetProcessor(ppStripeTest);
    FFee->SetCreateEvent_Description(QStringLiteral("Tovra Event Fee"));
    FFee->SetUploadFile_Description(QStringLiteral("Tovra Upload Fee"));

    // The handler runs to its end before Filtered is called, here and in the routes below. A
    // filter that replaces or holds a reply therefore does not undo what the handler stored.
    FHttp.AddRoute("GET", "/v1/client/check_version/",
                   [this](const FakeRequest& rq) { return Filtered(rq, CheckVersion(rq)); });
    FHttp.AddRoute("GET", "/v1/customer/fetch_fee/",
                   [this](const FakeRequest& rq) { return Filtered(rq, FetchFee(rq)); });
    FHttp.AddRoute("POST", "/v1/event", [this](const FakeRequest& rq) { return Filtered(rq, EventRoute(rq)); });
    FHttp.AddRoute("POST", "/v1/event/upload",
                   [this](const FakeRequest& rq) { return Filtered(rq, UploadRoute(rq)); });
    FHttp.AddRoute("POST", "/v1/coupon", [this](const FakeRequest& rq) { return Filtered(rq, CouponRoute(rq)); });
    FHttp.AddRoute("POST", ProviderPrefix().toUtf8() + "/v1/tokens",
                   [this](const FakeRequest& rq) { return Filtered(rq, TokenRoute(rq)); });
    FHttp.AddRoute("POST", ProviderPrefix().toUtf8() + "/v1/charges",
                   [this](const FakeRequest& rq) { return Filtered(rq, ChargeRoute(rq)); });
}

FakeEventServer::~FakeEventServer()
{
    // The route handlers capture this, so the HTTP server is stopped before the members they use
    // are destroyed.
    Stop();
}

bool FakeEventServer::Start(quint16 port)
{
    if (!FHttp.Start(port))
        return false;
    std::lock_guard<std::mutex> lock(FMutex);
    // The base URL is read after the HTTP server has started. A fee set by the test before Start
    // keeps its own coupon address.
    if (!FFeeGiven)
        FFee->SetCouponServerBaseURL(FHttp.BaseUrl());
    return true;
}

void FakeEventServer::Stop()
{
    FHttp.Stop();
}

// A null filter lets replies through unchanged again. A request that has already copied the old
// filter still uses it.
void FakeEventServer::SetReplyFilter(TReplyFilter filter)
{
    std::lock_guard<std::mutex> lock(FFilterMutex);
    FFilter = std::move(filter);
}

FakeResponse FakeEventServer::Filtered(const FakeRequest& rq, FakeResponse reply) const
{
    // The filter is copied under its mutex and called after the mutex is released. A filter may
    // thus block on a gate, or set another filter, without holding up other requests; the copy
    // also keeps what it captured alive during the call. The handler has released FMutex by then,
    // so a filter can call the methods that lock it.
    TReplyFilter filter;
    {
        std::lock_guard<std::mutex> lock(FFilterMutex);
        filter = FFilter;
    }
    return filter ? filter(rq, std::move(reply)) : reply;
}

// ---- state

void FakeEventServer::SetMinimumVersion(const QString& version)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FMinimumVersion = version;
}

QString FakeEventServer::MinimumVersion() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FMinimumVersion;
}

void FakeEventServer::SetFee(const TDO_Config_Payment& fee)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // Replaces the whole fee record, including the coupon address that Start may have filled in; a
    // fee given here must bring its own.
    FFee = std::make_unique<TDO_Config_Payment>(fee);
    FFeeGiven = true;
}

std::unique_ptr<TDO_Config_Payment> FakeEventServer::Fee() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    // Hands out a copy, so the caller can read it without the lock while another thread replaces
    // the fee.
    return std::make_unique<TDO_Config_Payment>(*FFee);
}

// The caller must hold FMutex, and the pointer is good only while it does, since the event belongs
// to FEvents. FMutex is not recursive, so this method must not lock it itself. The wanted ID is
// normalized but the stored one is compared as it stands; an ID that normalizes to nothing finds
// no event.
TDO_Event* FakeEventServer::FindEvent(const QString& id) const
{
    const QString wanted = TDO_Event::NormalizeID(id);
    if (wanted.isEmpty())
        return nullptr;
    for (const auto& e : FEvents)
        if (e->ID() == wanted)
            return e.get();
    return nullptr;
}

QString FakeEventServer::AddEvent(const TDO_Event& event)
{
    // The event is copied before the lock is taken, and the caller keeps the original. An ID that
    // is already set is kept without a search for duplicates; FindEvent returns the earliest event
    // with a given ID.
    auto copy = std::make_unique<TDO_Event>(event);
    std::lock_guard<std::mutex> lock(FMutex);
    if (copy->ID().isEmpty()) {
        TDO_Config_EventCode codes;
        // Draws codes until one is free. The lock stays held until the event is stored, so no
        // other thread can take the code in between. Random numbers pinned by a test must keep
        // changing here, or a taken code would be drawn forever.
        do
            copy->SetID(codes.GenerateID());
        while (FindEvent(copy->ID()));
    }
    // Zero or less counts as not set; a creation time given by the test is kept.
    if (copy->CreatedUTC() <= 0)
        copy->SetCreatedUTC(ZoltTime::NowUtc());
    const QString id = copy->ID();
    FEvents.push_back(std::move(copy));
    return id;
}

std::unique_ptr<TDO_Event> FakeEventServer::Event(const QString& id) const
{
    std::lock_guard<std::mutex> lock(FMutex);
    const TDO_Event* e = FindEvent(id);
    // Returns a copy, or null for an unknown ID. Changing the copy does not change the stored
    // event.
    return e ? std::make_unique<TDO_Event>(*e) : nullptr;
}

int FakeEventServer::EventCount() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return int(FEvents.size());
}

void FakeEventServer::AddUpload(const TDO_UploadedFile& upload)
{
    auto copy = std::make_unique<TDO_UploadedFile>(upload);
    std::lock_guard<std::mutex> lock(FMutex);
    FUploads.push_back(std::move(copy));
}

std::vector<std::unique_ptr<TDO_UploadedFile>> FakeEventServer::Uploads(const QString& eventId) const
{
    std::vector<std::unique_ptr<TDO_UploadedFile>> out;
    std::lock_guard<std::mutex> lock(FMutex);
    // Both IDs are normalized, so an upload added by a test under another spelling of the event's
    // ID is found too. The copies come in the order in which they were stored.
    for (const auto& u : FUploads)
        if (SameText(TDO_Event::NormalizeID(u->EventID()), TDO_Event::NormalizeID(eventId)))
            out.push_back(std::make_unique<TDO_UploadedFile>(*u));
    return out;
}

int FakeEventServer::UploadCount() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return int(FUploads.size());
}

void FakeEventServer::AddCoupon(const QString& code, int uses, TProductID product)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // Adding a code again replaces its count and product. A coupon used up after AddCoupon(code,
    // 1) has one use again after a second such call.
    FCoupons[TDO_CouponCode::NormalForm(code)] = TCoupon{uses, product};
}

int FakeEventServer::CouponUsesRemaining(const QString& code) const
{
    std::lock_guard<std::mutex> lock(FMutex);
    const auto it = FCoupons.find(TDO_CouponCode::NormalForm(code));
    // Tells an unknown code, -1, from a used-up one, 0.
    return it == FCoupons.end() ? -1 : it->second.Uses;
}

int FakeEventServer::PendingTransactionCount() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    // A transaction waits here from its creation by the coupon route until a redeem request or the
    // creation of an event moves it to FCompleted.
    return int(FPending.size());
}

int FakeEventServer::CompletedTransactionCount() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return int(FCompleted.size());
}

void FakeEventServer::SetProviderKeys(const QString& publishable, const QString& secret)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // Both lists are replaced, so the keys set by the constructor are refused from now on.
    FPublishableKeys = {publishable};
    FSecretKeys = {secret};
}

QStringList FakeEventServer::IssuedTokens() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    // TokenRoute adds to this list and a successful ChargeRoute removes from it, so a token
    // charged there no longer appears.
    return FTokens;
}

// ---- helpers

QByteArray FakeEventServer::Encipher(const TDOX_BaseCorvantis& record) const
{
    TMemoryStream s;
    // Gives an empty array when the record cannot be saved.
    if (!record.SaveTo_Stream(&s, FStartCode))
        return {};
    return s.Data();
}

FakeResponse FakeEventServer::EncipheredReply(const TDOX_BaseCorvantis& record) const
{
    return FakeResponse::Make(200, "OK", Encipher(record), "application/octet-stream");
}

FakeResponse FakeEventServer::GarbageReply()
{
    // The status is 200 so that the client gets past its HTTP check and has to deal with a body it
    // cannot decipher.
    return FakeResponse::Make(200, "OK", QByteArray("TVC1 this is not an enciphered document"),
                              "application/octet-stream");
}

bool FakeEventServer::Decipher(const QByteArray& body, TDOX_BaseCorvantis& record) const
{
    TMemoryStream s(body);
    return record.LoadFrom_Stream(&s, FStartCode);
}

// Stops at the plain document without reading it into a record. Together with
// EncipheredBytesReply, a filter can decipher a reply, edit its text and send it on enciphered
// again. A body that cannot be decrypted gives an empty array.
QByteArray FakeEventServer::DecipherBytes(const QByteArray& body) const
{
    TMemoryStream in(body);
    TMemoryStream out;
    if (!TquilCryptoStreamTool::Decrypt(&in, &out, FStartCode))
        return {};
    return out.Data();
}

FakeResponse FakeEventServer::EncipheredBytesReply(const QByteArray& plainDocument) const
{
    TMemoryStream in(plainDocument);
    TMemoryStream out;
    if (!TquilCryptoStreamTool::Encrypt(&in, &out, FStartCode))
        return GarbageReply();
    return FakeResponse::Make(200, "OK", out.Data(), "application/octet-stream");
}

QList<QPair<QString, QString>> FakeEventServer::ParseForm(const QByteArray& body)
{
    QList<QPair<QString, QString>> out;
    for (const QByteArray& pair : body.split('&')) {
        // Splitting an empty body yields one empty piece, and "a=1&&b=2" has one in the middle;
        // neither is a field.
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // The first equals sign divides the pair: "a=b=c" is a with the value "b=c", and "a" alone
        // has an empty value.
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs must become spaces before the percent decoding. The value "4+2%2B" then gives
        // "4 2+"; in the other order the encoded plus would turn into a space as well.
        name.replace('+', ' ');
        value.replace('+', ' ');
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

// Reads FMinimumVersion without locking, so the caller must hold FMutex. With no minimum set, any
// client passes, even one that sends no version; with a minimum set, a blank version is refused
// and an equal one is accepted.
bool FakeEventServer::VersionAccepted(const QString& clientVersion) const
{
    if (FMinimumVersion.isEmpty())
        return true;
    if (Zolt::Trim(clientVersion).isEmpty())
        return false;
    return TquilUtil_ApplicationVersion::Compare(clientVersion, FMinimumVersion) >= 0;
}

// ---- routes

FakeResponse FakeEventServer::CheckVersion(const FakeRequest& rq)
{
    const QString version = PathTail(rq, "/v1/client/check_version/");
    std::lock_guard<std::mutex> lock(FMutex);
    if (!VersionAccepted(version))
        return UpgradeRequired();
    return Status(202, "Accepted");
}

FakeResponse FakeEventServer::FetchFee(const FakeRequest&)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // The fee information travels as a plain document.
    return FakeResponse::Make(200, "OK", FFee->SaveTo_String(QStringLiteral("Tovra")).toUtf8(),
                              "text/xml; charset=utf-8");
}

FakeResponse FakeEventServer::EventRoute(const FakeRequest& rq)
{
    // Routes match by the start of the path, as the version route with its tail shows, so a longer
    // path can arrive here and is turned away.
    if (rq.Path != "/v1/event")
        return NotFound();
    TDO_Event_Request request;
    if (!Decipher(rq.Body, request))
        return BadRequest();

    // Held to the end of the request: the pointers from FindEvent stay good, and choosing a new
    // code and storing the event under it are one step. Deciphering is done before it, as that
    // needs no shared state.
    std::lock_guard<std::mutex> lock(FMutex);
    if (!VersionAccepted(request.ClientVersion()))
        return UpgradeRequired();
    // A create that carries no payment at all is asked for one; any other request that
    // breaks its record's rule is refused as the real server refuses it.
    const bool paymentMissing = request.Action() == TDO_Event_Request::raCreateFromQuorvel &&
                                Zolt::Trim(request.CardToken()).isEmpty() &&
                                request.CouponTransaction()->Token().isEmpty();
    // Comes before the check of the record so that an unpaid create is answered with 402 and not
    // with 400.
    if (paymentMissing)
        return Status(402, "Payment Required");
    if (!request.IsValid())
        return BadRequest();

    switch (request.Action()) {
    case TDO_Event_Request::raCreateFromQuorvel: {
        // Copies just the event part of the request; the version, the action and the payment
        // fields are not stored. The event stays local until its payment is accepted, so a return
        // with 402 leaves nothing in FEvents.
        auto event = std::make_unique<TDO_Event>(static_cast<const TDO_Event&>(request));
        TDO_Config_EventCode codes;
        do
            event->SetID(codes.GenerateID());
        while (FindEvent(event->ID()));
        event->SetCreatedUTC(ZoltTime::NowUtc());
        // As the server does: every new event gets its own accommodation PIN.
        event->SetAccommPIN(TDO_Event::GenerateAccommodationPIN());
        // A card token takes precedence: when a request carries a coupon transaction too, the
        // transaction is left pending.
        if (!Zolt::Trim(request.CardToken()).isEmpty()) {
            if (!FTokens.contains(request.CardToken()))
                return Status(402, "Payment Required");
            const QString charge = QStringLiteral("ch_") + RandomAlnum(24);
            event->PaymentCharge()->SetCreatedUTC(ZoltTime::NowUtc());
            event->PaymentCharge()->SetID(QStringLiteral("Stripe ID: ") + charge);
            // The amount comes from the server's own fee record, not from the request.
            event->PaymentCharge()->SetAmount(FFee->CreateEvent_FeeInCents());
            event->PaymentCharge()->SetReceiptUrl(FHttp.BaseUrl() + ProviderPrefix() +
                                                  QStringLiteral("/receipts/") + charge);
        } else if (request.CouponTransaction() &&
                   !request.CouponTransaction()->Token().isEmpty()) {
            const QString token = request.CouponTransaction()->Token();
            // Looks only among the pending transactions, so a coupon transaction that has already
            // paid for an event or been redeemed gives 402.
            auto it = std::find_if(FPending.begin(), FPending.end(),
                                   [&](const auto& t) { return t->Token() == token; });
            if (it == FPending.end())
                return Status(402, "Payment Required");
            (*it)->SetEventCode(event->ID());
            event->SetPaymentChargeFromCoupon((*it)->CouponCode()->Code(), token);
            // The order matters: the move leaves a null pointer in the FPending slot, so the event
            // code and the coupon charge are set before it, and the empty slot is erased after it.
            FCompleted.push_back(std::move(*it));
            FPending.erase(it);
        } else {
            return Status(402, "Payment Required");
        }
        // Copied before the event moves into FEvents, because the local pointer is null
        // afterwards. The reply brings the client the new code, PIN and charge.
        TDO_Event reply(*event);
        FEvents.push_back(std::move(event));
        return EncipheredReply(reply);
    }
    case TDO_Event_Request::raUpdateFromQuorvel: {
        TDO_Event* event = FindEvent(request.ID());
        if (!event)
            return NotFound();
        // The check uses AuthPassword, a field apart from the event's own password. A request can
        // thus prove the stored password while its event part carries a new one.
        if (event->Password() != request.AuthPassword())
            return Forbidden();
        const TDateTime created = event->CreatedUTC();
        // A copy by value, since Duplicate below overwrites the charge in the stored event. The
        // ID, the PIN and the creation time are likewise read before that call and put back after
        // it.
        TquilPayment_Data_ChargeSuccessful charge(*event->PaymentCharge());
        // The event part of the request replaces the stored event; its code and its
        // accommodation PIN (the server's, not the client's) stay.
        const QString id = event->ID();
        const QString pin = event->AccommPIN();
        event->Duplicate(static_cast<const TDO_Event*>(&request));
        event->SetID(id);
        event->SetAccommPIN(pin);
        event->SetCreatedUTC(created);
        event->PaymentCharge()->Duplicate(&charge);
        return EncipheredReply(TDO_Event(*event));
    }
    case TDO_Event_Request::raFetch: {
        const TDO_Event* event = FindEvent(request.ID());
        if (!event)
            return NotFound();
        if (event->Password() != request.Password())
            return Forbidden();
        return EncipheredReply(TDO_Event(*event));
    }
    case TDO_Event_Request::raFetchWithUploadedList: {
        const TDO_Event* event = FindEvent(request.ID());
        if (!event)
            return NotFound();
        if (event->Password() != request.Password())
            return Forbidden();
        TDO_Event_WithUploadedList reply(*event);
        for (const auto& u : FUploads) {
            if (TDO_Event::NormalizeID(u->EventID()) != event->ID())
                continue;
            auto listed = std::make_unique<TDO_UploadedFile>(*u);
            // The list goes out without the file contents. The clearing is done on the copy, as
            // the stored upload must keep its bytes for a later download.
            listed->FileData()->Clear();
            reply.Upload_AddEntry(std::move(listed));
        }
        // Sorts the students by whether the reply lists an upload of theirs, so the loop above
        // must have filled that list first. If alice has sent a file and bob has not, alice goes
        // to the first list and bob to the second.
        for (const auto& s : event->Students()->Entries()) {
            auto copy = std::make_unique<TDO_Event_StudentEntry>(*s);
            if (reply.Upload_FindIndex_ByStudentIDONLY(s->ID()) >= 0)
                reply.Students_WhoHaveUploaded_AddEntry(std::move(copy));
            else
                reply.Students_WithoutAnUpload_AddEntry(std::move(copy));
        }
        reply.Uploads_Sort();
        return EncipheredReply(reply);
    }
    case TDO_Event_Request::raFetchForStudent_ExcludeResources:
    case TDO_Event_Request::raFetchForStudent_IncludeResources: {
        TDO_Event* event = FindEvent(request.ID());
        if (!event)
            return NotFound();
        // Stays null for an event without a student list, which is open to any student ID. With a
        // list, an unknown student gets 403 and a wrong password 401; an entry with an empty
        // password needs none.
        TDO_Event_StudentEntry* student = nullptr;
        if (event->HasStudents()) {
            student = event->Students()->FindEntry(request.StudentID());
            if (!student)
                return Forbidden();
            if (!student->Password().isEmpty() &&
                !student->IsPasswordOK(request.StudentPassword()))
                return Unauthorized();
            // Fetching with the resources starts the student's time in the stored event. A student
            // who has already started keeps the first time, and a fetch without the resources does
            // not start it. This is done before the reply is copied, so the reply shows the time.
            if (request.Action() == TDO_Event_Request::raFetchForStudent_IncludeResources &&
                !student->IsStarted())
                student->SetCheckedOutUTC(ZoltTime::NowUtc());
        }
        // What an examinee may see: no passwords, no PIN, only the examinee's own entry.
        TDO_Event reply(*event);
        reply.SetPassword(QString());
        reply.SetAccommPIN(QString());
        // Empties the list in the reply only. The student pointer refers to the stored event, so
        // it can still be copied afterwards.
        reply.Students()->Initialize();
        if (student) {
            auto own = std::make_unique<TDO_Event_StudentEntry>(*student);
            own->SetPassword(QString());
            reply.Students()->AddEntry(std::move(own));
        }
        // The question file's bytes are dropped from the reply; the rest of its description stays.
        if (request.Action() == TDO_Event_Request::raFetchForStudent_ExcludeResources)
            reply.Quorvel()->ResourceFileData()->Clear();
        return EncipheredReply(reply);
    }
    default:
        return BadRequest();
    }
}

FakeResponse FakeEventServer::UploadRoute(const FakeRequest& rq)
{
    if (rq.Path != "/v1/event/upload")
        return NotFound();
    TDO_UploadedFile_Request request;
    if (!Decipher(rq.Body, request))
        return BadRequest();

    // Declared outside the block so that it outlives the lock; it must be a copy that shares
    // nothing with FUploads.
    std::unique_ptr<TDO_UploadedFile> reply;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!VersionAccepted(request.ClientVersion()))
            return UpgradeRequired();
        // A submit carries the answer's bytes; a download names a stored file without them.
        if (!request.IsValid(request.Action() == TDO_UploadedFile_Request::ufaSubmit))
            return BadRequest();
        TDO_Event* event = FindEvent(request.EventID());
        if (!event)
            return NotFound();

        if (request.Action() == TDO_UploadedFile_Request::ufaSubmit) {
            const TDO_Event_StudentEntry* student = nullptr;
            if (event->HasStudents()) {
                student = event->Students()->FindEntry(request.StudentID());
                if (!student)
                    return Forbidden();
                if (!student->Password().isEmpty() && !student->IsPasswordOK(request.Password()))
                    return Unauthorized();
            }
            // The value is widened before it is multiplied, as 2097152 KB would already overflow
            // 32 bits. With a limit of 1, a file of 1024 bytes passes and one of 1025 gets 413; a
            // limit of zero or less means no limit.
            const qint64 limit = qint64(event->Quorvel()->UploadKilobyteLimit()) * 1024;
            if (limit > 0 && request.FileData()->Size() > limit)
                return Status(413, "Payload Too Large");
            // Counts the earlier uploads with the same event, student and ProtectedInfo, ignoring
            // case in the last two. The result serves both the count limit and the new copy's
            // number.
            int copies = 0;
            for (const auto& u : FUploads)
                if (TDO_Event::NormalizeID(u->EventID()) == event->ID() &&
                    SameText(u->StudentID(), request.StudentID()) &&
                    SameText(u->ProtectedInfo(), request.ProtectedInfo()))
                    ++copies;
            const int countLimit = event->Quorvel()->UploadCountLimit();
            // With a limit of 2, the third upload finds copies at 2 and is refused. Zero or less
            // means no limit.
            if (countLimit > 0 && copies >= countLimit)
                return Forbidden();
            // Only the upload part is stored (the request's own fields are not).
            auto stored = std::make_unique<TDO_UploadedFile>(static_cast<const TDO_UploadedFile&>(request));
            // Stores the event's own ID in place of the spelling the client sent.
            stored->SetEventID(event->ID());
            stored->SetCreatedUTC(ZoltTime::NowUtc());
            // Copy numbers start at 1: with two earlier copies the new one is number 3. A download
            // has to name this number.
            stored->SetCopyNumber(copies + 1);
            stored->SetCheckedOutUTC(student ? student->CheckedOutUTC() : 0);
            stored->SetSubmitDueUTC(event->CalculateSubmissionDeadline(student));
            // The reply is copied before stored is moved away, and gives the server's values back
            // without echoing the file.
            reply = std::make_unique<TDO_UploadedFile>(*stored);
            reply->FileData()->Clear();
            FUploads.push_back(std::move(stored));
        } else if (request.Action() == TDO_UploadedFile_Request::ufaDownload) {
            // A download is checked against the event's password, where a submit is checked
            // against the student's.
            if (event->Password() != request.Password())
                return Forbidden();
            const TDO_UploadedFile* found = nullptr;
            for (const auto& u : FUploads)
                if (TDO_Event::NormalizeID(u->EventID()) == event->ID() &&
                    SameText(u->StudentID(), request.StudentID()) &&
                    SameText(u->ProtectedInfo(), request.ProtectedInfo()) &&
                    u->CopyNumber() == request.CopyNumber()) {
                    found = u.get();
                    break;
                }
            if (!found)
                return NotFound();
            // Copied while the lock is held, since found points into FUploads. The file's bytes
            // stay in this reply.
            reply = std::make_unique<TDO_UploadedFile>(*found);
        } else {
            return BadRequest();
        }
    }
    // Enciphered outside the lock: large answer files do not hold up other requests.
    return EncipheredReply(*reply);
}

FakeResponse FakeEventServer::CouponRoute(const FakeRequest& rq)
{
    if (rq.Path != "/v1/coupon")
        return NotFound();
    TDO_Coupon_Request request;
    if (!Decipher(rq.Body, request) || !request.IsValid())
        return BadRequest();

    std::lock_guard<std::mutex> lock(FMutex);
    switch (request.Action()) {
    case TDO_Coupon_Request::raCreateTransaction: {
        const QString code = TDO_CouponCode::NormalForm(request.CouponCode()->Code());
        const auto it = FCoupons.find(code);
        // An unknown code gets 404, and a known one with no uses left gets 403 below.
        if (code.isEmpty() || it == FCoupons.end())
            return NotFound();
        if (it->second.Uses <= 0)
            return Forbidden();
        auto transaction = std::make_unique<TDO_Coupon_Transaction>(code, it->second.Product);
        transaction->Redeemer()->Duplicate(request.Redeemer());
        // The use is taken when the transaction is created, not when it is redeemed. A coupon with
        // one use refuses a second transaction even while the first is still pending.
        --it->second.Uses;
        // Copied before the move into FPending. The client needs the token in it to redeem the
        // transaction or to pay for an event.
        TDO_Coupon_Transaction reply(*transaction);
        FPending.push_back(std::move(transaction));
        return EncipheredReply(reply);
    }
    case TDO_Coupon_Request::raRedeemTransaction: {
        const QString token = request.Transaction()->Token();
        // An empty token matches nothing. A token that has been redeemed is no longer in FPending,
        // so repeating the request gives 404.
        auto it = std::find_if(FPending.begin(), FPending.end(),
                               [&](const auto& t) { return !token.isEmpty() && t->Token() == token; });
        if (it == FPending.end())
            return NotFound();
        TDO_Coupon_Transaction reply(**it);
        FCompleted.push_back(std::move(*it));
        FPending.erase(it);
        return EncipheredReply(reply);
    }
    default:
        return BadRequest();
    }
}

FakeResponse FakeEventServer::TokenRoute(const FakeRequest& rq)
{
    QString user;
    if (!BasicUser(rq, user))
        return ProviderChallenge(QStringLiteral("You did not provide an API key."));
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Either kind of key may create a token, whereas ChargeRoute accepts only a secret key.
        // The lock covers just this look at the keys; parsing and checking the card need no shared
        // state.
        if (user.isEmpty() || (!FPublishableKeys.contains(user) && !FSecretKeys.contains(user)))
            return ProviderChallenge(QStringLiteral("Invalid API Key provided."));
    }
    QString number, month, year, cvc;
    for (const auto& field : ParseForm(rq.Body)) {
        if (field.first == QLatin1String("card[number]"))
            number = field.second;
        else if (field.first == QLatin1String("card[exp_month]"))
            month = field.second;
        else if (field.first == QLatin1String("card[exp_year]"))
            year = field.second;
        else if (field.first == QLatin1String("card[cvc]"))
            cvc = field.second;
    }
    // The first failing check decides the error: number, month, year, then security code. The last
    // three are tested for presence only.
    if (!LuhnValid(number))
        return JsonError(402, "Payment Required", "card_error", "incorrect_number",
                         "Your card number is incorrect.", "number");
    if (month.isEmpty())
        return JsonError(402, "Payment Required", "card_error", "invalid_expiry_month",
                         "Your card's expiration month is invalid.", "exp_month");
    if (year.isEmpty())
        return JsonError(402, "Payment Required", "card_error", "invalid_expiry_year",
                         "Your card's expiration year is invalid.", "exp_year");
    if (cvc.isEmpty())
        return JsonError(402, "Payment Required", "card_error", "invalid_cvc",
                         "Your card's security code is invalid.", "cvc");
    // This number passes the Luhn check, as 2 + 8 = 10, so it gets this far when the other fields
    // are filled in. It lets a test provoke a declined card as opposed to a mistyped one.
    if (number == QLatin1String("4000000000000002"))
        return JsonError(402, "Payment Required", "card_error", "card_declined",
                         "Your card was declined.");
    const QString token = QStringLiteral("tok_") + RandomAlnum(24);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // ChargeRoute and the creation of an event accept just the tokens remembered here.
        FTokens.append(token);
    }
    return Json(200, "OK",
                QJsonObject{{"id", token},
                            {"object", "token"},
                            {"livemode", false},
                            {"card", QJsonObject{{"last4", number.right(4)},
                                                 {"exp_month", month.toInt()},
                                                 {"exp_year", year.toInt()}}}});
}

FakeResponse FakeEventServer::ChargeRoute(const FakeRequest& rq)
{
    QString user;
    if (!BasicUser(rq, user))
        return ProviderChallenge(QStringLiteral("You did not provide an API key."));
    QString source, currency, email;
    // Stays -1 when the field is missing, and toLongLong gives 0 for text that is not a number;
    // the test for amount <= 0 catches both.
    qint64 amount = -1;
    for (const auto& field : ParseForm(rq.Body)) {
        if (field.first == QLatin1String("source"))
            source = field.second;
        else if (field.first == QLatin1String("amount"))
            amount = field.second.toLongLong();
        else if (field.first == QLatin1String("currency"))
            currency = field.second;
        else if (field.first == QLatin1String("receipt_email"))
            email = field.second;
    }
    // Held from the key check until the token is removed, so two charges with the same token
    // cannot both succeed.
    std::lock_guard<std::mutex> lock(FMutex);
    if (user.isEmpty() || !FSecretKeys.contains(user))
        return ProviderChallenge(QStringLiteral("Invalid API Key provided."));
    if (!FTokens.contains(source))
        return JsonError(400, "Bad Request", "invalid_request_error", "resource_missing",
                         QStringLiteral("No such token: '") + source + QChar(u'\''), "source");
    if (amount <= 0 || currency.isEmpty())
        return JsonError(400, "Bad Request", "invalid_request_error", "parameter_missing",
                         "Missing required param: amount.", "amount");
    // Done after the checks, so a charge refused for its amount leaves the token usable for
    // another try.
    FTokens.removeAll(source);   // a token pays once
    const QString id = QStringLiteral("ch_") + RandomAlnum(24);
    // The amount is the one the client sent, and receipt_email is null rather than empty when none
    // was given.
    return Json(200, "OK",
                QJsonObject{{"id", id},
                            {"object", "charge"},
                            {"amount", amount},
                            {"paid", true},
                            {"status", "succeeded"},
                            {"payment_method", QStringLiteral("card_") + RandomAlnum(24)},
                            {"receipt_email", email.isEmpty() ? QJsonValue() : QJsonValue(email)},
                            {"receipt_url", FHttp.BaseUrl() + ProviderPrefix() +
                                                QStringLiteral("/receipts/") + id},
                            {"failure_message", QJsonValue()}});
}
