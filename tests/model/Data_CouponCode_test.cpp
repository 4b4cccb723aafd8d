/*
 * Pins down how the coupon records normalise input, judge validity and expiry, copy themselves and
 * read and write XML. Records are compared largely through the text of SaveTo_String, which is
 * matched against fixed strings that are built from one another in the way the records nest: a
 * transaction holds a code and a redeemer, a request holds those and a transaction, and a list
 * holds entries and transactions. The fixture replaces the process-wide clock for each of its
 * tests, because new transactions are stamped with the local time. The random source is replaced
 * in one test, which has to restore it itself.
 */
#include "model/Data_CouponCode.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>");

// Wraps one record in the declaration and the root element. No blank or line break stands between
// the parts, because saved documents are compared character by character.
QString Doc(const QString& record)
{
    return kDecl + QStringLiteral("<Tovra>") + record + QStringLiteral("</Tovra>");
}

// 2020-03-06 02:04:07 UTC is 2020-03-05 21:04:07 in New York (standard time).
TDateTime PinnedUtc() { return ZoltTime::EncodeDateTime(2020, 3, 6, 2, 4, 7); }
// Written out rather than computed from PinnedUtc, so that an error in the zone conversion cannot
// hide. Five hours back from 2:04 also moves the date to the day before.
TDateTime PinnedLocal() { return ZoltTime::EncodeDateTime(2020, 3, 5, 21, 4, 7); }
// The form in which stamps appear in the XML: a twelve-hour clock without a leading zero on the
// hour.
const QString kPinnedLocalText = QStringLiteral("2020/03/05 - 9:04:07 PM");

// Every test runs on a pinned clock, so stamps of the local clock are known.
class CouponRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZoltTime::SetClockForTests([] { return PinnedUtc(); });
    }
    // The clock is shared by the whole process. TearDown also runs after a failed ASSERT, so
    // neither the pinned time nor a clock set inside a test outlasts that test.
    void TearDown() override { ZoltTime::SetClockForTests({}); }

    // Surrounds the values with blanks, a tab and a line break on purpose. The setters trim them,
    // so the expected texts carry the bare values, while the inner blanks of the name stay.
    static void FillRedeemer(TDO_Coupon_Redeemer& r)
    {
        r.SetInstitutionName(QStringLiteral("  O'Brien & \"Sons\" <Inst>  "));
        r.SetInstitutionKind(TDO_Coupon_Redeemer::ikLawSchool);
        r.SetState(QStringLiteral(" NY"));
        r.SetZip(QStringLiteral("81009 "));
        r.SetCountry(QStringLiteral("\tUnited States\n"));
    }

    // Fills each field with a known value that kTransactionGolden repeats in its saved form. Tests
    // that change a value here must change that text too.
    static void FillTransaction(TDO_Coupon_Transaction& t)
    {
        // Despite its name the field carries local time in these records, which is also what a new
        // transaction is stamped with.
        t.SetCreatedUTC(PinnedLocal());
        t.SetToken(QStringLiteral(" {0A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D} "));
        t.CouponCode()->SetCode(QStringLiteral("ab 12 cd"));
        // The temporary sample lives until the end of this statement, long enough for Duplicate to
        // read it.
        t.Redeemer()->Duplicate(TDO_Coupon_Redeemer::CreateTest().get());
        t.SetRedeemedFor(pidCreateEvent);
        t.SetRedeemedNotes(QStringLiteral("  first use  "));
        t.SetEventCode(QStringLiteral(" 123-456-789 "));
        t.SetExamineeID(QStringLiteral(" S-17 "));
    }
};

// Ampersand, double quote and angle brackets are escaped inside the attribute, while the
// apostrophe is written as it is.
const QString kRedeemerGolden = QStringLiteral(
    "<coupon_redeemer institution_name=\"O'Brien &amp; &quot;Sons&quot; &lt;Inst&gt;\" "
    "institution_kind=\"Law School\" state=\"NY\" zip=\"81009\" country=\"United States\"/>");

const QString kTestRedeemerXml = QStringLiteral(
    "<coupon_redeemer institution_name=\"Erewhon University\" institution_kind=\"University/Tertiary\" "
    "state=\"NY\" zip=\"81009\" country=\"United States\"/>");

// An empty redeemer is still written with its five attributes, and the invalid kind appears as an
// empty text. Parents that hold an unfilled redeemer embed this form.
const QString kEmptyRedeemerXml = QStringLiteral(
    "<coupon_redeemer institution_name=\"\" institution_kind=\"\" state=\"\" zip=\"\" country=\"\"/>");

// Plain values are attributes and come first, then the nested code and redeemer. The notes are an
// element with text of its own, placed last.
const QString kTransactionGolden = QStringLiteral(
    "<coupon_transaction created_utc=\"2020/03/05 - 9:04:07 PM\" "
    "transaction_id=\"{0A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D}\" redeemed_for=\"Create Event\" "
    "event_code=\"123-456-789\" examinee_id=\"S-17\">"
    "<coupon_code code=\"AB12CD\"/>") + kTestRedeemerXml + QStringLiteral(
    "<redeemed_notes>first use</redeemed_notes></coupon_transaction>");

// ---------------------------------------------------------------------------------------
// Enumerations

TEST(CouponEnumerations, InstitutionKindTexts)
{
    using R = TDO_Coupon_Redeemer;
    // The texts are stored in documents, so changing one would make existing documents read as
    // ikInvalid. Each row is checked in both directions.
    const struct {
        R::TInstitutionKind kind;
        const char* text;
    } rows[] = {
        {R::ikInvalid, ""},
        {R::ikLawSchool, "Law School"},
        {R::ikTertiary, "University/Tertiary"},
        {R::ikSecondary, "HighSchool/Secondary"},
        {R::ikPrimary, "Elementary/Primary"},
        {R::ikProfessional, "Professional"},
        {R::ikCorporate, "Corporate"},
        {R::ikGovernment, "Government"},
        {R::ikUnspecified, "Other/Unspecified"},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        SCOPED_TRACE(row.text);
        EXPECT_EQ(R::InstitutionKind_ToString(row.kind), text);
        EXPECT_EQ(R::InstitutionKind_FromString(text), row.kind);
        // Reading ignores letter case, as this and the next check show with lower and upper case,
        // but writing uses the one spelling in the table.
        EXPECT_EQ(R::InstitutionKind_FromString(text.toLower()), row.kind);
        EXPECT_EQ(R::InstitutionKind_FromString(text.toUpper()), row.kind);
    }
    // A number without a text gives an empty string. On the way back, a part of a text or a
    // leading blank is not accepted: the text is neither trimmed nor completed.
    EXPECT_EQ(R::InstitutionKind_ToString(static_cast<R::TInstitutionKind>(9)), QString());
    EXPECT_EQ(R::InstitutionKind_FromString(QStringLiteral("University")), R::ikInvalid);
    EXPECT_EQ(R::InstitutionKind_FromString(QStringLiteral(" Corporate")), R::ikInvalid);
}

TEST(CouponEnumerations, ActionTexts)
{
    using Q = TDO_Coupon_Request;
    // The action texts follow the same rules as the institution kinds: fixed spelling when
    // written, any case when read, and the neutral value for text that is not known.
    const struct {
        Q::TAction action;
        const char* text;
    } rows[] = {
        {Q::raNone, ""},
        {Q::raCreateTransaction, "Create Transaction"},
        {Q::raRedeemTransaction, "Redeem Transaction"},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Q::Action_ToString(row.action), text);
        EXPECT_EQ(Q::Action_FromString(text), row.action);
        EXPECT_EQ(Q::Action_FromString(text.toLower()), row.action);
    }
    // A number outside the table gives an empty string, and "Create" alone is not taken as a short
    // form of "Create Transaction".
    EXPECT_EQ(Q::Action_ToString(static_cast<Q::TAction>(3)), QString());
    EXPECT_EQ(Q::Action_FromString(QStringLiteral("Create")), Q::raNone);
}

// ---------------------------------------------------------------------------------------
// Coupon code

TEST(CouponCode, NormalForm)
{
    // White space is removed throughout the code, not just at its ends, so " ab 12 cd " becomes
    // "AB12CD". Other characters, such as the hyphen, are kept.
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"", ""},
        {" ab 12 cd ", "AB12CD"},
        {"\t  x y z \r\n", "XYZ"},
        {"aBc-9", "ABC-9"},
        {"caf\xc3\xa9", "CAF\xc3\xa9"},   // only ASCII letters are upper-cased
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        TDO_CouponCode c;
        c.SetCode(QString::fromUtf8(row.in));
        EXPECT_EQ(c.Code(), QString::fromUtf8(row.out));
        // The static function must agree with the setter, so that callers can normalise a code
        // without building a record.
        EXPECT_EQ(TDO_CouponCode::NormalForm(QString::fromUtf8(row.in)), QString::fromUtf8(row.out));
    }
}

TEST(CouponCode, PrettyPrefixAndSuffix)
{
    // Display groups have four characters, but the prefix has six. "abcd efgh12" is normalised to
    // ABCDEFGH12, shown as "ABCD EFGH 12", and split into prefix ABCDEF and suffix GH12. A code of
    // up to six characters is all prefix and has an empty suffix.
    const struct {
        const char* code;
        const char* pretty;
        const char* prefix;
        const char* suffix;
    } rows[] = {
        {"", "", "", ""},
        {"ABC", "ABC", "ABC", ""},
        {"ABCD", "ABCD", "ABCD", ""},
        {"ABCDEF", "ABCD EF", "ABCDEF", ""},
        {"ABCDEFG", "ABCD EFG", "ABCDEF", "G"},
        {"ABCDEFGH", "ABCD EFGH", "ABCDEF", "GH"},
        {"abcd efgh12", "ABCD EFGH 12", "ABCDEF", "GH12"},
        {"ABCDEFGHIJKL", "ABCD EFGH IJKL", "ABCDEF", "GHIJKL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        TDO_CouponCode c;
        c.SetCode(QString::fromUtf8(row.code));
        EXPECT_EQ(c.Code_Pretty(), QString::fromUtf8(row.pretty));
        // The raw text is passed on purpose: PrettifyCode has to normalise it before grouping, or
        // the blank and the lower case would survive.
        EXPECT_EQ(TDO_CouponCode::PrettifyCode(QString::fromUtf8(row.code)), QString::fromUtf8(row.pretty));
        EXPECT_EQ(c.Code_Prefix(), QString::fromUtf8(row.prefix));
        // The storage identifier is the prefix, so codes that share their first six characters
        // share it as well.
        EXPECT_EQ(c.RecommendedStorageIdentifier(), QString::fromUtf8(row.prefix));
        EXPECT_EQ(c.Code_Suffix(), QString::fromUtf8(row.suffix));
        // A code counts as valid as soon as it is not empty. Neither a length nor a set of
        // characters is required.
        EXPECT_EQ(c.IsValid(), !c.Code().isEmpty());
    }
}

TEST(CouponCode, StorageFilenameRefusesUnsafeNames)
{
    // An empty file means that the name is refused, as happens for separators, colons, control
    // characters, a leading dot and a double dot. "school000042" is first upper-cased and then cut
    // to SCHOOL. The two hex escapes end their literals early, because the letters CDE behind them
    // would otherwise be read as more hex digits.
    const struct {
        const char* code;   // set through the normalising setter
        const char* file;
    } rows[] = {
        {"school000042", "SCHOOL.xml"},
        {"ABC", "ABC.xml"},
        {"AB-C_D9", "AB-C_D.xml"},
        {"", ""},
        {"AB/CDEF", ""},
        {"AB\\CDEF", ""},
        {"..ABCD", ""},
        {"A..BCD", ""},
        {".HIDDEN", ""},
        {"AB:CDE", ""},
        {"AB\x01" "CDE", ""},
        {"AB\x7f" "CDE", ""},
        {"ABCDEF/../X", "ABCDEF.xml"},   // only the prefix names the file
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        TDO_CouponCode c;
        c.SetCode(QString::fromUtf8(row.code));
        EXPECT_EQ(c.RecommendedStorageFilename(), QString::fromUtf8(row.file));
    }
    // A code read from a document is stored as it stands, so unsafe text can arrive that way.
    TDO_CouponCode read;
    // Loading keeps "../etc" unchanged, so the check for a usable name has to sit in
    // RecommendedStorageFilename and not in the setter.
    ASSERT_TRUE(read.LoadFrom_String(Doc(QStringLiteral("<coupon_code code=\"../etc\"/>")), QString()));
    EXPECT_EQ(read.Code(), QStringLiteral("../etc"));
    EXPECT_EQ(read.RecommendedStorageFilename(), QString());
}

TEST(CouponCode, GenerateDrawsSixDigitsFromTheSecureSource)
{
    // The blanks in " a b " vanish from the prefix, and the number keeps its leading zeros, so
    // exactly six digits follow AB.
    const QRegularExpression shape(QStringLiteral("^AB([0-9]{6})$"));
    // Two hundred draws form 19900 pairs. With 999998 possible values that makes about 0.02
    // expected repeats, so the limit of 190 used below leaves ample room for chance.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        std::unique_ptr<TDO_CouponCode> c = TDO_CouponCode::Generate(QStringLiteral(" a b "));
        ASSERT_TRUE(c);
        const auto m = shape.match(c->Code());
        // Stops here when the shape is wrong, since the captured digits are read next.
        ASSERT_TRUE(m.hasMatch()) << c->Code().toStdString();
        const int n = m.captured(1).toInt();
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 999998);
        seen.insert(c->Code());
    }
    EXPECT_GT(seen.size(), 190);   // a million values: repeats in 200 draws are rare
}

TEST(CouponCode, GenerateCoversOneToNineHundredNinetyNineThousandNineHundredNinetyEight)
{
    // The lowest and the highest draw of the secure source, and the bound asked for.
    quint32 bound = 0;
    // The hook keeps a reference to the local bound, so it must be replaced before this test
    // returns. A draw of 0 gives 000001: the number is the draw plus one, padded to six digits.
    Zolt::SetRandomForTests([&](quint32 b) { bound = b; return 0u; });
    EXPECT_EQ(TDO_CouponCode::Generate(QStringLiteral("x"))->Code(), QStringLiteral("X000001"));
    // Draws below 999998 run from 0 to 999997, which gives the numbers 1 to 999998. Neither 000000
    // nor 999999 can appear.
    EXPECT_EQ(bound, 999998u);
    // The highest draw, 999997, gives 999998. The prefix is empty here, so the code consists of
    // the digits alone.
    Zolt::SetRandomForTests([](quint32 b) { return b - 1; });
    EXPECT_EQ(TDO_CouponCode::Generate(QString())->Code(), QStringLiteral("999998"));

    // Transaction tokens come from the same source, with the GUID version and variant set.
    Zolt::SetRandomForTests([](quint32) { return 0xFFu; });
    // With all bits set the forced ones become visible: the version digit is 4, and the variant
    // digit falls from F to B because its top bits must be 10.
    EXPECT_EQ(TDO_Coupon_Transaction::NewBracedGuid(), QStringLiteral("{FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF}"));
    Zolt::SetRandomForTests([](quint32) { return 0u; });
    // With all bits clear the same positions show 4 and 8, so these bits are set as well as
    // cleared.
    EXPECT_EQ(TDO_Coupon_Transaction::NewBracedGuid(), QStringLiteral("{00000000-0000-4000-8000-000000000000}"));
    // This test has no fixture to clean up after it. Without this call the constant source would
    // stay in force for later tests and give them identical tokens.
    Zolt::SetRandomForTests({});
}

TEST_F(CouponRecords, CouponCodeGoldenRoundTripAndRawRead)
{
    TDO_CouponCode c;
    c.SetCode(QStringLiteral(" ab 12 cd "));
    // The setter has already normalised the code, so the document carries the bare form.
    const QString doc = c.SaveTo_String(QString());
    EXPECT_EQ(doc, Doc(QStringLiteral("<coupon_code code=\"AB12CD\"/>")));

    TDO_CouponCode back;
    ASSERT_TRUE(back.LoadFrom_String(doc, QString()));
    EXPECT_EQ(back.Code(), QStringLiteral("AB12CD"));

    // Reading stores the text unchanged, without the normal form.
    ASSERT_TRUE(back.LoadFrom_String(Doc(QStringLiteral("<coupon_code code=\" ab 12 cd \"/>")), QString()));
    EXPECT_EQ(back.Code(), QStringLiteral(" ab 12 cd "));
    // An absent attribute reads as the default.
    ASSERT_TRUE(back.LoadFrom_String(Doc(QStringLiteral("<coupon_code/>")), QString()));
    // The record still held a code from the read before, so an empty result shows that loading
    // does not keep old values.
    EXPECT_EQ(back.Code(), QString());
}

// ---------------------------------------------------------------------------------------
// Redeemer

TEST_F(CouponRecords, RedeemerGoldenAndRoundTrip)
{
    TDO_Coupon_Redeemer r;
    FillRedeemer(r);
    EXPECT_EQ(r.InstitutionName(), QStringLiteral("O'Brien & \"Sons\" <Inst>"));
    EXPECT_EQ(r.State(), QStringLiteral("NY"));
    EXPECT_EQ(r.Zip(), QStringLiteral("81009"));
    EXPECT_EQ(r.Country(), QStringLiteral("United States"));

    const QString doc = r.SaveTo_String(QString());
    // The exact text fixes the attribute order and the escaping. The round trip below then shows
    // that the escapes are resolved again when read.
    EXPECT_EQ(doc, Doc(kRedeemerGolden));

    TDO_Coupon_Redeemer back;
    ASSERT_TRUE(back.LoadFrom_String(doc, QString()));
    EXPECT_EQ(back.InstitutionName(), r.InstitutionName());
    EXPECT_EQ(back.InstitutionKind(), TDO_Coupon_Redeemer::ikLawSchool);
    // Saving the loaded record again compares the fields not checked singly, such as the state and
    // the zip.
    EXPECT_EQ(back.SaveTo_String(QString()), doc);
}

TEST_F(CouponRecords, RedeemerReadsMissingAndUnknownValuesAsDefaults)
{
    TDO_Coupon_Redeemer r;
    // Filled beforehand so that an attribute missing from the document cannot pass by leaving its
    // old value in place.
    FillRedeemer(r);
    ASSERT_TRUE(r.LoadFrom_String(
        Doc(QStringLiteral("<coupon_redeemer institution_name=\" Spaced \" institution_kind=\"Martian\"/>")),
        QString()));
    EXPECT_EQ(r.InstitutionName(), QStringLiteral(" Spaced "));   // attributes read unchanged
    // An unknown kind does not make the load fail. It reads as ikInvalid, which then makes the
    // record invalid.
    EXPECT_EQ(r.InstitutionKind(), TDO_Coupon_Redeemer::ikInvalid);
    EXPECT_EQ(r.State(), QString());
    EXPECT_EQ(r.Zip(), QString());
    EXPECT_EQ(r.Country(), QString());
}

TEST_F(CouponRecords, RedeemerTestSampleAndValidity)
{
    std::unique_ptr<TDO_Coupon_Redeemer> sample = TDO_Coupon_Redeemer::CreateTest();
    EXPECT_EQ(sample->SaveTo_String(QString()), Doc(kTestRedeemerXml));
    EXPECT_TRUE(sample->IsValid());
    EXPECT_EQ(sample->InvalidReason(), QString());

    // The checks go in the order name, state, zip, country, and the first failure supplies the
    // message. The kind is needed for validity too, but the second data row shows that its absence
    // leaves the reason empty. An empty reason therefore does not prove that a record is valid,
    // and callers have to ask IsValid.
    const struct {
        const char* name;
        const char* state;
        const char* zip;
        const char* country;
        bool kind;
        bool valid;
        const char* reason;
    } rows[] = {
        {"U", "NY", "1", "US", true, true, ""},
        {"U", "NY", "1", "US", false, false, ""},   // a missing kind alone gives no message
        {"", "NY", "", "US", true, false, "Institution name is required"},
        {"U", "", "", "", true, false, "State (provence) is required"},
        {"U", "NY", "", "", true, false, "Zip (postal code) is required"},
        {"U", "NY", "1", "", true, false, "Country is required"},
        {"", "", "", "", false, false, "Institution name is required"},
        {"   ", "NY", "1", "US", true, false, "Institution name is required"},   // blanks trim away
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "|" + row.state + "|" + row.zip + "|" + row.country);
        TDO_Coupon_Redeemer r;
        r.SetInstitutionName(QString::fromUtf8(row.name));
        r.SetState(QString::fromUtf8(row.state));
        r.SetZip(QString::fromUtf8(row.zip));
        r.SetCountry(QString::fromUtf8(row.country));
        // ikGovernment stands for any proper kind here. The rows care just whether a kind is set.
        r.SetInstitutionKind(row.kind ? TDO_Coupon_Redeemer::ikGovernment : TDO_Coupon_Redeemer::ikInvalid);
        EXPECT_EQ(r.IsValid(), row.valid);
        EXPECT_EQ(r.InvalidReason(), QString::fromUtf8(row.reason));
    }
}

TEST_F(CouponRecords, RedeemerCopiesKeepNameAndLeaveTheHandlerBehind)
{
    TDO_Coupon_Redeemer src;
    FillRedeemer(src);
    int calls = 0;
    TDOX_Base* sender = nullptr;
    // Counts the calls and remembers the sender, so the test can tell a silent copy from one that
    // still reports to the handler of its source.
    src.SetOnChanged([&](TDOX_Base* s) { ++calls; sender = s; });

    // The copy takes the field values but starts without a handler, so a change in it is not
    // reported to whoever watches the source.
    TDO_Coupon_Redeemer copy(src);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("coupon_redeemer"));
    EXPECT_EQ(copy.SaveTo_String(QString()), src.SaveTo_String(QString()));
    EXPECT_FALSE(copy.OnChanged());
    copy.Trigger_OnChanged();   // no handler: nothing happens
    EXPECT_EQ(calls, 0);

    TDO_Coupon_Redeemer dup;
    dup.Duplicate(&src);
    EXPECT_EQ(dup.NodeName(), QStringLiteral("coupon_redeemer"));
    EXPECT_EQ(dup.InstitutionName(), src.InstitutionName());
    EXPECT_FALSE(dup.OnChanged());

    // A record of another class resets the fields and keeps the redeemer's own name.
    TDO_CouponCode code;
    code.SetCode(QStringLiteral("X"));
    // Duplicate accepts any record type. One that does not fit leaves an empty redeemer behind,
    // not a partly filled one.
    dup.Duplicate(&code);
    EXPECT_EQ(dup.NodeName(), QStringLiteral("coupon_redeemer"));
    EXPECT_EQ(dup.SaveTo_String(QString()), Doc(kEmptyRedeemerXml));

    // No setter, reset or load fires the handler; an explicit trigger does, once.
    src.SetState(QStringLiteral("CA"));
    // Changing, resetting and loading stay silent, so code that wants its listeners told must call
    // Trigger_OnChanged itself, once for a whole group of changes.
    src.Initialize();
    ASSERT_TRUE(src.LoadFrom_String(Doc(kTestRedeemerXml), QString()));
    EXPECT_EQ(calls, 0);
    src.Trigger_OnChanged();
    EXPECT_EQ(calls, 1);
    // The handler receives the record itself, so one handler can serve several records.
    EXPECT_EQ(sender, &src);
}

// ---------------------------------------------------------------------------------------
// Transaction

TEST_F(CouponRecords, TransactionGoldenAndRoundTrip)
{
    TDO_Coupon_Transaction t;
    FillTransaction(t);
    EXPECT_EQ(t.Token(), QStringLiteral("{0A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D}"));
    EXPECT_EQ(t.RedeemedNotes(), QStringLiteral("first use"));
    EXPECT_EQ(t.EventCode(), QStringLiteral("123-456-789"));
    EXPECT_EQ(t.ExamineeID(), QStringLiteral("S-17"));

    const QString doc = t.SaveTo_String(QString());
    EXPECT_EQ(doc, Doc(kTransactionGolden));

    // The clock is moved before reading. If loading kept its own stamp instead of the stored one,
    // the created time would now lie in 2031.
    ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2031, 1, 1, 0, 0, 0); });
    TDO_Coupon_Transaction back;
    ASSERT_TRUE(back.LoadFrom_String(doc, QString()));
    EXPECT_EQ(back.CreatedUTC(), PinnedLocal());
    EXPECT_EQ(back.CouponCode()->Code(), QStringLiteral("AB12CD"));
    EXPECT_EQ(back.Redeemer()->InstitutionKind(), TDO_Coupon_Redeemer::ikTertiary);
    EXPECT_EQ(back.RedeemedFor(), pidCreateEvent);
    // Covers the fields not compared singly above, among them the token, the notes and the
    // examinee.
    EXPECT_EQ(back.SaveTo_String(QString()), doc);
}

TEST_F(CouponRecords, TransactionStampsTheLocalClock)
{
    // The stamp is taken during construction, without a call to SetCreatedUTC.
    TDO_Coupon_Transaction fresh;
    EXPECT_EQ(fresh.CreatedUTC(), PinnedLocal());
    // An unset product is written as the word "None", whereas the other unset texts are empty. The
    // nested code and redeemer are written even when empty, and empty notes become a self-closing
    // element.
    EXPECT_EQ(fresh.SaveTo_String(QString()),
              Doc(QStringLiteral("<coupon_transaction created_utc=\"") + kPinnedLocalText
                  + QStringLiteral("\" transaction_id=\"\" redeemed_for=\"None\" event_code=\"\" examinee_id=\"\">"
                                   "<coupon_code code=\"\"/>")
                  + kEmptyRedeemerXml + QStringLiteral("<redeemed_notes/></coupon_transaction>")));

    // A document without "created_utc" carries the local time of reading.
    ASSERT_TRUE(fresh.LoadFrom_String(
        Doc(QStringLiteral("<coupon_transaction transaction_id=\"T-1\" redeemed_for=\"upload file\"/>")), QString()));
    EXPECT_EQ(fresh.CreatedUTC(), PinnedLocal());
    EXPECT_EQ(fresh.Token(), QStringLiteral("T-1"));
    EXPECT_EQ(fresh.RedeemedFor(), pidUploadFile);
    EXPECT_EQ(fresh.CouponCode()->Code(), QString());
    EXPECT_EQ(fresh.Redeemer()->InstitutionName(), QString());
    EXPECT_EQ(fresh.RedeemedNotes(), QString());
    EXPECT_EQ(fresh.EventCode(), QString());
    EXPECT_FALSE(fresh.IsValid());   // a token without a coupon code
}

TEST_F(CouponRecords, TransactionReadResetsMembersLeftFromBefore)
{
    TDO_Coupon_Transaction t;
    // Fills the nested records as well, so the test notices if loading resets the transaction's
    // own fields but leaves a code or a redeemer from before.
    FillTransaction(t);
    ASSERT_TRUE(t.LoadFrom_String(Doc(QStringLiteral("<coupon_transaction transaction_id=\"T-2\"/>")), QString()));
    EXPECT_EQ(t.CouponCode()->Code(), QString());
    EXPECT_EQ(t.Redeemer()->InstitutionName(), QString());
    EXPECT_EQ(t.RedeemedFor(), pidNone);
    EXPECT_EQ(t.ExamineeID(), QString());
}

TEST_F(CouponRecords, TransactionValueConstructorValidityAndExpiry)
{
    // This constructor does the whole setup: it normalises the code, stores the product, stamps
    // the local time and creates a token, so the result is valid at once.
    TDO_Coupon_Transaction t(QStringLiteral(" sch ool 42 "), pidUploadFile);
    EXPECT_EQ(t.CouponCode()->Code(), QStringLiteral("SCHOOL42"));
    EXPECT_EQ(t.RedeemedFor(), pidUploadFile);
    EXPECT_EQ(t.CreatedUTC(), PinnedLocal());
    // Braced upper-case form with 4 as the version digit and 8, 9, A or B as the variant digit.
    const QRegularExpression guid(QStringLiteral(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(t.Token()).hasMatch()) << t.Token().toStdString();
    // 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(t.Token().size(), 38);
    EXPECT_TRUE(t.IsValid());
    EXPECT_NE(TDO_Coupon_Transaction(QStringLiteral("X"), pidAny).Token(), t.Token());

    // Validity needs both a token and a coupon code. A token of blanks is trimmed to nothing by
    // its setter and so counts as missing.
    TDO_Coupon_Transaction noCode;
    noCode.SetToken(QStringLiteral("T"));
    EXPECT_FALSE(noCode.IsValid());
    noCode.CouponCode()->SetCode(QStringLiteral("C"));
    EXPECT_TRUE(noCode.IsValid());
    noCode.SetToken(QStringLiteral("   "));
    EXPECT_FALSE(noCode.IsValid());

    // A TDateTime counts in days, and a day has 1440 minutes.
    const TDateTime minute = 1.0 / 1440.0;
    // The age must exceed the window. At 2 minutes with a window of 2 the transaction is still
    // good, and with a window of 0 it expires as soon as any time has passed.
    const struct {
        double ageMinutes;
        int window;
        bool expired;
    } rows[] = {{1, 2, false}, {3, 2, true}, {2, 2, false}, {0, 0, false}, {0.5, 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ageMinutes);
        TDO_Coupon_Transaction aged;
        // The age is set back from the local time, because expiry compares stamps with the local
        // clock. Against the UTC clock the first row would look 301 minutes old instead of 1, and
        // would count as expired.
        aged.SetCreatedUTC(PinnedLocal() - row.ageMinutes * minute);
        EXPECT_EQ(aged.IsExpired(row.window), row.expired);
    }
}

TEST_F(CouponRecords, TransactionCopies)
{
    TDO_Coupon_Transaction src;
    FillTransaction(src);
    TDO_Coupon_Transaction copy(src);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("coupon_transaction"));
    EXPECT_EQ(copy.SaveTo_String(QString()), Doc(kTransactionGolden));
    // If the two shared one code record, a change through the copy would alter the source, and
    // both would claim to own it.
    EXPECT_NE(copy.CouponCode(), src.CouponCode());   // own members, not shared ones
    EXPECT_EQ(copy.CouponCode()->NodeName(), QStringLiteral("coupon_code"));
    EXPECT_EQ(copy.Redeemer()->NodeName(), QStringLiteral("coupon_redeemer"));

    TDO_Coupon_Transaction dup;
    dup.Duplicate(&src);
    EXPECT_EQ(dup.SaveTo_String(QString()), Doc(kTransactionGolden));
    // A Duplicate that reset its own fields before copying would lose the content here, because
    // source and target are the same object.
    dup.Duplicate(&dup);   // itself: nothing changes
    EXPECT_EQ(dup.SaveTo_String(QString()), Doc(kTransactionGolden));

    TDO_Coupon_Redeemer other;
    // A redeemer is no transaction, so the fields and the nested records are reset. The node name
    // stays, and the record can still be saved under its own element.
    dup.Duplicate(&other);
    EXPECT_EQ(dup.NodeName(), QStringLiteral("coupon_transaction"));
    EXPECT_EQ(dup.Token(), QString());
    EXPECT_EQ(dup.CouponCode()->Code(), QString());
}

// ---------------------------------------------------------------------------------------
// Request

TEST_F(CouponRecords, RequestGoldenAndRoundTrip)
{
    // The transaction is left untouched. It is written all the same, with the stamp of its
    // creation, so the expected text depends on the pinned clock.
    TDO_Coupon_Request q;
    q.SetAction(TDO_Coupon_Request::raCreateTransaction);
    q.CouponCode()->SetCode(QStringLiteral("ab12 cd"));
    q.Redeemer()->Duplicate(TDO_Coupon_Redeemer::CreateTest().get());

    const QString doc = q.SaveTo_String(QString());
    // The children follow in a fixed order: code, transaction, redeemer.
    EXPECT_EQ(doc,
              Doc(QStringLiteral("<coupon_request action=\"Create Transaction\"><coupon_code code=\"AB12CD\"/>"
                                 "<coupon_transaction created_utc=\"")
                  + kPinnedLocalText
                  + QStringLiteral("\" transaction_id=\"\" redeemed_for=\"None\" event_code=\"\" examinee_id=\"\">"
                                   "<coupon_code code=\"\"/>")
                  + kEmptyRedeemerXml + QStringLiteral("<redeemed_notes/></coupon_transaction>") + kTestRedeemerXml
                  + QStringLiteral("</coupon_request>")));

    TDO_Coupon_Request back;
    ASSERT_TRUE(back.LoadFrom_String(doc, QString()));
    EXPECT_EQ(back.Action(), TDO_Coupon_Request::raCreateTransaction);
    EXPECT_EQ(back.SaveTo_String(QString()), doc);

    // Enciphered under the exchange start code, as the coupon agent posts it.
    QString error;
    ASSERT_TRUE(TInstallationSettings::EnsureLoaded(error)) << error.toStdString();
    // Sender and receiver must use the same start code, which here comes from the loaded settings.
    const QString startCode = TInstallationSettings::Instance().ExchangeStartCode;
    TMemoryStream wire;
    ASSERT_TRUE(q.SaveTo_Stream(&wire, startCode));
    // Writing leaves the position at the end of the stream, so it has to go back to the start
    // before reading.
    wire.SetPosition(0);
    TDO_Coupon_Request received;
    ASSERT_TRUE(received.LoadFrom_Stream(&wire, startCode));
    // The deciphered request has to give the same plain document as the one that was sent.
    EXPECT_EQ(received.SaveTo_String(QString()), doc);
}

TEST_F(CouponRecords, RequestReadsMissingMembersAsInitialised)
{
    TDO_Coupon_Request q;
    // An old code is put in first, to show that a child missing from the document is reset and not
    // kept.
    q.CouponCode()->SetCode(QStringLiteral("OLD"));
    ASSERT_TRUE(q.LoadFrom_String(Doc(QStringLiteral("<coupon_request action=\"redeem transaction\"/>")), QString()));
    EXPECT_EQ(q.Action(), TDO_Coupon_Request::raRedeemTransaction);
    EXPECT_EQ(q.CouponCode()->Code(), QString());
    EXPECT_EQ(q.Transaction()->Token(), QString());
    // A missing transaction is initialised, not left out, and so carries the local time of the
    // read.
    EXPECT_EQ(q.Transaction()->CreatedUTC(), PinnedLocal());
    EXPECT_EQ(q.Redeemer()->InstitutionName(), QString());
    // For a redeem request this one message covers an absent transaction as well as an incomplete
    // one.
    EXPECT_EQ(q.InvalidReason(), QStringLiteral("Transaction invalid or missing"));
}

TEST_F(CouponRecords, RequestValidityReasons)
{
    using Q = TDO_Coupon_Request;
    // A create request needs a valid redeemer and a code, and the redeemer is looked at first:
    // with both missing, its message wins. A redeem request needs nothing but a valid transaction.
    // A request without an action stays invalid even with all parts filled.
    const struct {
        Q::TAction action;
        bool code;
        bool redeemer;
        bool transaction;
        bool valid;
        const char* reason;
    } rows[] = {
        {Q::raCreateTransaction, true, true, false, true, ""},
        {Q::raCreateTransaction, false, true, false, false, "Coupon code invalid"},
        {Q::raCreateTransaction, true, false, false, false, "Institution name is required"},
        {Q::raCreateTransaction, false, false, false, false, "Institution name is required"},
        {Q::raCreateTransaction, true, true, true, true, ""},
        {Q::raRedeemTransaction, false, false, true, true, ""},
        {Q::raRedeemTransaction, true, true, false, false, "Transaction invalid or missing"},
        {Q::raNone, true, true, true, false, "Request is invalid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.reason) + " / action " + std::to_string(int(row.action)));
        Q q;
        q.SetAction(row.action);
        if (row.code)
            q.CouponCode()->SetCode(QStringLiteral("C0DE"));
        if (row.redeemer)
            q.Redeemer()->Duplicate(TDO_Coupon_Redeemer::CreateTest().get());
        if (row.transaction) {
            // The transaction needs a token and a code of its own. The code of the request is a
            // separate record and does not count for it.
            q.Transaction()->SetToken(QStringLiteral("T"));
            q.Transaction()->CouponCode()->SetCode(QStringLiteral("C0DE"));
        }
        EXPECT_EQ(q.IsValid(), row.valid);
        EXPECT_EQ(q.InvalidReason(), QString::fromUtf8(row.reason));
    }
}

TEST_F(CouponRecords, RequestCopies)
{
    TDO_Coupon_Request src;
    src.SetAction(TDO_Coupon_Request::raCreateTransaction);
    src.CouponCode()->SetCode(QStringLiteral("AB12CD"));
    // Fills the nested records in place. The request keeps owning them, so they are passed by
    // reference and not replaced.
    FillTransaction(*src.Transaction());
    FillRedeemer(*src.Redeemer());

    TDO_Coupon_Request copy(src);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("coupon_request"));
    EXPECT_EQ(copy.SaveTo_String(QString()), src.SaveTo_String(QString()));
    // Different addresses show that the copy has a transaction of its own, two levels below which
    // the code and redeemer are copied as well, as the equal text above proves.
    EXPECT_NE(copy.Transaction(), src.Transaction());

    TDO_Coupon_Request dup;
    dup.Duplicate(&src);
    EXPECT_EQ(dup.SaveTo_String(QString()), src.SaveTo_String(QString()));
    // The source passed here is a part of another request. Its class decides, so nothing is taken
    // over from it, although a request contains a transaction.
    dup.Duplicate(src.Transaction());   // another class: reset, own name kept
    EXPECT_EQ(dup.NodeName(), QStringLiteral("coupon_request"));
    EXPECT_EQ(dup.Action(), TDO_Coupon_Request::raNone);
    EXPECT_EQ(dup.Transaction()->Token(), QString());
}

// ---------------------------------------------------------------------------------------
// Entry and list (coupon server)

const QString kEntryGolden = QStringLiteral(
    "<coupon_entry uses_remaining=\"3\" expiration_utc=\"2021/12/31 - 11:59:00 PM\" product_id=\"Upload File\">"
    "<coupon_code code=\"SCHOOL000042\"/></coupon_entry>");

// Makes an entry for the create-event product. The default expiry of 0 means that it does not
// expire, so tests about uses or order need not care about time.
std::unique_ptr<TDO_Coupon_Entry> MakeEntry(const QString& code, qint32 uses, TDateTime expires = 0)
{
    auto e = std::make_unique<TDO_Coupon_Entry>();
    e->CouponCode()->SetCode(code);
    e->SetUsesRemaining(uses);
    e->SetExpirationUTC(expires);
    e->SetProductID(pidCreateEvent);
    return e;
}

// Makes a transaction from the three values that matter for sorting, lookup and expiry. The
// created time is required, because a default stamp would be the same in each one.
std::unique_ptr<TDO_Coupon_Transaction> MakeTransaction(const QString& token, const QString& code, TDateTime created)
{
    auto t = std::make_unique<TDO_Coupon_Transaction>();
    t->SetToken(token);
    t->CouponCode()->SetCode(code);
    t->SetCreatedUTC(created);
    return t;
}

TEST_F(CouponRecords, EntryGoldenRoundTripAndDefaults)
{
    TDO_Coupon_Entry e;
    e.CouponCode()->SetCode(QStringLiteral("school000042"));
    e.SetUsesRemaining(3);
    // An entry's expiry is set directly and written in the same twelve-hour form as the created
    // stamps.
    e.SetExpirationUTC(ZoltTime::EncodeDateTime(2021, 12, 31, 23, 59, 0));
    e.SetProductID(pidUploadFile);
    const QString doc = e.SaveTo_String(QString());
    EXPECT_EQ(doc, Doc(kEntryGolden));

    TDO_Coupon_Entry back;
    ASSERT_TRUE(back.LoadFrom_String(doc, QString()));
    EXPECT_EQ(back.UsesRemaining(), 3);
    EXPECT_EQ(back.ProductID(), pidUploadFile);
    EXPECT_EQ(back.SaveTo_String(QString()), doc);

    TDO_Coupon_Entry copy(e);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("coupon_entry"));
    EXPECT_EQ(copy.SaveTo_String(QString()), doc);

    // A number that cannot be read does not make the load fail. It becomes 0, which leaves the
    // entry without uses.
    ASSERT_TRUE(back.LoadFrom_String(Doc(QStringLiteral("<coupon_entry uses_remaining=\"x1\"/>")), QString()));
    EXPECT_EQ(back.UsesRemaining(), 0);
    // A missing expiry reads as 0, which means unlimited in time rather than long past.
    EXPECT_EQ(back.ExpirationUTC(), 0.0);
    EXPECT_EQ(back.ProductID(), pidNone);
    EXPECT_EQ(back.CouponCode()->Code(), QString());
}

TEST_F(CouponRecords, EntryExpiry)
{
    TDO_Coupon_Entry e;
    EXPECT_FALSE(e.IsExpired());                   // 0: never expires
    // Negative times are stored as 0, so they turn into "no expiry" and not into a date in the
    // past.
    e.SetExpirationUTC(-1);
    EXPECT_EQ(e.ExpirationUTC(), 0.0);
    EXPECT_FALSE(e.IsExpired());
    // One second is 1/86400 of a day. Testing a second on either side of the pinned local time
    // also shows that the local clock is used: against UTC, five hours ahead, the later value
    // would be expired too.
    e.SetExpirationUTC(PinnedLocal() - 1.0 / 86400.0);
    EXPECT_TRUE(e.IsExpired());
    e.SetExpirationUTC(PinnedLocal() + 1.0 / 86400.0);
    EXPECT_FALSE(e.IsExpired());
}

TEST_F(CouponRecords, ListGoldenAndEmptyContainers)
{
    TDO_Coupon_List empty;
    // The three containers are written even when they are empty.
    EXPECT_EQ(empty.SaveTo_String(QString()),
              Doc(QStringLiteral("<coupon_list><coupons/><pending_transactions/><completed_transactions/>"
                                 "</coupon_list>")));

    TDO_Coupon_List list;
    // A null entry is refused with -1 and the list stays as it was. Otherwise the result is the
    // index of the new entry, counted separately in each container.
    EXPECT_EQ(list.Coupon_AddEntry(nullptr), -1);
    auto entry = std::make_unique<TDO_Coupon_Entry>();
    // The temporary from MakeEntry is read before it is destroyed at the end of the statement. The
    // product is then replaced, since MakeEntry sets the one for events.
    entry->Duplicate(MakeEntry(QStringLiteral("SCHOOL000042"), 3, ZoltTime::EncodeDateTime(2021, 12, 31, 23, 59, 0)).get());
    entry->SetProductID(pidUploadFile);
    EXPECT_EQ(list.Coupon_AddEntry(std::move(entry)), 0);
    auto pending = std::make_unique<TDO_Coupon_Transaction>();
    FillTransaction(*pending);
    // The list takes over ownership, and pending is null after this call.
    EXPECT_EQ(list.PendingTransaction_AddEntry(std::move(pending)), 0);
    EXPECT_EQ(list.CompletedTransaction_AddEntry(MakeTransaction(QStringLiteral("T9"), QStringLiteral("C"), PinnedLocal())), 0);

    const QString doc = list.SaveTo_String(QString());
    EXPECT_EQ(doc,
              Doc(QStringLiteral("<coupon_list><coupons>") + kEntryGolden
                  + QStringLiteral("</coupons><pending_transactions>") + kTransactionGolden
                  + QStringLiteral("</pending_transactions><completed_transactions>"
                                   "<coupon_transaction created_utc=\"")
                  + kPinnedLocalText
                  + QStringLiteral("\" transaction_id=\"T9\" redeemed_for=\"None\" event_code=\"\" examinee_id=\"\">"
                                   "<coupon_code code=\"C\"/>")
                  + kEmptyRedeemerXml
                  + QStringLiteral("<redeemed_notes/></coupon_transaction></completed_transactions></coupon_list>")));

    TDO_Coupon_List back;
    ASSERT_TRUE(back.LoadFrom_String(doc, QString()));
    // Loading sorts the containers. With one element in each, the order cannot change and the text
    // must be identical.
    EXPECT_EQ(back.SaveTo_String(QString()), doc);
}

TEST_F(CouponRecords, ListReadSortsAndToleratesMissingContainers)
{
    // The entries are out of order, one element is unknown, two codes differ just in case, and the
    // container for pending transactions is missing.
    const QString doc = Doc(QStringLiteral(
        "<coupon_list><coupons>"
        "<coupon_entry uses_remaining=\"5\"><coupon_code code=\"bbb\"/></coupon_entry>"
        "<ignored/>"
        "<coupon_entry uses_remaining=\"2\"><coupon_code code=\"AAA\"/></coupon_entry>"
        "<coupon_entry uses_remaining=\"1\"><coupon_code code=\"BBB\"/></coupon_entry>"
        "</coupons>"
        "<completed_transactions>"
        "<coupon_transaction transaction_id=\"t2\"><coupon_code code=\"X\"/></coupon_transaction>"
        "<coupon_transaction transaction_id=\"T1\"><coupon_code code=\"Y\"/></coupon_transaction>"
        "</completed_transactions></coupon_list>"));
    TDO_Coupon_List list;
    // The document says nothing about pending transactions, so this old one must disappear when
    // the list is loaded.
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("OLD"), QStringLiteral("C"), PinnedLocal()));
    ASSERT_TRUE(list.LoadFrom_String(doc, QString()));

    // Stops before the index accesses below if the unknown element was counted as an entry or a
    // real one was dropped.
    ASSERT_EQ(list.Coupons().size(), 3u);
    EXPECT_EQ(list.Coupons()[0]->CouponCode()->Code(), QStringLiteral("AAA"));
    EXPECT_EQ(list.Coupons()[1]->CouponCode()->Code(), QStringLiteral("BBB"));   // same code: fewer uses first
    // The code kept its lower case, since reading does not normalise. That is why comparing and
    // searching have to ignore case themselves.
    EXPECT_EQ(list.Coupons()[2]->CouponCode()->Code(), QStringLiteral("bbb"));
    EXPECT_TRUE(list.PendingTransactions().empty());
    ASSERT_EQ(list.CompletedTransactions().size(), 2u);
    EXPECT_EQ(list.CompletedTransactions()[0]->Token(), QStringLiteral("T1"));

    // The searches by index give -1 when nothing matches, and the searches for an entry give null.
    EXPECT_EQ(list.PendingTransaction_FindIndex_ByID(QStringLiteral("OLD")), -1);
    EXPECT_EQ(list.PendingTransaction_FindEntry_ByID(QStringLiteral("t1")), nullptr);
    EXPECT_EQ(list.CompletedTransaction_FindIndex_ByID(QStringLiteral("t1")), 0);
    // The returned pointer is the list's own object, not a copy. The list keeps ownership, so the
    // pointer must not be deleted.
    EXPECT_EQ(list.CompletedTransaction_FindEntry_ByID(QStringLiteral("T2")), list.CompletedTransactions()[1].get());
    EXPECT_EQ(list.Coupon_FindIndex_ByCode(QStringLiteral("aaa")), 0);
    // Two entries match this code. The first one in sorted order is returned, which is the one
    // with fewer uses left.
    EXPECT_EQ(list.Coupon_FindEntry_ByCode(QStringLiteral("bBb")), list.Coupons()[1].get());
    // The whole code has to match, so the beginning of AAA is not enough.
    EXPECT_EQ(list.Coupon_FindIndex_ByCode(QStringLiteral("AA")), -1);
    EXPECT_EQ(list.Coupon_FindEntry_ByCode(QStringLiteral("CCC")), nullptr);
}

TEST_F(CouponRecords, ListSortKeys)
{
    TDO_Coupon_List list;
    // The two B entries have equal uses, so the expiry decides between them. The A entry has the
    // most uses and the latest expiry but still comes first, because the code is compared before
    // both.
    list.Coupon_AddEntry(MakeEntry(QStringLiteral("B"), 1, 5.0));
    list.Coupon_AddEntry(MakeEntry(QStringLiteral("B"), 1, 2.0));
    list.Coupon_AddEntry(MakeEntry(QStringLiteral("A"), 9, 9.0));
    list.Coupons_Sort();
    EXPECT_EQ(list.Coupons()[0]->CouponCode()->Code(), QStringLiteral("A"));
    EXPECT_EQ(list.Coupons()[1]->ExpirationUTC(), 2.0);
    EXPECT_EQ(list.Coupons()[2]->ExpirationUTC(), 5.0);

    // Transactions go by token, then coupon code, then created time. S leads in spite of its late
    // time. Among the T ones, Y at 1.0 and Y at 4.0 come before Z at 3.0.
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T"), QStringLiteral("Z"), 3.0));
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T"), QStringLiteral("Y"), 4.0));
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T"), QStringLiteral("Y"), 1.0));
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("S"), QStringLiteral("Z"), 9.0));
    list.PendingTransactions_Sort();
    const auto& p = list.PendingTransactions();
    EXPECT_EQ(p[0]->Token(), QStringLiteral("S"));
    EXPECT_EQ(p[1]->CreatedUTC(), 1.0);
    EXPECT_EQ(p[2]->CreatedUTC(), 4.0);
    EXPECT_EQ(p[3]->CouponCode()->Code(), QStringLiteral("Z"));
}

TEST_F(CouponRecords, ListExpiresPendingTransactionsAndGivesUsesBack)
{
    const TDateTime minute = 1.0 / 1440.0;
    TDO_Coupon_List list;
    // The coupon starts with no uses left, so the number found afterwards is exactly what expiry
    // gave back.
    list.Coupon_AddEntry(MakeEntry(QStringLiteral("AAA111"), 0));
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T1"), QStringLiteral("aaa111"), PinnedLocal() - 3 * minute));
    // No entry has this code. The transaction must still be removed and counted, with nothing to
    // credit.
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T2"), QStringLiteral("NOENTRY"), PinnedLocal() - 5 * minute));
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T3"), QStringLiteral("AAA111"), PinnedLocal() - 1 * minute));
    list.PendingTransaction_AddEntry(MakeTransaction(QStringLiteral("T4"), QStringLiteral("AAA111"), PinnedLocal() - 10 * minute));

    // The ages are 3, 5, 1 and 10 minutes. The one of a single minute stays, and the other three
    // go.
    EXPECT_EQ(list.ExpirePendingTransactions(), 3);
    ASSERT_EQ(list.PendingTransactions().size(), 1u);
    EXPECT_EQ(list.PendingTransactions()[0]->Token(), QStringLiteral("T3"));
    // T1 and T4 return one use each, from 0 to 2. T3 is still pending and keeps the use it
    // reserved.
    EXPECT_EQ(list.Coupons()[0]->UsesRemaining(), 2);
    // A second call finds nothing more to expire, so repeated calls do not credit a use twice.
    EXPECT_EQ(list.ExpirePendingTransactions(), 0);
}

TEST_F(CouponRecords, ListDuplicateIsDeep)
{
    TDO_Coupon_List src;
    src.Coupon_AddEntry(MakeEntry(QStringLiteral("A"), 1));
    src.Coupon_AddEntry(MakeEntry(QStringLiteral("B"), 2));
    // Three transactions are used, so that a copy which changed the order or skipped an element
    // would be noticed.
    for (const char* token : {"T1", "T2", "T3"})
        src.PendingTransaction_AddEntry(MakeTransaction(QString::fromUtf8(token), QStringLiteral("A"), PinnedLocal()));

    TDO_Coupon_List copy(src);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("coupon_list"));
    // The sizes are asserted first, because the loop and the comparison below use fixed indexes.
    ASSERT_EQ(copy.Coupons().size(), 2u);
    ASSERT_EQ(copy.PendingTransactions().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The addresses differ while the tokens agree position by position, which means separate
        // objects in the same order.
        EXPECT_NE(copy.PendingTransactions()[i].get(), src.PendingTransactions()[i].get());
        EXPECT_EQ(copy.PendingTransactions()[i]->Token(), src.PendingTransactions()[i]->Token());
    }
    EXPECT_NE(copy.Coupons()[0].get(), src.Coupons()[0].get());
    EXPECT_EQ(copy.SaveTo_String(QString()), src.SaveTo_String(QString()));

    // Duplicate replaces what the list held before.
    TDO_Coupon_List dup;
    dup.Coupon_AddEntry(MakeEntry(QStringLiteral("OLD"), 1));
    dup.Duplicate(&src);
    EXPECT_EQ(dup.Coupons().size(), 2u);
    // The old coupon must be gone, so Duplicate replaces the contents and does not add to them.
    EXPECT_EQ(dup.Coupon_FindIndex_ByCode(QStringLiteral("OLD")), -1);
    // Clearing the source destroys its entries. The duplicate still has its two, because it owns
    // copies.
    src.ClearCoupons();
    EXPECT_EQ(dup.Coupons().size(), 2u);
}

} // namespace
