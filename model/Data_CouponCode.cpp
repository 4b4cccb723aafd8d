/*
 * Models coupon payments as XML-serialisable objects and produces the HTML receipts for them. A
 * request carries a code, a redeemer and a transaction; the coupon list owns the coupon entries
 * plus the pending and completed transactions, and gives a use back to an entry when a pending
 * transaction runs out. The data classes follow one pattern: a Reset method sets the plain fields,
 * Initialize adds the base and the owned children, Duplicate copies in place, and WriteToNode and
 * ReadFromNode mirror each other, so a new field has to be added to each of them. Codes, tokens
 * and enumeration texts are compared without regard to ASCII case, and times are compared as whole
 * milliseconds of local time. The receipt tool builds its two page templates once and then fills
 * their placeholders with escaped values for each receipt.
 */
#include "model/Data_CouponCode.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// These names are handed to the base class as node names, and the list reader looks up its items
// by kEntry and kTransaction. Changing one makes XML that was saved under the old name unreadable.
// They are initialised at run time, so no object of these classes may be created during the static
// initialisation of another source file.
const QString kRedeemer = QStringLiteral("coupon_redeemer");
const QString kCouponCode = QStringLiteral("coupon_code");
const QString kTransaction = QStringLiteral("coupon_transaction");
const QString kRequest = QStringLiteral("coupon_request");
const QString kEntry = QStringLiteral("coupon_entry");
const QString kList = QStringLiteral("coupon_list");

// Equality without regard to ASCII letter case, as the coupon server compares codes,
// tokens and enumeration texts.
bool SameText(const QString& a, const QString& b)
{
    // The length test comes first, so texts of different length are rejected without building two
    // folded copies.
    return a.size() == b.size() && Zolt::UpperAscii(a) == Zolt::UpperAscii(b);
}

// Ordinal comparison with ASCII letters folded to upper case.
int CompareText(const QString& a, const QString& b)
{
    // Both sides are folded first, which is why the comparison itself can be case-sensitive.
    // Sorting through this function agrees with SameText: texts that differ only in ASCII case
    // give 0 and fall through to the next sort key.
    return QString::compare(Zolt::UpperAscii(a), Zolt::UpperAscii(b), Qt::CaseSensitive);
}

// Date-times that lie within one millisecond of each other compare as equal.
qint64 Millis(TDateTime v)
{
    // A TDateTime counts days, and a day has 86,400,000 milliseconds: 0.5 becomes 43,200,000.
    // Rounding to an integer keeps tiny floating-point differences from deciding a sort or an
    // expiry test.
    return qRound64(v * 86400000.0);
}

PXMLNode AppendChild(PXMLNode node, const QString& name)
{
    // The temporary UTF-8 string lives until the end of the full expression, so the pointer from
    // c_str() is valid for the whole call. Don't store that pointer in a variable first.
    return node.append_child(ZoltXml::ToUtf8(name).c_str());
}

PXMLNode FindChild(PXMLNode node, const QString& name)
{
    return node.child(ZoltXml::ToUtf8(name).c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDO_Coupon_Redeemer

TDO_Coupon_Redeemer::TDO_Coupon_Redeemer() : TDOX_BaseCorvantis(kRedeemer)
{
    ResetRedeemer();
}

// Delegates to the default constructor so that the node name and the defaults are in place before
// Duplicate copies over them.
TDO_Coupon_Redeemer::TDO_Coupon_Redeemer(const TDO_Coupon_Redeemer& source) : TDO_Coupon_Redeemer()
{
    Duplicate(&source);
}

// A filled-in sample that sets each field IsValid looks at, so it passes that check.
std::unique_ptr<TDO_Coupon_Redeemer> TDO_Coupon_Redeemer::CreateTest()
{
    auto r = std::make_unique<TDO_Coupon_Redeemer>();
    r->SetInstitutionName(QStringLiteral("Erewhon University"));
    r->SetInstitutionKind(ikTertiary);
    r->SetState(QStringLiteral("NY"));
    r->SetZip(QStringLiteral("81009"));
    r->SetCountry(QStringLiteral("United States"));
    return r;
}

// Shared by the constructor and Initialize, so a new object and a reinitialised one start with the
// same field values.
void TDO_Coupon_Redeemer::ResetRedeemer()
{
    // OnChanged belongs to the owner and survives a reset.
    FInstitutionName.clear();
    FInstitutionKind = ikInvalid;
    FState.clear();
    FZip.clear();
    FCountry.clear();
}

void TDO_Coupon_Redeemer::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetRedeemer();
}

// Copies in place. A source of another type goes through the base copy only: the cast then gives
// null and the fields of this class are not assigned here. FOnChanged is not copied either, so the
// target keeps the handler of its own owner.
void TDO_Coupon_Redeemer::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Coupon_Redeemer*>(obj)) {
        FInstitutionName = src->FInstitutionName;
        FInstitutionKind = src->FInstitutionKind;
        FState = src->FState;
        FZip = src->FZip;
        FCountry = src->FCountry;
    }
    RestoreNodeName();
}

// The kind is stored as its display text, not as a number, so renumbering the enumeration does not
// disturb saved data, while rewording a text in InstitutionKind_ToString does.
void TDO_Coupon_Redeemer::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("institution_name"), FInstitutionName);
    Attribute_Write_AsString(node, QStringLiteral("institution_kind"), InstitutionKind_ToString(FInstitutionKind));
    Attribute_Write_AsString(node, QStringLiteral("state"), FState);
    Attribute_Write_AsString(node, QStringLiteral("zip"), FZip);
    Attribute_Write_AsString(node, QStringLiteral("country"), FCountry);
}

void TDO_Coupon_Redeemer::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    FInstitutionName = Attribute_Read_AsString(node, QStringLiteral("institution_name"), FInstitutionName);
    // The current kind is turned into text to serve as the fallback argument, and the result is
    // turned back into a kind. A text that matches no kind ends as ikInvalid, which makes IsValid
    // fail.
    FInstitutionKind = InstitutionKind_FromString(
        Attribute_Read_AsString(node, QStringLiteral("institution_kind"), InstitutionKind_ToString(FInstitutionKind)));
    FState = Attribute_Read_AsString(node, QStringLiteral("state"), FState);
    FZip = Attribute_Read_AsString(node, QStringLiteral("zip"), FZip);
    FCountry = Attribute_Read_AsString(node, QStringLiteral("country"), FCountry);
}

bool TDO_Coupon_Redeemer::IsValid() const
{
    return !FInstitutionName.isEmpty() && !FState.isEmpty() && !FZip.isEmpty() && !FCountry.isEmpty()
        && FInstitutionKind != ikInvalid;
}

QString TDO_Coupon_Redeemer::InvalidReason() const
{
    if (FInstitutionName.isEmpty())
        return QStringLiteral("Institution name is required");
    if (FState.isEmpty())
        return QStringLiteral("State (provence) is required");
    if (FZip.isEmpty())
        return QStringLiteral("Zip (postal code) is required");
    if (FCountry.isEmpty())
        return QStringLiteral("Country is required");
    return QString();
}

// These texts are both the saved form and the lookup table for InstitutionKind_FromString, so they
// must differ from each other by more than ASCII case. A kind without a case here would be written
// as an empty text and come back as ikInvalid.
QString TDO_Coupon_Redeemer::InstitutionKind_ToString(TInstitutionKind kind)
{
    switch (kind) {
    case ikInvalid: return QString();
    case ikLawSchool: return QStringLiteral("Law School");
    case ikTertiary: return QStringLiteral("University/Tertiary");
    case ikSecondary: return QStringLiteral("HighSchool/Secondary");
    case ikPrimary: return QStringLiteral("Elementary/Primary");
    case ikProfessional: return QStringLiteral("Professional");
    case ikCorporate: return QStringLiteral("Corporate");
    case ikGovernment: return QStringLiteral("Government");
    case ikUnspecified: return QStringLiteral("Other/Unspecified");
    }
    return QString();
}

// Searches by converting each kind to text and comparing, so there is no second table to keep in
// step. "university/tertiary" gives ikTertiary; an empty text matches ikInvalid on the first pass.
// The loop relies on the enumerators being consecutive, with ikInvalid first and ikUnspecified
// last, so a new kind has to go between them.
TDO_Coupon_Redeemer::TInstitutionKind TDO_Coupon_Redeemer::InstitutionKind_FromString(const QString& kind)
{
    for (int k = ikInvalid; k <= ikUnspecified; ++k) {
        const auto value = static_cast<TInstitutionKind>(k);
        if (SameText(InstitutionKind_ToString(value), kind))
            return value;
    }
    return ikInvalid;
}

// Does nothing while no handler is set. The four text setters below do not call it, so code that
// changes several fields can announce them together with one call.
void TDO_Coupon_Redeemer::Trigger_OnChanged()
{
    if (FOnChanged)
        FOnChanged(this);
}

// The setters trim, so a text of blanks only becomes empty and IsValid treats it as missing.
void TDO_Coupon_Redeemer::SetInstitutionName(const QString& v) { FInstitutionName = Zolt::Trim(v); }
void TDO_Coupon_Redeemer::SetState(const QString& v) { FState = Zolt::Trim(v); }
void TDO_Coupon_Redeemer::SetZip(const QString& v) { FZip = Zolt::Trim(v); }
void TDO_Coupon_Redeemer::SetCountry(const QString& v) { FCountry = Zolt::Trim(v); }

// ---------------------------------------------------------------------------------------
// TDO_CouponCode

TDO_CouponCode::TDO_CouponCode() : TDOX_BaseCorvantis(kCouponCode)
{
    ResetCode();
}

TDO_CouponCode::TDO_CouponCode(const TDO_CouponCode& source) : TDO_CouponCode()
{
    Duplicate(&source);
}

void TDO_CouponCode::ResetCode()
{
    FCode.clear();
}

void TDO_CouponCode::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetCode();
}

// Same pattern as the redeemer: a self-copy returns at once, a source of another type leaves FCode
// unassigned here, and the node name is restored last, after the base copy.
void TDO_CouponCode::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_CouponCode*>(obj))
        FCode = src->FCode;
    RestoreNodeName();
}

void TDO_CouponCode::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("code"), FCode);
}

void TDO_CouponCode::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    FCode = Attribute_Read_AsString(node, QStringLiteral("code"), FCode);
}

// Stores the normal form, so a code typed in groups or in lower case ends up as the same text as
// the plain one. The comparisons elsewhere ignore case but not spaces and depend on this step.
void TDO_CouponCode::SetCode(const QString& v)
{
    FCode = NormalForm(v);
}

// Trims, drops the spaces inside and folds to upper case: " abcd 1234 " becomes "ABCD1234". Only
// the space character is removed from the middle; hyphens and other separators stay part of the
// code.
QString TDO_CouponCode::NormalForm(const QString& code)
{
    QString s = Zolt::Trim(code);
    s.remove(QLatin1Char(' '));
    return Zolt::UpperAscii(s);
}

// Groups the normal form in fours for display: "abcd123456" becomes "ABCD 1234 56". NormalForm
// undoes the grouping, so the displayed text can be fed back into SetCode.
QString TDO_CouponCode::PrettifyCode(const QString& code)
{
    const QString normal = NormalForm(code);
    QString result;
    // One extra place for each full group of four: 10 characters need at most 10 + 2 = 12.
    result.reserve(normal.size() + normal.size() / 4);
    for (qsizetype i = 0; i < normal.size(); ++i) {
        result += normal.at(i);
        if ((i + 1) % 4 == 0)
            result += QLatin1Char(' ');
    }
    // A length that is a multiple of four leaves a space after the last group, as in "ABCD 1234 ",
    // which is cut off here.
    return Zolt::Trim(result);
}

// The first six characters name the family of a code and pick its storage file; the rest is the
// suffix. "ABC123000042" splits into "ABC123" and "000042". A code of six characters or fewer is
// all prefix and has an empty suffix.
QString TDO_CouponCode::Code_Prefix() const
{
    return FCode.left(6);
}

QString TDO_CouponCode::Code_Suffix() const
{
    return FCode.size() > 6 ? FCode.mid(6) : QString();
}

// Decides whether a text may serve as a bare file name. Path separators and the colon could make
// it point to another directory or drive, and a leading dot or ".." could form a relative path.
// Control characters are refused as well, in the ranges below 0x20, 0x7F, and 0x80 to 0x9F. A
// single dot inside is accepted: "A.B" passes, "A..B" does not.
bool TDO_CouponCode::IsSafeStorageName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QLatin1Char(':'))
            return false;
    }
    return true;
}

// Codes with the same first six characters share one file: "ABC123000042" and "ABC123000043" both
// give "ABC123.xml". An empty result means that the prefix cannot be used as a file name, so
// callers have to test for it before building a path.
QString TDO_CouponCode::RecommendedStorageFilename() const
{
    const QString prefix = Code_Prefix();
    if (!IsSafeStorageName(prefix))
        return QString();
    return prefix + QStringLiteral(".xml");
}

// Appends a six-digit random number to the prefix. With a prefix of six characters, Code_Prefix
// returns it again and Code_Suffix returns the number. Nothing here looks at codes already issued,
// so the same number can come up twice for one prefix.
std::unique_ptr<TDO_CouponCode> TDO_CouponCode::Generate(const QString& prefix)
{
    auto code = std::make_unique<TDO_CouponCode>();
    // 1 .. 999,998 inclusive, from the system's secure random source.
    const quint32 n = 1 + Zolt::SecureRandomBounded(999998u);
    // Padding with zeros keeps the suffix six digits long: 42 becomes "000042". The arg call
    // applies to the literal alone, so a percent sign in the prefix is not taken for a
    // placeholder. SetCode then normalises the whole text.
    code->SetCode(prefix + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')));
    return code;
}

// ---------------------------------------------------------------------------------------
// TDO_Coupon_Transaction

TDO_Coupon_Transaction::TDO_Coupon_Transaction()
    : TDOX_BaseCorvantis(kTransaction),
      FCouponCode(std::make_unique<TDO_CouponCode>()),
      FRedeemer(std::make_unique<TDO_Coupon_Redeemer>())
{
    ResetTransaction();
}

// The delegated constructor allocates the coupon code and the redeemer first; Duplicate copies
// into these objects and would otherwise follow null pointers.
TDO_Coupon_Transaction::TDO_Coupon_Transaction(const TDO_Coupon_Transaction& source) : TDO_Coupon_Transaction()
{
    Duplicate(&source);
}

// Opens a new transaction: the code is normalised by SetCode, the clock starts now and a fresh
// token is drawn. The redeemer stays at its defaults until the caller fills it in.
TDO_Coupon_Transaction::TDO_Coupon_Transaction(const QString& couponCode, TProductID productID)
    : TDO_Coupon_Transaction()
{
    FCouponCode->SetCode(couponCode);
    FCreatedUTC = ZoltTime::NowLocal();
    FToken = NewBracedGuid();
    FRedeemedFor = productID;
}

// Resets the plain fields only; Initialize resets the owned code and redeemer separately. An empty
// token makes the transaction invalid until one is set or read.
void TDO_Coupon_Transaction::ResetTransaction()
{
    // The coupon server stamps transactions with its local clock.
    FCreatedUTC = ZoltTime::NowLocal();
    FToken.clear();
    FRedeemedFor = pidNone;
    FRedeemedNotes.clear();
    FEventCode.clear();
    FExamineeID.clear();
}

void TDO_Coupon_Transaction::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetTransaction();
    FCouponCode->Initialize();
    FRedeemer->Initialize();
}

// The owned code and redeemer are copied into the existing objects, not replaced, so pointers to
// the children of the target stay usable and the two transactions share nothing.
void TDO_Coupon_Transaction::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Coupon_Transaction*>(obj)) {
        FCreatedUTC = src->FCreatedUTC;
        FToken = src->FToken;
        FCouponCode->Duplicate(src->FCouponCode.get());
        FRedeemer->Duplicate(src->FRedeemer.get());
        FRedeemedFor = src->FRedeemedFor;
        FRedeemedNotes = src->FRedeemedNotes;
        FEventCode = src->FEventCode;
        FExamineeID = src->FExamineeID;
    }
    RestoreNodeName();
}

// The token is saved as the attribute "transaction_id", which is why the list's ByID searches
// compare tokens. The notes go into a child node of their own, while the other texts are
// attributes; ReadFromNode has to look for each in the same place.
void TDO_Coupon_Transaction::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    Attribute_Write_AsDateTime(node, QStringLiteral("created_utc"), FCreatedUTC);
    Attribute_Write_AsString(node, QStringLiteral("transaction_id"), FToken);
    ChildNode_AddAndWrite(node, FCouponCode.get());
    ChildNode_AddAndWrite(node, FRedeemer.get());
    Attribute_Write_AsString(node, QStringLiteral("redeemed_for"), ProductID_ToString(FRedeemedFor));
    ChildNode_Write_AsString(node, QStringLiteral("redeemed_notes"), FRedeemedNotes);
    Attribute_Write_AsString(node, QStringLiteral("event_code"), FEventCode);
    Attribute_Write_AsString(node, QStringLiteral("examinee_id"), FExamineeID);
}

void TDO_Coupon_Transaction::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    FCreatedUTC = Attribute_Read_AsDateTime(node, QStringLiteral("created_utc"), FCreatedUTC);
    FToken = Attribute_Read_AsString(node, QStringLiteral("transaction_id"), FToken);
    ChildNode_FindAndRead(node, FCouponCode.get());
    ChildNode_FindAndRead(node, FRedeemer.get());
    FRedeemedFor = ProductID_FromString(
        Attribute_Read_AsString(node, QStringLiteral("redeemed_for"), ProductID_ToString(FRedeemedFor)));
    FRedeemedNotes = ChildNode_Read_AsString(node, QStringLiteral("redeemed_notes"), FRedeemedNotes);
    FEventCode = Attribute_Read_AsString(node, QStringLiteral("event_code"), FEventCode);
    FExamineeID = Attribute_Read_AsString(node, QStringLiteral("examinee_id"), FExamineeID);
}

// Checks only the token and the code. The redeemer, the product and the age are left out, so a
// caller that cares about time has to ask IsExpired as well.
bool TDO_Coupon_Transaction::IsValid() const
{
    return !FToken.isEmpty() && FCouponCode->IsValid();
}

// Works in whole milliseconds: two minutes are 2 * 60000 = 120000. The comparison is strict, so a
// transaction exactly that old is not yet expired, and one a millisecond older is. Widening to 64
// bits before multiplying keeps large minute counts from overflowing.
bool TDO_Coupon_Transaction::IsExpired(qint32 inMinutes) const
{
    return Millis(FCreatedUTC) + qint64(inMinutes) * 60000 < Millis(ZoltTime::NowLocal());
}

QString TDO_Coupon_Transaction::NewBracedGuid()
{
    // A version-4 GUID from the secure random source: transaction tokens authorise a
    // payment and must not be guessable.
    const QByteArray random = Zolt::SecureRandomBytes(16);
    std::array<quint8, 16> b;
    for (int i = 0; i < 16; ++i)
        b[i] = quint8(random.at(i));
    // The high half of byte 6 holds the version: 0xAB becomes 0x4B. The two top bits of byte 8
    // hold the variant: 0xFF becomes 0xBF. The other 122 bits stay random.
    b[6] = quint8((b[6] & 0x0F) | 0x40);
    b[8] = quint8((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789ABCDEF";
    QString s;
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    s.reserve(38);
    s += QLatin1Char('{');
    for (int i = 0; i < 16; ++i) {
        // Hyphens go in front of bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += QLatin1Char('-');
        s += QLatin1Char(hex[b[i] >> 4]);
        s += QLatin1Char(hex[b[i] & 0x0F]);
    }
    s += QLatin1Char('}');
    return s;
}

// Trimming keeps a pasted token comparable, since the token search ignores letter case but not
// surrounding blanks.
void TDO_Coupon_Transaction::SetToken(const QString& v) { FToken = Zolt::Trim(v); }
void TDO_Coupon_Transaction::SetRedeemedNotes(const QString& v) { FRedeemedNotes = Zolt::Trim(v); }
void TDO_Coupon_Transaction::SetEventCode(const QString& v) { FEventCode = Zolt::Trim(v); }
void TDO_Coupon_Transaction::SetExamineeID(const QString& v) { FExamineeID = Zolt::Trim(v); }

// ---------------------------------------------------------------------------------------
// TDO_Coupon_Request

TDO_Coupon_Request::TDO_Coupon_Request()
    : TDOX_BaseCorvantis(kRequest),
      FCouponCode(std::make_unique<TDO_CouponCode>()),
      FTransaction(std::make_unique<TDO_Coupon_Transaction>()),
      FRedeemer(std::make_unique<TDO_Coupon_Redeemer>())
{
    ResetRequest();
}

TDO_Coupon_Request::TDO_Coupon_Request(const TDO_Coupon_Request& source) : TDO_Coupon_Request()
{
    Duplicate(&source);
}

// Only the action is a plain field. With raNone the request is invalid whatever its children hold.
void TDO_Coupon_Request::ResetRequest()
{
    FAction = raNone;
}

void TDO_Coupon_Request::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetRequest();
    FCouponCode->Initialize();
    FTransaction->Initialize();
    FRedeemer->Initialize();
}

void TDO_Coupon_Request::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Coupon_Request*>(obj)) {
        FAction = src->FAction;
        FCouponCode->Duplicate(src->FCouponCode.get());
        FTransaction->Duplicate(src->FTransaction.get());
        FRedeemer->Duplicate(src->FRedeemer.get());
    }
    RestoreNodeName();
}

// The request writes a code and a redeemer of its own next to the transaction, which nests another
// pair. They are separate objects, and nothing here keeps them equal.
void TDO_Coupon_Request::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("action"), Action_ToString(FAction));
    ChildNode_AddAndWrite(node, FCouponCode.get());
    ChildNode_AddAndWrite(node, FTransaction.get());
    ChildNode_AddAndWrite(node, FRedeemer.get());
}

void TDO_Coupon_Request::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    FAction = Action_FromString(Attribute_Read_AsString(node, QStringLiteral("action"), Action_ToString(FAction)));
    ChildNode_FindAndRead(node, FCouponCode.get());
    ChildNode_FindAndRead(node, FTransaction.get());
    ChildNode_FindAndRead(node, FRedeemer.get());
}

// What counts depends on the action. Creating a transaction needs a valid code and redeemer and
// ignores the transaction child; redeeming needs a valid transaction and ignores the other two.
// Any other action, raNone included, is refused.
bool TDO_Coupon_Request::IsValid() const
{
    switch (FAction) {
    case raCreateTransaction: return FCouponCode->IsValid() && FRedeemer->IsValid();
    case raRedeemTransaction: return FTransaction->IsValid();
    default: return false;
    }
}

QString TDO_Coupon_Request::InvalidReason() const
{
    switch (FAction) {
    case raCreateTransaction: {
        QString reason;
        if (!FCouponCode->IsValid())
            reason = QStringLiteral("Coupon code invalid");
        if (!FRedeemer->IsValid())
            reason = FRedeemer->InvalidReason();
        return reason;
    }
    case raRedeemTransaction:
        return FTransaction->IsValid() ? QString() : QStringLiteral("Transaction invalid or missing");
    default:
        return QStringLiteral("Request is invalid");
    }
}

// As with the institution kinds, these texts are the saved form and also what Action_FromString
// searches, so rewording one breaks requests written earlier.
QString TDO_Coupon_Request::Action_ToString(TAction action)
{
    switch (action) {
    case raNone: return QString();
    case raCreateTransaction: return QStringLiteral("Create Transaction");
    case raRedeemTransaction: return QStringLiteral("Redeem Transaction");
    }
    return QString();
}

// "redeem transaction" gives raRedeemTransaction; an unknown or empty text gives raNone, which
// IsValid refuses. The loop needs consecutive enumerators from raNone to raRedeemTransaction, so a
// new action has to extend its upper bound.
TDO_Coupon_Request::TAction TDO_Coupon_Request::Action_FromString(const QString& action)
{
    for (int a = raNone; a <= raRedeemTransaction; ++a) {
        const auto value = static_cast<TAction>(a);
        if (SameText(Action_ToString(value), action))
            return value;
    }
    return raNone;
}

// ---------------------------------------------------------------------------------------
// TDO_Coupon_Entry

TDO_Coupon_Entry::TDO_Coupon_Entry()
    : TDOX_BaseCorvantis(kEntry), FCouponCode(std::make_unique<TDO_CouponCode>())
{
    ResetEntry();
}

TDO_Coupon_Entry::TDO_Coupon_Entry(const TDO_Coupon_Entry& source) : TDO_Coupon_Entry()
{
    Duplicate(&source);
}

// A new entry has no uses left and no product. The expiration 0 means that the coupon does not
// expire, as IsExpired reads it.
void TDO_Coupon_Entry::ResetEntry()
{
    FUsesRemaining = 0;
    FExpirationUTC = 0;
    FProductID = pidNone;
}

void TDO_Coupon_Entry::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetEntry();
    FCouponCode->Initialize();
}

void TDO_Coupon_Entry::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Coupon_Entry*>(obj)) {
        // Copied into the existing child, so a pointer obtained earlier from this entry's code
        // object still refers to it.
        FCouponCode->Duplicate(src->FCouponCode.get());
        FUsesRemaining = src->FUsesRemaining;
        FExpirationUTC = src->FExpirationUTC;
        FProductID = src->FProductID;
    }
    RestoreNodeName();
}

void TDO_Coupon_Entry::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    ChildNode_AddAndWrite(node, FCouponCode.get());
    Attribute_Write_AsInteger(node, QStringLiteral("uses_remaining"), FUsesRemaining);
    Attribute_Write_AsDateTime(node, QStringLiteral("expiration_utc"), FExpirationUTC);
    Attribute_Write_AsString(node, QStringLiteral("product_id"), ProductID_ToString(FProductID));
}

void TDO_Coupon_Entry::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    ChildNode_FindAndRead(node, FCouponCode.get());
    FUsesRemaining = Attribute_Read_AsInteger(node, QStringLiteral("uses_remaining"), FUsesRemaining);
    FExpirationUTC = Attribute_Read_AsDateTime(node, QStringLiteral("expiration_utc"), FExpirationUTC);
    FProductID = ProductID_FromString(
        Attribute_Read_AsString(node, QStringLiteral("product_id"), ProductID_ToString(FProductID)));
}

// Zero or a negative date stands for "no expiration". The date is compared with local time to the
// millisecond, and at the exact moment the coupon still counts. The number of remaining uses plays
// no part here.
bool TDO_Coupon_Entry::IsExpired() const
{
    if (FExpirationUTC <= 0)
        return false;
    return Millis(FExpirationUTC) < Millis(ZoltTime::NowLocal());
}

// ---------------------------------------------------------------------------------------
// TDO_Coupon_List

namespace {

// Container nodes inside the list node. Pending and completed transactions use the same item name,
// so only the container tells them apart when the list is read.
const QString kCoupons = QStringLiteral("coupons");
const QString kPending = QStringLiteral("pending_transactions");
const QString kCompleted = QStringLiteral("completed_transactions");

// A linear search that returns the first match or -1. It does not depend on the order of the list,
// so it also works between an add and the next sort.
template <typename T>
int FindTransactionIndex(const std::vector<std::unique_ptr<T>>& list, const QString& id)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (SameText(list[i]->Token(), id))
            return int(i);
    }
    return -1;
}

// Takes ownership and returns the new index, or -1 for a null pointer. Refusing null keeps the
// lists free of empty slots, which the searches and sorts dereference without a test. The item
// goes to the end, so the index holds only until the list is sorted or an earlier item is removed.
template <typename T>
int AddOwned(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item)
{
    if (!item)
        return -1;
    list.push_back(std::move(item));
    return int(list.size()) - 1;
}

// The container node is added even for an empty list, so the saved form has the same three
// containers each time.
template <typename T>
void WriteList(PXMLNode node, const QString& containerName, const std::vector<std::unique_ptr<T>>& list)
{
    PXMLNode container = AppendChild(node, containerName);
    for (const auto& item : list)
        TDOX_Base::ChildNode_AddAndWrite(container, item.get());
}

// Reads the children called itemName from the container and passes over those with other names. A
// missing container leaves the list as it is. The items are added behind whatever the list already
// holds.
template <typename T>
void ReadList(PXMLNode node, const QString& containerName, const QString& itemName,
              std::vector<std::unique_ptr<T>>& list)
{
    PXMLNode container = FindChild(node, containerName);
    if (!container)
        return;
    // Converted once and kept in a variable, because the loop uses its character pointer on every
    // step.
    const std::string name = ZoltXml::ToUtf8(itemName);
    for (PXMLNode child = container.child(name.c_str()); child; child = child.next_sibling(name.c_str())) {
        auto item = std::make_unique<T>();
        item->ReadFromNode(child);
        list.push_back(std::move(item));
    }
}

// Deep copy: each item goes through the copy constructor of T, so both lists own separate objects
// and changing one does not affect the other.
template <typename T>
void CopyList(const std::vector<std::unique_ptr<T>>& from, std::vector<std::unique_ptr<T>>& to)
{
    for (const auto& item : from)
        to.push_back(std::make_unique<T>(*item));
}

// Orders by token, then by code, then by creation time. Each key is consulted only when the ones
// before it are equal, and comparing whole milliseconds keeps this the strict ordering that
// std::stable_sort requires.
bool TransactionLess(const std::unique_ptr<TDO_Coupon_Transaction>& a,
                     const std::unique_ptr<TDO_Coupon_Transaction>& b)
{
    if (int c = CompareText(a->Token(), b->Token()))
        return c < 0;
    if (int c = CompareText(a->CouponCode()->Code(), b->CouponCode()->Code()))
        return c < 0;
    return Millis(a->CreatedUTC()) < Millis(b->CreatedUTC());
}

} // namespace

TDO_Coupon_List::TDO_Coupon_List() : TDOX_BaseCorvantis(kList)
{
    ResetList();
}

TDO_Coupon_List::TDO_Coupon_List(const TDO_Coupon_List& source) : TDO_Coupon_List()
{
    Duplicate(&source);
}

// Drops the owned entries and transactions, so raw pointers handed out by the Find methods are
// invalid afterwards.
void TDO_Coupon_List::ResetList()
{
    ClearCoupons();
    ClearPendingTransactions();
    ClearCompletedTransactions();
}

void TDO_Coupon_List::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetList();
}

void TDO_Coupon_List::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Coupon_List*>(obj)) {
        CopyList(src->FCoupons, FCoupons);
        CopyList(src->FPendingTransactions, FPendingTransactions);
        CopyList(src->FCompletedTransactions, FCompletedTransactions);
    }
    RestoreNodeName();
}

void TDO_Coupon_List::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    if (!node)
        return;
    WriteList(node, kCoupons, FCoupons);
    WriteList(node, kPending, FPendingTransactions);
    WriteList(node, kCompleted, FCompletedTransactions);
}

// Each list is sorted straight after it is read, so the order in memory does not depend on the
// order in the XML. Without a node only the base class part runs.
void TDO_Coupon_List::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    if (!node)
        return;
    ReadList(node, kCoupons, kEntry, FCoupons);
    Coupons_Sort();
    ReadList(node, kPending, kTransaction, FPendingTransactions);
    PendingTransactions_Sort();
    ReadList(node, kCompleted, kTransaction, FCompletedTransactions);
    CompletedTransactions_Sort();
}

// Ignores letter case but not spaces, so the caller should pass a code in normal form: "abcd1234"
// finds "ABCD1234", while "ABCD 1234" does not. Duplicate codes are not merged by the list, and
// the first one in list order wins.
int TDO_Coupon_List::Coupon_FindIndex_ByCode(const QString& code) const
{
    for (size_t i = 0; i < FCoupons.size(); ++i) {
        if (SameText(FCoupons[i]->CouponCode()->Code(), code))
            return int(i);
    }
    return -1;
}

// Returns null when there is no match. The list keeps ownership, so the pointer must not be
// deleted and ends with the entry. Sorting does not invalidate it, because only the owning
// pointers move and not the entries themselves.
TDO_Coupon_Entry* TDO_Coupon_List::Coupon_FindEntry_ByCode(const QString& code) const
{
    const int i = Coupon_FindIndex_ByCode(code);
    return i < 0 ? nullptr : FCoupons[size_t(i)].get();
}

// Adds at the end without sorting or looking for an equal code; call Coupons_Sort afterwards where
// the order matters.
int TDO_Coupon_List::Coupon_AddEntry(std::unique_ptr<TDO_Coupon_Entry> entry)
{
    return AddOwned(FCoupons, std::move(entry));
}

// Orders by code, then by fewest remaining uses, then by earliest expiration. An entry without
// expiration holds 0 and therefore comes before dated ones with the same code and uses. Entries
// equal in all three keep their relative order.
void TDO_Coupon_List::Coupons_Sort()
{
    std::stable_sort(FCoupons.begin(), FCoupons.end(),
                     [](const std::unique_ptr<TDO_Coupon_Entry>& a, const std::unique_ptr<TDO_Coupon_Entry>& b) {
                         if (int c = CompareText(a->CouponCode()->Code(), b->CouponCode()->Code()))
                             return c < 0;
                         if (a->UsesRemaining() != b->UsesRemaining())
                             return a->UsesRemaining() < b->UsesRemaining();
                         return Millis(a->ExpirationUTC()) < Millis(b->ExpirationUTC());
                     });
}

int TDO_Coupon_List::PendingTransaction_FindIndex_ByID(const QString& transactID) const
{
    return FindTransactionIndex(FPendingTransactions, transactID);
}

// The pointer stays owned by the list and becomes invalid once ExpirePendingTransactions drops the
// transaction, so look it up again after such a call.
TDO_Coupon_Transaction* TDO_Coupon_List::PendingTransaction_FindEntry_ByID(const QString& transactID) const
{
    const int i = PendingTransaction_FindIndex_ByID(transactID);
    return i < 0 ? nullptr : FPendingTransactions[size_t(i)].get();
}

int TDO_Coupon_List::CompletedTransaction_FindIndex_ByID(const QString& transactID) const
{
    return FindTransactionIndex(FCompletedTransactions, transactID);
}

TDO_Coupon_Transaction* TDO_Coupon_List::CompletedTransaction_FindEntry_ByID(const QString& transactID) const
{
    const int i = CompletedTransaction_FindIndex_ByID(transactID);
    return i < 0 ? nullptr : FCompletedTransactions[size_t(i)].get();
}

int TDO_Coupon_List::PendingTransaction_AddEntry(std::unique_ptr<TDO_Coupon_Transaction> entry)
{
    return AddOwned(FPendingTransactions, std::move(entry));
}

int TDO_Coupon_List::CompletedTransaction_AddEntry(std::unique_ptr<TDO_Coupon_Transaction> entry)
{
    return AddOwned(FCompletedTransactions, std::move(entry));
}

void TDO_Coupon_List::PendingTransactions_Sort()
{
    std::stable_sort(FPendingTransactions.begin(), FPendingTransactions.end(), TransactionLess);
}

void TDO_Coupon_List::CompletedTransactions_Sort()
{
    std::stable_sort(FCompletedTransactions.begin(), FCompletedTransactions.end(), TransactionLess);
}

// Drops pending transactions older than two minutes and gives each one's use back to its coupon:
// an entry at 0 uses with one abandoned transaction returns to 1. If no entry has the code any
// more, the transaction is still dropped and counted. Completed transactions are not touched, so a
// finished payment has to leave the pending list or its use would be given back.
int TDO_Coupon_List::ExpirePendingTransactions()
{
    int dropped = 0;
    // Runs from the back, so that erasing an item moves only those already visited. The
    // test-then-decrement form also ends cleanly with an unsigned index and handles an empty list.
    for (size_t i = FPendingTransactions.size(); i-- > 0;) {
        if (!FPendingTransactions[i]->IsExpired(2))
            continue;
        // Taken out of the list before the slot is erased, because the code of the transaction is
        // still needed for the lookup below. It is destroyed at the end of the pass.
        std::unique_ptr<TDO_Coupon_Transaction> t = std::move(FPendingTransactions[i]);
        FPendingTransactions.erase(FPendingTransactions.begin() + qsizetype(i));
        if (TDO_Coupon_Entry* entry = Coupon_FindEntry_ByCode(t->CouponCode()->Code()))
            entry->SetUsesRemaining(entry->UsesRemaining() + 1);
        ++dropped;
    }
    return dropped;
}

// ---------------------------------------------------------------------------------------
// TDO_Coupon_HtmlTool

namespace {

// --- The header pictures: small PNG files drawn pixel by pixel and encoded here (zlib
// through qCompress, CRC-32 of our own), so the model needs no image library.

quint32 Crc32(const QByteArray& data)
{
    // Built on the first call and shared afterwards. Each of the 256 entries is the remainder for
    // one byte value, which lets the loop below take a whole byte per step instead of a bit.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starting with all bits set and inverting at the end is part of the checksum that PNG
    // requires. Empty input gives 0.
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its numbers with the highest byte first: 252 becomes 00 00 00 FC.
void AppendBE32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Layout of a chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, which is why these two are joined in body first. The type must
// have at least four characters, since exactly four are read.
void AppendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    AppendBE32(png, quint32(data.size()));
    QByteArray body(type, 4);
    body += data;
    png += body;
    AppendBE32(png, Crc32(body));
}

struct TRgb {
    double r, g, b;
};

// An 8-bit RGB PNG of width x height whose pixels come from pixel(x, y).
template <typename F>
QByteArray EncodePng(int width, int height, F pixel)
{
    QByteArray raw;
    // One filter byte and three colour bytes per pixel in each row: for 252 x 156 that is (756 +
    // 1) * 156 = 118,092 bytes.
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.append(char(0)); // filter type: none
        for (int x = 0; x < width; ++x) {
            const TRgb c = pixel(x, y);
            // Rounded first and then limited to 0 to 255, so a colour slightly out of range cannot
            // wrap around when it is cut to a byte.
            raw.append(char(qBound(0, int(std::lround(c.r)), 255)));
            raw.append(char(qBound(0, int(std::lround(c.g)), 255)));
            raw.append(char(qBound(0, int(std::lround(c.b)), 255)));
        }
    }
    // The length is given explicitly: the signature has exactly eight bytes.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    AppendBE32(ihdr, quint32(width));
    AppendBE32(ihdr, quint32(height));
    // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
    // interlacing. With the two sizes the header has the 13 bytes PNG demands.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    AppendChunk(png, "IHDR", ihdr);
    // qCompress puts the length in front of a complete zlib stream; PNG wants the stream.
    AppendChunk(png, "IDAT", qCompress(raw, 9).mid(4));
    AppendChunk(png, "IEND", QByteArray());
    return png;
}

// Blends from a (t = 0) to b (t = 1). Limiting t here lets the drawing code pass plain distance
// expressions: a value of -5 leaves a unchanged and 7 gives b.
TRgb Mix(TRgb a, TRgb b, double t)
{
    t = qBound(0.0, t, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const TRgb kBand{13, 13, 13};       // #0d0d0d
const TRgb kAccent{85, 108, 214};   // #556cd6
const TRgb kWhite{255, 255, 255};

// One half of the dark header band: a soft glow towards the badge and a thin accent line
// along the bottom. mirrored draws the right half.
QByteArray DrawBand(bool mirrored)
{
    const int w = 252, h = 156;
    return EncodePng(w, h, [&](int x, int y) {
        // Runs from 0 at the outer edge to 1 at the edge that touches the badge, in either half.
        // For the left half x = 251 gives 1, for the right half x = 0 does.
        const double towardsBadge = mirrored ? double(w - 1 - x) / (w - 1) : double(x) / (w - 1);
        TRgb c = Mix(kBand, TRgb{28, 30, 44}, 0.6 * towardsBadge * towardsBadge * (double(y) / (h - 1)));
        // The bottom four rows carry the accent line, from 35 % strength at the outer edge to full
        // strength beside the badge, where it meets the solid line of DrawBadge.
        if (y >= h - 4)
            c = Mix(c, kAccent, 0.35 + 0.65 * towardsBadge);
        return c;
    });
}

// The product badge: an accent disc with a white ring and a tick, standing on the band's
// accent line.
QByteArray DrawBadge()
{
    const int w = 96, h = 156;
    const double cx = 47.5, cy = 104.0, radius = 34.0;
    return EncodePng(w, h, [&](int x, int y) {
        // Distances are measured from the centre of the pixel, hence the half added to each
        // coordinate.
        const double px = x + 0.5, py = y + 0.5;
        // The same glow as DrawBand has where towardsBadge is 1, so no seam shows between the
        // three pictures. Changing the strength or the colour here calls for the same change
        // there.
        TRgb c = Mix(kBand, TRgb{28, 30, 44}, 0.6 * (double(y) / (h - 1)));
        if (y >= h - 4)
            c = kAccent;
        const double d = std::hypot(px - cx, py - cy);
        // Full colour up to 33.5 pixels from the centre, half at 34, none from 34.5 on. Mix limits
        // the value, so pixels far outside keep the band colour.
        c = Mix(c, kAccent, radius + 0.5 - d);                       // disc, anti-aliased edge
        const double ring = std::abs(d - (radius - 6.0));
        // The ring lies at distance 28. It is fully white within half a pixel of that line and
        // fades out at 1.5 pixels, which makes it 2 pixels wide at half strength.
        c = Mix(c, kWhite, 1.5 - ring);                              // ring of 2 px
        // The tick: two strokes, from (-12, 0) to (-3, 9) and on to (13, -9), 4 px wide.
        auto segment = [&](double ax, double ay, double bx, double by) {
            const double vx = bx - ax, vy = by - ay;
            // Projects the pixel onto the stroke and limits the position to its ends, so that
            // beyond them the distance is taken to the end point and the strokes get round caps.
            // The two ends must differ, or the divisor is zero.
            const double t = qBound(0.0, ((px - cx - ax) * vx + (py - cy - ay) * vy) / (vx * vx + vy * vy), 1.0);
            return std::hypot(px - cx - (ax + t * vx), py - cy - (ay + t * vy));
        };
        // Taking the nearer stroke and blending once joins the two without a brighter spot where
        // they meet. White is full up to 1.5 pixels from the line and gone at 2.5.
        const double s = std::min(segment(-12, 0, -3, 9), segment(-3, 9, 13, -9));
        return Mix(c, kWhite, 2.5 - s);
    });
}

// The picture is embedded as base64 text, so the receipt needs no separate image file. Base64
// contains no percent sign, so the following arg calls cannot mistake part of it for a
// placeholder.
QString ImageTag(const QByteArray& png, int width, int height)
{
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\" alt=\"\" "
                          "style=\"display:block;border:0;width:100%;height:auto;\">")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(width)
        .arg(height);
}

QString ProductWebPageSetting()
{
    return TInstallationSettings::Instance().ProductWebPage;
}

// One value of a receipt page per placeholder name (upper case, without the braces).
struct TFill {
    QString Name;
    QString Value;   // already HTML
};

// Fills every placeholder of page in one pass, names compared without regard to case.
// Values are not scanned again: a value that holds a placeholder stays as it is.
QString FillPage(const QString& page, const std::vector<TFill>& fills)
{
    QString out;
    out.reserve(page.size() + 1024);
    qsizetype pos = 0;
    while (pos < page.size()) {
        const qsizetype open = page.indexOf(QStringLiteral("{{"), pos);
        if (open < 0)
            break;
        const qsizetype close = page.indexOf(QStringLiteral("}}"), open + 2);
        if (close < 0)
            break;
        // Only the text from the page is folded to upper case, so the names in fills have to be
        // upper case already.
        const QString name = Zolt::UpperAscii(page.mid(open + 2, close - open - 2));
        const auto it = std::find_if(fills.begin(), fills.end(), [&](const TFill& f) { return f.Name == name; });
        if (it == fills.end()) {
            // Moving on by a single brace finds a placeholder that directly follows a stray brace:
            // in "{{{EVENT_CODE}}" the first try reads the name "{EVENT_CODE" and fails, the
            // second starts one character later and succeeds.
            out += page.mid(pos, open + 1 - pos);   // keep one brace, look again after it
            pos = open + 1;
            continue;
        }
        out += page.mid(pos, open - pos);
        out += it->Value;
        pos = close + 2;
    }
    out += page.mid(pos);
    return out;
}

// The charge identifier of a coupon payment holds "Coupon Code: ...; Transaction ID: ...":
// the first ";" becomes a line break, later ones stay.
QString TransactionHtml(const QString& token)
{
    const qsizetype semi = token.indexOf(QLatin1Char(';'));
    if (semi < 0)
        return TDO_Coupon_HtmlTool::HtmlEscape(token);
    return TDO_Coupon_HtmlTool::HtmlEscape(token.left(semi)) + QStringLiteral("<br>")
        + TDO_Coupon_HtmlTool::HtmlEscape(token.mid(semi + 1));
}

// The six values both receipts share. FillPage inserts values unchanged, so free text is escaped
// here. TransactionHtml does its own escaping and must not be escaped again, or its line break
// would show as text.
std::vector<TFill> CommonFills(TProductID product, const QString& transToken, const QString& createdUTC,
                               const QString& eventName, const QString& eventCode)
{
    using T = TDO_Coupon_HtmlTool;
    return {
        {QStringLiteral("PAYMENT_DATE"), T::HtmlEscape(createdUTC)},
        {QStringLiteral("TRANSACTION_ID"), TransactionHtml(transToken)},
        {QStringLiteral("PAYMENT_METHOD"), QStringLiteral("Coupon")},
        {QStringLiteral("DESCRIPTION"), T::HtmlEscape(ProductID_FeeDescription(product))},
        {QStringLiteral("EVENT_NAME"), T::HtmlEscape(eventName)},
        {QStringLiteral("EVENT_CODE"), T::HtmlEscape(eventCode)},
    };
}

} // namespace

// Handles each character once, so the ampersands it adds are not escaped a second time: "a<b & c"
// becomes "a&lt;b &amp; c". Both kinds of quotes are covered too, so the result can also stand
// inside an attribute value.
QString TDO_Coupon_HtmlTool::HtmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Drawn and compressed on the first call and kept; later calls return a QByteArray that shares the
// same data. The other two pictures work the same way.
QByteArray TDO_Coupon_HtmlTool::HeaderImage_Left()
{
    static const QByteArray png = DrawBand(false);
    return png;
}

QByteArray TDO_Coupon_HtmlTool::HeaderImage_Badge()
{
    static const QByteArray png = DrawBadge();
    return png;
}

QByteArray TDO_Coupon_HtmlTool::HeaderImage_Right()
{
    static const QByteArray png = DrawBand(true);
    return png;
}

TDO_Coupon_HtmlTool::TDO_Coupon_HtmlTool() : TDO_Coupon_HtmlTool(ProductWebPageSetting())
{
}

// Builds both templates with their placeholders still open, so each receipt needs only a fill. A
// later change of the web page setting does not reach a tool that already exists.
TDO_Coupon_HtmlTool::TDO_Coupon_HtmlTool(const QString& productWebPage)
    : FTemplate_CreateEvent(Template(pidCreateEvent, false, productWebPage)),
      FTemplate_UploadFile(Template(pidUploadFile, false, productWebPage))
{
}

QString TDO_Coupon_HtmlTool::Template(TProductID productID, bool evalMode)
{
    return Template(productID, evalMode, ProductWebPageSetting());
}

// Assembles the page line by line and leaves the double-brace placeholders for FillPage. A name
// used here needs a fill in CommonFills or in the matching ReceiptFor method, otherwise the braces
// appear in the receipt.
QString TDO_Coupon_HtmlTool::Template(TProductID productID, bool evalMode, const QString& productWebPage)
{
    const QString fontStack = QStringLiteral(
        "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Ubuntu, sans-serif");
    // Escaped as a whole, because the address is used twice in the footer: in the href attribute
    // and as visible text.
    const QString forum = HtmlEscape(productWebPage + QStringLiteral("/forum/"));
    const QString whiteDivider32 = QStringLiteral(
        "<table class=\"bg-white\"><tr><td class=\"section-divider\">&nbsp;</td></tr></table>");
    // The width is filled in first; the style and the picture then go in together through the
    // two-argument form of arg, which does not scan the inserted texts for placeholders.
    const QString headerCell = QStringLiteral(
        "<td style=\"width:%1px;height:156px;vertical-align:bottom;background-color:#0d0d0d;%2\">%3</td>");

    QStringList sl;
    // Head
    sl << QStringLiteral("<!DOCTYPE html>");
    sl << QStringLiteral("<html lang=\"en\">");
    sl << QStringLiteral("<head>");
    sl << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    sl << QStringLiteral("<title>Your Corvantis receipt</title>");
    sl << QStringLiteral("<meta name=\"viewport\" content=\"width=device-width\">");
    sl << QStringLiteral("<meta name=\"robots\" content=\"noindex, nofollow\">");
    // Style sheet
    sl << QStringLiteral("<style type=\"text/css\">");
    sl << QStringLiteral("body { font-family: %1; -webkit-font-smoothing: antialiased; "
                         "-moz-osx-font-smoothing: grayscale; margin: 0; padding: 0; }").arg(fontStack);
    sl << QStringLiteral("#wrapper { width: 600px; margin: 0 auto; border: 0; }");
    sl << QStringLiteral("p { margin: 0; padding: 0; }");
    sl << QStringLiteral(".section-heading { color: #8898aa; font-size: 12px; line-height: 16px; font-weight: bold; "
                         "text-transform: uppercase; white-space: nowrap; padding-bottom: 3px; }");
    sl << QStringLiteral(".text { color: #525f7f; font-size: 15px; line-height: 24px; white-space: nowrap; }");
    sl << QStringLiteral("table { width: 100%; border: 0; margin: 0; padding: 0; border-collapse: collapse; }");
    sl << QStringLiteral("td { border: 0; padding: 0; }");
    sl << QStringLiteral(".spacer { width: 64px; }");
    sl << QStringLiteral(".bg-white { background-color: #ffffff; }");
    sl << QStringLiteral(".fullwidth { width: 100%; }");
    sl << QStringLiteral(".section-divider { height: 32px; }");
    sl << QStringLiteral(".first-row td { text-align: center; }");
    sl << QStringLiteral("hr { width: 78%; margin: 0 auto; background-color: #ffffff; border: 0; "
                         "border-top: 1px solid #dddddd; height: 0; }");
    sl << QStringLiteral(".content-footer { width: 472px; color: #525f7f; font-size: 15px; line-height: 24px; "
                         "font-family: %1; }").arg(fontStack);
    sl << QStringLiteral("</style>");
    sl << QStringLiteral("</head>");
    // Body, wrapper and the shadowed block
    sl << QStringLiteral("<body style=\"background-color:#f1f5f9;\">");
    sl << QStringLiteral("<div style=\"background-color:#f1f5f9;width:100%;\">");
    sl << QStringLiteral("<table id=\"wrapper\" align=\"center\"><tr><td>");
    sl << QStringLiteral("<table><tr><td style=\"height:20px;\">&nbsp;</td></tr></table>");
    sl << QStringLiteral("<div style=\"box-shadow:0 7px 14px 0 rgba(50,50,93,0.10),0 3px 6px 0 rgba(0,0,0,0.07);"
                         "border-radius:0 0 5px 5px;\">");
    // 1. Header band
    sl << QStringLiteral("<table><tr>");
    // The three cells are 252 + 96 + 252 = 600 pixels wide, the width of the wrapper. The sizes
    // have to match those in DrawBand and DrawBadge.
    sl << headerCell.arg(252).arg(QStringLiteral("border-top-left-radius:5px;"),
                                  ImageTag(HeaderImage_Left(), 252, 156));
    sl << headerCell.arg(96).arg(QString(), ImageTag(HeaderImage_Badge(), 96, 156));
    sl << headerCell.arg(252).arg(QStringLiteral("border-top-right-radius:5px;"),
                                  ImageTag(HeaderImage_Right(), 252, 156));
    sl << QStringLiteral("</tr></table>");
    // 2. Title
    sl << QStringLiteral("<table class=\"bg-white\"><tr><td></td>");
    sl << QStringLiteral("<td style=\"text-align:center;color:#32325d;font-size:24px;line-height:32px;\">"
                         "Receipt from Corvantis</td>");
    sl << QStringLiteral("<td></td></tr></table>");
    // 3. Transaction line
    sl << QStringLiteral("<table class=\"bg-white\"><tr><td class=\"spacer\">&nbsp;</td>");
    // The text column and the two 64-pixel spacers also add up to 600: 472 + 2 * 64. The later
    // sections keep the same measure.
    sl << QStringLiteral("<td style=\"width:472px;text-align:center;color:#8898aa;font-size:15px;line-height:18px;\">"
                         "{{TRANSACTION_ID}}</td>");
    sl << QStringLiteral("<td class=\"spacer\">&nbsp;</td></tr></table>");
    // 4. Divider
    sl << whiteDivider32;
    // 5. Date and method
    sl << QStringLiteral("<table class=\"bg-white fullwidth\"><tr class=\"first-row\">");
    sl << QStringLiteral("<td class=\"spacer\">&nbsp;</td>");
    sl << QStringLiteral("<td><p class=\"section-heading\">Date Time</p><p class=\"text\">{{PAYMENT_DATE}}</p></td>");
    sl << QStringLiteral("<td><p class=\"section-heading\">Payment Method</p>"
                         "<p class=\"text\">{{PAYMENT_METHOD}}</p></td>");
    sl << QStringLiteral("<td class=\"spacer\">&nbsp;</td>");
    sl << QStringLiteral("</tr></table>");
    // 6. Divider
    sl << whiteDivider32;
    // 7. Caption
    sl << QStringLiteral("<table class=\"bg-white\"><tr><td class=\"spacer\">&nbsp;</td>");
    sl << QStringLiteral("<td style=\"width:472px;color:#8898aa;font-size:12px;line-height:16px;font-weight:bold;"
                         "text-transform:uppercase;\">Summary</td>");
    sl << QStringLiteral("<td class=\"spacer\">&nbsp;</td></tr>");
    sl << QStringLiteral("<tr><td colspan=\"3\" style=\"height:12px;\">&nbsp;</td></tr></table>");
    // 8. Summary box
    sl << QStringLiteral("<table class=\"bg-white\"><tr><td class=\"spacer\">&nbsp;</td>");
    sl << QStringLiteral("<td style=\"width:472px;\">");
    sl << QStringLiteral("<table style=\"background-color:#f6f9fc;border-radius:4px;\">");
    sl << QStringLiteral("<tr><td colspan=\"3\" style=\"height:4px;\"></td></tr>");
    // Inside the summary box the 472 pixels divide into 20 + 432 + 20.
    sl << QStringLiteral("<tr><td style=\"width:20px;\"></td><td style=\"width:432px;\">");
    sl << QStringLiteral("<table style=\"width:432px;\">");
    sl << QStringLiteral("<tr><td style=\"height:6px;\"></td></tr>");
    sl << QStringLiteral("<tr><td style=\"color:#525f7f;font-size:15px;line-height:24px;\">");
    sl << QStringLiteral("{{DESCRIPTION}}");
    sl << QStringLiteral("<br>Event Name: {{EVENT_NAME}}");
    sl << QStringLiteral("<br>Event Code: {{EVENT_CODE}}");
    // Only these two products have rows of their own, and their placeholders are filled by the
    // ReceiptFor method of the same product. Any other product gets just the common rows.
    if (productID == pidCreateEvent) {
        sl << QStringLiteral("<br>Password:          {{PASSWORD}}");
        sl << QStringLiteral("<br>Accommodation PIN: {{ACCOMMODATION_PIN}}");
    } else if (productID == pidUploadFile) {
        sl << QStringLiteral("<br>Exam ID:    {{EXAMINEE_ID}}");
        sl << QStringLiteral("<br>File:       {{FILE_INFO}}");
        sl << QStringLiteral("<br>Received:   {{UPLOADED}}");
    }
    if (evalMode)
        sl << QStringLiteral("<br>EVALUATION MODE UPLOAD");
    sl << QStringLiteral("</td></tr>");
    sl << QStringLiteral("<tr><td style=\"height:6px;\"></td></tr>");
    sl << QStringLiteral("<tr><td style=\"height:6px;\"></td></tr>");
    sl << QStringLiteral("</table>");
    sl << QStringLiteral("</td><td style=\"width:20px;\"></td></tr>");
    sl << QStringLiteral("<tr><td colspan=\"3\" style=\"height:4px;\"></td></tr>");
    sl << QStringLiteral("</table>");
    sl << QStringLiteral("</td><td class=\"spacer\">&nbsp;</td></tr></table>");
    // 9. Dividers and rule
    sl << whiteDivider32;
    sl << QStringLiteral("<table class=\"bg-white\"><tr><td style=\"height:26px;\"><hr></td></tr></table>");
    // 10. Footer
    sl << QStringLiteral("<table class=\"bg-white\"><tr><td class=\"spacer\">&nbsp;</td>");
    sl << QStringLiteral("<td class=\"content-footer\">If you have any questions, visit our support forum at "
                         "<a href=\"%1\" target=\"_blank\" rel=\"noopener noreferrer\" "
                         "style=\"text-decoration:none;color:#515f66;\"><span style=\"color:#556cd6;\">%1</span></a>"
                         "</td>").arg(forum);
    sl << QStringLiteral("<td class=\"spacer\">&nbsp;</td></tr></table>");
    // 11. Divider and the closing tags
    sl << whiteDivider32;
    sl << QStringLiteral("</div>");
    sl << QStringLiteral("</td></tr></table>");
    sl << QStringLiteral("</div>");
    sl << QStringLiteral("</body>");
    sl << QStringLiteral("</html>");

    QString page;
    for (const QString& line : sl)
        page += line + QLatin1Char('\n');
    return page;
}

// Returns a list with one element, the whole page as a single string. The values are escaped here
// or in CommonFills, so callers must pass plain text; text escaped beforehand would be escaped
// twice.
QStringList TDO_Coupon_HtmlTool::ReceiptFor_CreateEvent(const QString& transToken, const QString& createdUTC,
                                                        const QString& eventName, const QString& eventCode,
                                                        const QString& password, const QString& accommPIN) const
{
    std::vector<TFill> fills = CommonFills(pidCreateEvent, transToken, createdUTC, eventName, eventCode);
    fills.push_back({QStringLiteral("PASSWORD"), HtmlEscape(password)});
    fills.push_back({QStringLiteral("ACCOMMODATION_PIN"), HtmlEscape(accommPIN)});
    return QStringList{FillPage(FTemplate_CreateEvent, fills)};
}

QStringList TDO_Coupon_HtmlTool::ReceiptFor_UploadFile(const QString& transToken, const QString& createdUTC,
                                                       const QString& eventName, const QString& eventCode,
                                                       const QString& examineeID, const QString& fileInfo,
                                                       const QString& uploaded) const
{
    // The product given here has to match the template used below, because it selects the
    // description and the template decides which extra placeholders exist.
    std::vector<TFill> fills = CommonFills(pidUploadFile, transToken, createdUTC, eventName, eventCode);
    fills.push_back({QStringLiteral("EXAMINEE_ID"), HtmlEscape(examineeID)});
    fills.push_back({QStringLiteral("FILE_INFO"), HtmlEscape(fileInfo)});
    fills.push_back({QStringLiteral("UPLOADED"), HtmlEscape(uploaded)});
    return QStringList{FillPage(FTemplate_UploadFile, fills)};
}

// Turns a text file into Pascal statements, one SL.Add call per line: the line it's becomes
// SL.Add('it''s');. Returns false if the source cannot be opened or is not valid UTF-8, and in
// both cases the destination is not touched. Otherwise the result is that of the write. An empty
// source gives an empty destination.
bool TDO_Coupon_HtmlTool::ProcessVarloFile(const QString& srceFQFilename, const QString& destFQFilename)
{
    QFile in(srceFQFilename);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QString text;
    if (!Zolt::DecodeUtf8Strict(in.readAll(), text))
        return false;
    in.close();
    // A byte order mark left in place would end up inside the first quoted string.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // "a" and "b", each ended by a line break, split into three parts, the last of them empty;
    // that one is removed. Blank lines in the middle stay and become SL.Add('');.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();   // the line break after the last line ends it, it opens none

    const QString lineEnd = QStringLiteral("\r\n");
    QString out;
    for (QString line : lines) {
        line = Zolt::Trim(line);
        // Pascal writes a quote inside a string as two. Doubling comes before the length test, so
        // the limit of 200 applies to the text as it will be written.
        line.replace(QLatin1Char('\''), QStringLiteral("''"));
        if (line.size() <= 200) {
            out += QStringLiteral("SL.Add('") + line + QStringLiteral("');") + lineEnd;
            continue;
        }
        // Pieces of 66 characters; a doubled quote is never cut in two, which would end
        // the quoted piece early (such a piece takes one character more).
        QStringList pieces;
        // A line of 201 characters without quotes gives pieces of 66, 66, 66 and 3.
        qsizetype pos = 0;
        while (pos < line.size()) {
            qsizetype end = qMin(pos + 66, line.size());
            if (end < line.size()) {
                // Quote runs have even length after doubling: an odd run just before the
                // cut means the cut falls inside a pair.
                qsizetype run = 0;
                // With a doubled quote at positions 65 and 66, a cut at 66 leaves a run of one
                // quote before it. The run is odd, so the cut moves to 67 and the pair stays
                // together. The step cannot pass the end, since end is still below the line length
                // here.
                for (qsizetype i = end - 1; i >= 0 && line.at(i) == QLatin1Char('\''); --i)
                    ++run;
                if (run % 2 == 1)
                    ++end;
            }
            pieces << QStringLiteral("'") + line.mid(pos, end - pos) + QStringLiteral("'");
            pos = end;
        }
        // Each further piece starts on a new line, indented by seven spaces to stand below the
        // first one, as "SL.Add(" has seven characters.
        out += QStringLiteral("SL.Add(") + pieces.join(QStringLiteral(" + ") + lineEnd + QStringLiteral("       "))
            + QStringLiteral(");") + lineEnd;
    }

    return TSaveFileStream::WriteWholeFile(destFQFilename, out.toUtf8());
}
