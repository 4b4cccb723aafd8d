/*
 * Exercises the payment records through their setters, their XML text and their copying, and
 * compares the results with literal values and whole documents. The record tests run in a fixture
 * that pins the clock, so time stamps can be compared exactly; the processor text test needs no
 * clock and stands outside it. PlainDoc supplies both the expected text for writing and hand-made
 * input for reading. FillAddress and ExpectSameAddress give the address tests one complete address
 * and one comparison. The charge tests also copy from a parsed Stripe reply, which brings in the
 * second model header.
 */
#include "model/Payment_Data.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Payment_Stripe_Data.h"

#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kBom = QString(QChar(0xFEFF));
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>");

// A plain record's document: byte-order mark, declaration, root "Configuration".
QString PlainDoc(const QString& record)
{
    // The pieces are joined with nothing between them, so a golden comparison also fails on an
    // added line break or indent.
    return kBom + kDecl + QStringLiteral("<Configuration>") + record + QStringLiteral("</Configuration>");
}

// 2020-03-06 02:04:07 UTC is 2020-03-05 21:04:07 in New York (standard time).
TDateTime PinnedUtc() { return ZoltTime::EncodeDateTime(2020, 3, 6, 2, 4, 7); }
// Kept in step with PinnedUtc by hand. The two differ in the day as well as the hour, so a mix-up
// of UTC and local time shows at once. The tests hold only while ZoltTime takes New York as local
// time.
TDateTime PinnedLocal() { return ZoltTime::EncodeDateTime(2020, 3, 5, 21, 4, 7); }

// The clock override is state shared by the whole test program, so it is set and removed around
// each test rather than once.
class PaymentRecords : public ::testing::Test {
protected:
    // Must run before a charge record is built, because one of its constructors stamps the current
    // time.
    void SetUp() override { ZoltTime::SetClockForTests([] { return PinnedUtc(); }); }
    // The empty function takes the pinned clock away again; without it, later tests would still
    // see March 2020.
    void TearDown() override { ZoltTime::SetClockForTests({}); }
};

// Uses EXPECT rather than ASSERT, so one run reports every differing field. It compares the eight
// texts only, not the element name or the change handler.
void ExpectSameAddress(const TquilPayment_Data_BillingAddress& a, const TquilPayment_Data_BillingAddress& b)
{
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Address1(), b.Address1());
    EXPECT_EQ(a.Address2(), b.Address2());
    EXPECT_EQ(a.City(), b.City());
    EXPECT_EQ(a.State(), b.State());
    EXPECT_EQ(a.Zip(), b.Zip());
    EXPECT_EQ(a.Country(), b.Country());
    EXPECT_EQ(a.EMail(), b.EMail());
}

// Gives all eight fields a distinct, non-empty text, so a field that is lost or swapped in a copy
// or a round trip is noticed.
void FillAddress(TquilPayment_Data_BillingAddress& a)
{
    // The outer spaces exercise trimming, and the inner characters exercise XML escaping.
    a.SetName(QStringLiteral("  Ann & \"Bo\" <O'Neil>  "));
    a.SetAddress1(QStringLiteral("1 Elm St."));
    a.SetAddress2(QStringLiteral("Apt 2"));
    a.SetCity(QStringLiteral("Springfield"));
    a.SetState(QStringLiteral("IL"));
    a.SetZip(QStringLiteral("62701"));
    a.SetCountry(QStringLiteral("USA"));
    a.SetEMail(QStringLiteral("ann@example.com"));
}

// ---------------------------------------------------------------------------------------
// Processor texts

TEST(PaymentProcessor, DisplayTexts)
{
    EXPECT_EQ(TquilPaymentProcessor_ToString(ppNone), QStringLiteral("None"));
    EXPECT_EQ(TquilPaymentProcessor_ToString(ppStripeTest), QStringLiteral("Stripe Test"));
    EXPECT_EQ(TquilPaymentProcessor_ToString(ppStripeLive), QStringLiteral("Stripe LIVE"));
    // A value without a text of its own falls back to "None", so that text alone does not prove
    // the value was ppNone.
    EXPECT_EQ(TquilPaymentProcessor_ToString(static_cast<TquilPaymentProcessor>(9)), QStringLiteral("None"));

    struct Case { const char* text; TquilPaymentProcessor expected; };
    // Letter case is ignored, but spaces count and partial names do not match. Unknown texts and
    // "None" both give ppNone, so a caller cannot tell them apart by the result.
    const Case cases[] = {
        {"Stripe Test", ppStripeTest}, {"stripe test", ppStripeTest}, {"STRIPE TEST", ppStripeTest},
        {"Stripe LIVE", ppStripeLive}, {"stripe live", ppStripeLive}, {"Stripe Live", ppStripeLive},
        {"Stripe LIVE ", ppNone},      {" Stripe LIVE", ppNone},      {"None", ppNone},
        {"", ppNone},                  {"Stripe", ppNone},            {"StripeLive", ppNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TquilPaymentProcessor_FromString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// ---------------------------------------------------------------------------------------
// Billing address

TEST_F(PaymentRecords, BillingAddressGoldenDocument)
{
    TquilPayment_Data_BillingAddress a;
    FillAddress(a);
    // Cleared after filling, to show that an empty field is still written, as a self-closing
    // element, and not left out.
    a.SetAddress2(QString());
    // The two-space argument leaves no trace in the expected text, which has neither line breaks
    // nor indents. In element text &, < and > are escaped while both kinds of quote stay as they
    // are.
    EXPECT_EQ(a.SaveTo_String(QStringLiteral("  ")),
              PlainDoc(QStringLiteral(
                  "<payment_billing_address><name>Ann &amp; \"Bo\" &lt;O'Neil&gt;</name>"
                  "<address1>1 Elm St.</address1><address2/><city>Springfield</city><state>IL</state>"
                  "<zip>62701</zip><country>USA</country><email>ann@example.com</email>"
                  "</payment_billing_address>")));
}

TEST_F(PaymentRecords, BillingAddressRoundTripAndTrimming)
{
    TquilPayment_Data_BillingAddress a;
    FillAddress(a);
    EXPECT_EQ(a.Name(), QStringLiteral("Ann & \"Bo\" <O'Neil>"));   // the setter trims

    TquilPayment_Data_BillingAddress b;
    // ASSERT stops the test here if reading fails, since comparing the fields of an unread record
    // would only add noise.
    ASSERT_TRUE(b.LoadFrom_String(a.SaveTo_String()));
    ExpectSameAddress(a, b);

    // The eight-value constructor stores texts as given; writing and reading trim them.
    TquilPayment_Data_BillingAddress raw(QStringLiteral("  Ann  "), QStringLiteral(" 1 Elm "), QString(),
                                         QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"),
                                         QString(), QStringLiteral(" e@x "));
    EXPECT_EQ(raw.Name(), QStringLiteral("  Ann  "));
    TquilPayment_Data_BillingAddress c;
    ASSERT_TRUE(c.LoadFrom_String(raw.SaveTo_String()));
    EXPECT_EQ(c.Name(), QStringLiteral("Ann"));
    EXPECT_EQ(c.EMail(), QStringLiteral("e@x"));
}

TEST_F(PaymentRecords, BillingAddressMissingElementsReadEmpty)
{
    TquilPayment_Data_BillingAddress a;
    FillAddress(a);   // a filled record: reading must reset it first
    // City is padded, zip is present but empty, and the other elements are absent. An empty
    // element and an absent one both end as empty text.
    ASSERT_TRUE(a.LoadFrom_String(PlainDoc(QStringLiteral(
        "<payment_billing_address><city>  Boston  </city><zip></zip></payment_billing_address>"))));
    EXPECT_EQ(a.City(), QStringLiteral("Boston"));
    // QString treats a null and an empty string as equal, so these checks do not tell which of the
    // two the record holds.
    EXPECT_EQ(a.Name(), QString());
    EXPECT_EQ(a.Zip(), QString());
    EXPECT_EQ(a.EMail(), QString());
    EXPECT_EQ(a.Country(), QString());

    // Only an element of the record's own name is read.
    TquilPayment_Data_BillingAddress b;
    // The element differs from the record's name in letter case only, so the match is
    // case-sensitive and reading returns false.
    EXPECT_FALSE(b.LoadFrom_String(PlainDoc(QStringLiteral("<Payment_Billing_Address/>"))));
}

TEST_F(PaymentRecords, BillingAddressValidityForUS)
{
    // The field selects which setter is called below; an empty text leaves the address complete.
    // The five required fields are cleared with withEMail false, so a false result there cannot
    // come from the e-mail rule.
    struct Case { const char* field; bool withEMail; bool expected; };
    // Clear one field of a complete address and check both modes.
    const Case cases[] = {
        {"", false, true},         {"", true, true},
        {"name", false, false},    {"address1", false, false}, {"city", false, false},
        {"state", false, false},   {"zip", false, false},
        {"address2", true, true},  {"country", true, true},
        {"email", false, true},    {"email", true, false},
    };
    for (const Case& c : cases) {
        // A fresh address for each row keeps one row's cleared field from affecting the next.
        TquilPayment_Data_BillingAddress a;
        FillAddress(a);
        const QString f = QString::fromLatin1(c.field);
        // Blanks instead of an empty text: the setter trims them away, so a name of spaces only
        // must count as missing.
        if (f == "name") a.SetName(QStringLiteral("   "));
        if (f == "address1") a.SetAddress1(QString());
        if (f == "address2") a.SetAddress2(QString());
        if (f == "city") a.SetCity(QString());
        if (f == "state") a.SetState(QString());
        if (f == "zip") a.SetZip(QString());
        if (f == "country") a.SetCountry(QString());
        if (f == "email") a.SetEMail(QString());
        EXPECT_EQ(a.IsValid_forClient_US(c.withEMail), c.expected) << c.field << " " << c.withEMail;
    }
    // The ready-made test address must pass the stricter mode, so it needs an e-mail as well.
    EXPECT_TRUE(TquilPayment_Data_BillingAddress::CreateTest()->IsValid_forClient_US(true));
    EXPECT_EQ(TquilPayment_Data_BillingAddress::CreateTest()->Address1(), QStringLiteral("101 Main Street"));
}

TEST_F(PaymentRecords, BillingAddressChangeReportsOnlyOnTrigger)
{
    TquilPayment_Data_BillingAddress a;
    int calls = 0;
    TDOX_Base* sender = nullptr;
    // The handler counts in this test's own locals, captured by reference, and keeps the sender
    // for the identity check below.
    a.SetOnChanged([&](TDOX_Base* s) { ++calls; sender = s; });

    FillAddress(a);
    TquilPayment_Data_BillingAddress other;
    FillAddress(other);
    a.Duplicate(&other);
    ASSERT_TRUE(a.LoadFrom_String(other.SaveTo_String()));
    a.Initialize();
    // Setters, Duplicate, reading and Initialize all stay silent. Code that changes a record has
    // to call Trigger_OnChanged itself, which allows one report for a whole batch of changes.
    EXPECT_EQ(calls, 0);

    a.Trigger_OnChanged();
    EXPECT_EQ(calls, 1);
    // The handler receives the record that was triggered, so one handler can serve several
    // records.
    EXPECT_EQ(sender, &a);

    // A copy does not take over the handler.
    TquilPayment_Data_BillingAddress copy(a);
    EXPECT_FALSE(static_cast<bool>(copy.OnChanged()));
    copy.Trigger_OnChanged();   // no handler: nothing happens
    // Still 1, which shows that triggering the copy did not reach the handler of the original.
    EXPECT_EQ(calls, 1);
}

TEST_F(PaymentRecords, BillingAddressCopiesKeepTheElementName)
{
    TquilPayment_Data_BillingAddress a;
    FillAddress(a);
    TquilPayment_Data_BillingAddress copy(a);
    ExpectSameAddress(a, copy);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_billing_address"));

    // From another record: reset to defaults, own name kept.
    TquilPayment_Data_PaymentRequirements req(ppStripeLive, 500, QStringLiteral("Fee"));
    // Duplicate accepts a record of another class without an error, but the target loses its data:
    // the name filled above is empty afterwards.
    copy.Duplicate(&req);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_billing_address"));
    EXPECT_EQ(copy.Name(), QString());
    // A null source is accepted as well, and the element name survives it.
    copy.Duplicate(nullptr);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_billing_address"));

    a.Duplicate(&a);   // copying onto itself changes nothing
    // A foreign source makes Duplicate reset its target, so a self-copy that reset first would
    // wipe its own source. The city shows that this does not happen.
    EXPECT_EQ(a.City(), QStringLiteral("Springfield"));
}

// ---------------------------------------------------------------------------------------
// Payment requirements

TEST_F(PaymentRecords, RequirementsGoldenRoundTripAndDefaults)
{
    TquilPayment_Data_PaymentRequirements r(ppStripeTest, 1250, QStringLiteral("  Event Fee & more "));
    // The processor is stored as its display text, so those texts are part of the document format:
    // changing one would make stored records read back as ppNone. The description keeps its outer
    // spaces, unlike the address fields.
    EXPECT_EQ(r.SaveTo_String(QStringLiteral("  ")),
              PlainDoc(QStringLiteral("<payment_requirements payment_processor=\"Stripe Test\" "
                                      "product_amount_in_cents=\"1250\" "
                                      "product_description=\"  Event Fee &amp; more \"/>")));

    TquilPayment_Data_PaymentRequirements back;
    ASSERT_TRUE(back.LoadFrom_String(r.SaveTo_String()));
    EXPECT_EQ(back.PaymentProcessor(), ppStripeTest);
    EXPECT_EQ(back.ProductAmount_inCents(), 1250);
    EXPECT_EQ(back.ProductDescription(), QStringLiteral("  Event Fee & more "));   // attributes untrimmed

    // Missing attributes read as the defaults; an unknown processor as ppNone.
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral("<payment_requirements/>"))));
    // The record still held the values of the round trip, so these defaults show that reading
    // resets it first.
    EXPECT_EQ(back.PaymentProcessor(), ppNone);
    EXPECT_EQ(back.ProductAmount_inCents(), 0);
    EXPECT_EQ(back.ProductDescription(), QString());
    // The processor text matches in any letter case. The amount "12x" is not cut down to 12; it
    // reads as 0, and reading still succeeds.
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<payment_requirements payment_processor=\"stripe live\" product_amount_in_cents=\"12x\"/>"))));
    EXPECT_EQ(back.PaymentProcessor(), ppStripeLive);
    EXPECT_EQ(back.ProductAmount_inCents(), 0);
    // The trailing space makes this an unknown processor text, as in the table of the display text
    // test.
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<payment_requirements payment_processor=\"Stripe LIVE \"/>"))));
    EXPECT_EQ(back.PaymentProcessor(), ppNone);

    TquilPayment_Data_PaymentRequirements none;
    // Default values are written out in full, including the empty description.
    EXPECT_EQ(none.SaveTo_String(),
              PlainDoc(QStringLiteral("<payment_requirements payment_processor=\"None\" "
                                      "product_amount_in_cents=\"0\" product_description=\"\"/>")));
}

TEST_F(PaymentRecords, RequirementsValidity)
{
    struct Case { TquilPaymentProcessor p; qint32 cents; const char* desc; bool expected; };
    // Each failing row breaks one condition only. The amount must be above zero: 1 cent passes,
    // while 0 and -5 fail.
    const Case cases[] = {
        {ppStripeLive, 500, "Fee", true}, {ppStripeTest, 1, "Fee", true},
        {ppNone, 500, "Fee", false},      {ppStripeLive, 0, "Fee", false},
        {ppStripeLive, -5, "Fee", false}, {ppStripeLive, 500, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TquilPayment_Data_PaymentRequirements(c.p, c.cents, QString::fromLatin1(c.desc)).IsValid(),
                  c.expected) << c.p << " " << c.cents << " " << c.desc;
}

TEST_F(PaymentRecords, RequirementsCopies)
{
    TquilPayment_Data_PaymentRequirements r(ppStripeLive, 700, QStringLiteral("Upload"));
    TquilPayment_Data_PaymentRequirements copy(r);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_requirements"));
    EXPECT_EQ(copy.PaymentProcessor(), ppStripeLive);
    EXPECT_EQ(copy.ProductAmount_inCents(), 700);
    EXPECT_EQ(copy.ProductDescription(), QStringLiteral("Upload"));
    TquilPayment_Data_BillingAddress other;
    // An address is no source for requirements, so the amount falls from 700 to 0 while the
    // element name stays.
    copy.Duplicate(&other);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_requirements"));
    EXPECT_EQ(copy.ProductAmount_inCents(), 0);
}

// ---------------------------------------------------------------------------------------
// Charge record

TEST_F(PaymentRecords, ChargeElementNamesByConstructor)
{
    // The constructor decides the element name, and the two spellings are part of the stored
    // format. Correcting either one would change which documents a record can read.
    TquilPayment_Data_ChargeSuccessful member;
    EXPECT_EQ(member.NodeName(), QStringLiteral("payment_charge_succssful"));
    TquilPayment_Data_ChargeSuccessful full(PinnedLocal(), QStringLiteral("ch_1"), 500, QStringLiteral("https://r"));
    EXPECT_EQ(full.NodeName(), QStringLiteral("payment_charge_successful"));

    // Filled by Duplicate, the member keeps its (misspelt) name; the copy constructor's
    // record keeps the other.
    member.Duplicate(&full);
    EXPECT_EQ(member.NodeName(), QStringLiteral("payment_charge_succssful"));
    EXPECT_EQ(member.ID(), QStringLiteral("ch_1"));
    // The source carries the misspelt name here, so the other spelling can only come from the copy
    // constructor and not from the copied record.
    TquilPayment_Data_ChargeSuccessful copy(member);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_charge_successful"));
    EXPECT_EQ(copy.ID(), QStringLiteral("ch_1"));
    EXPECT_EQ(copy.Amount(), 500);
    EXPECT_EQ(copy.ReceiptUrl(), QStringLiteral("https://r"));
    EXPECT_EQ(copy.CreatedUTC(), PinnedLocal());
}

TEST_F(PaymentRecords, ChargeGoldenRoundTripAndMissingAttributes)
{
    TquilPayment_Data_ChargeSuccessful c;
    c.SetCreatedUTC(PinnedLocal());
    c.SetID(QStringLiteral("Stripe ID: ch_3Abc"));
    c.SetAmount(500);
    c.SetReceiptUrl(QStringLiteral("https://pay.example/receipts/a?b=1&c=2"));
    // The time is written on a 12-hour clock with month and day padded but not the hour: 21:04:07
    // becomes 9:04:07 PM. The & in the address is escaped inside the attribute.
    EXPECT_EQ(c.SaveTo_String(),
              PlainDoc(QStringLiteral("<payment_charge_succssful created_utc=\"2020/03/05 - 9:04:07 PM\" "
                                      "id=\"Stripe ID: ch_3Abc\" amount=\"500\" "
                                      "receipt_url=\"https://pay.example/receipts/a?b=1&amp;c=2\"/>")));

    TquilPayment_Data_ChargeSuccessful back;
    ASSERT_TRUE(back.LoadFrom_String(c.SaveTo_String()));
    // The text holds whole seconds only; the pinned time has no fraction, so it comes back
    // exactly.
    EXPECT_EQ(back.CreatedUTC(), c.CreatedUTC());
    EXPECT_EQ(back.ID(), c.ID());
    EXPECT_EQ(back.Amount(), 500);
    EXPECT_EQ(back.ReceiptUrl(), c.ReceiptUrl());

    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral("<payment_charge_succssful id=\"x\"/>"))));
    EXPECT_EQ(back.ID(), QStringLiteral("x"));
    // Zero stands for a missing time. The record was filled before this reading, so the value also
    // shows the reset.
    EXPECT_EQ(back.CreatedUTC(), 0.0);
    EXPECT_EQ(back.Amount(), 0);
    EXPECT_EQ(back.ReceiptUrl(), QString());

    // The member reads only its own (misspelt) element.
    TquilPayment_Data_ChargeSuccessful member;
    // Writer and reader must agree on the spelling: a default-constructed record refuses the
    // element name that the other constructors use.
    EXPECT_FALSE(member.LoadFrom_String(PlainDoc(QStringLiteral("<payment_charge_successful id=\"x\"/>"))));
}

TEST_F(PaymentRecords, ChargeStampsTheLocalClock)
{
    // This constructor takes no time and stamps the record itself: with the clock at 02:04:07 UTC
    // on 6 March, CreatedUTC holds 21:04:07 on 5 March, which is local time.
    TquilPayment_Data_ChargeSuccessful c(QStringLiteral("ch_9"), 100, QStringLiteral("u"));
    EXPECT_EQ(c.CreatedUTC(), PinnedLocal());
    EXPECT_NE(c.CreatedUTC(), PinnedUtc());
    EXPECT_EQ(c.NodeName(), QStringLiteral("payment_charge_successful"));
}

TEST_F(PaymentRecords, ChargeFromTheProvidersChargeReply)
{
    auto reply = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(QStringLiteral(
        R"({"id":"ch_1Gq","amount":500,"paid":true,"status":"succeeded","payment_method":"card_1",)"
        R"("receipt_email":"a@b.c","receipt_url":"https://pay.example/r/1","failure_message":null})"));
    // The rest of the test derives from this reply, so it stops here if the JSON was not read.
    ASSERT_EQ(reply->ID(), QStringLiteral("ch_1Gq"));

    TquilPayment_Data_ChargeSuccessful member;
    // Copying from a reply converts it: the id gains the prefix "Stripe ID: ", so ID() is no
    // longer the bare charge id. The creation time is taken from the clock, as the reply carries
    // none.
    member.Duplicate(reply.get());
    EXPECT_EQ(member.NodeName(), QStringLiteral("payment_charge_succssful"));
    EXPECT_EQ(member.ID(), QStringLiteral("Stripe ID: ch_1Gq"));
    EXPECT_EQ(member.Amount(), 500);
    EXPECT_EQ(member.ReceiptUrl(), QStringLiteral("https://pay.example/r/1"));
    EXPECT_EQ(member.CreatedUTC(), PinnedLocal());

    // The constructor does the same conversion as Duplicate but gives the record the other element
    // name.
    TquilPayment_Data_ChargeSuccessful built(*reply);
    EXPECT_EQ(built.NodeName(), QStringLiteral("payment_charge_successful"));
    EXPECT_EQ(built.ID(), QStringLiteral("Stripe ID: ch_1Gq"));

    // Anything else leaves the defaults.
    TquilPayment_Data_BillingAddress other;
    // The member is still filled from the reply, so the empty id and zero time below prove a reset
    // rather than a fresh start.
    member.Duplicate(&other);
    EXPECT_EQ(member.ID(), QString());
    EXPECT_EQ(member.CreatedUTC(), 0.0);
    EXPECT_EQ(member.NodeName(), QStringLiteral("payment_charge_succssful"));
}

} // namespace
