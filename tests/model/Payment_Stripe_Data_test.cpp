/*
 * Checks how Stripe's JSON replies become records, and how card information is normalised,
 * validated and kept out of files. Reply text enters through CreateFromJSON, and the tests then
 * look at the parsed object, the error record and the single fields. The XML tests send the same
 * records through SaveTo_String and LoadFrom_String, where stored JSON is parsed afresh.
 * Card-token replies run as a parameterised suite, while several other groups loop over local case
 * tables. There is no fixture, so the last test, which replaces the shared ZoltTime clock, has to
 * restore it itself.
 */
#include "model/Payment_Stripe_Data.h"

#include "foundation/Zolt_DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Stands outside the unnamed namespace because GoogleTest finds it through the namespace of
// QString, the global one. Being static, it does not clash with the same function in another test
// file.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kBom = QString(QChar(0xFEFF));
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>");

// Wraps one record element in the mark, the declaration and the root. The result is compared whole
// with written text and also serves as input for reading.
QString PlainDoc(const QString& record)
{
    return kBom + kDecl + QStringLiteral("<Configuration>") + record + QStringLiteral("</Configuration>");
}

// Carries an id next to the error on purpose: a reply with an error must not yield a token, even
// when an id is present.
const char* const kErrorReply =
    R"({"id":"tok_should_not_count","error":{"code":"card_declined","doc_url":"https://docs.example/card-declined",)"
    R"("message":"Your card was declined.","param":"number","type":"card_error"}})";

// The failure message is a text here rather than null, so a test can see that this member was read
// too. The "object" member has no counterpart among the fields checked.
const char* const kChargeReply =
    R"({"id":"ch_1","object":"charge","amount":500,"paid":true,"status":"succeeded","payment_method":"card_9",)"
    R"("receipt_email":"ann@example.com","receipt_url":"https://pay.example/r/1","failure_message":"none"})";

// ---------------------------------------------------------------------------------------
// Card-token reply

struct CardReplyCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    const char* json;
    // True only when the text parses to a JSON object; a valid JSON array counts as false, just
    // like broken text.
    bool hasObject;
    // True only when "error" is itself an object. It can be false for a reply that still gives no
    // token.
    bool hasError;
    const char* token;
};

// Without this, GoogleTest would print the bytes of the struct in failure messages. It is found
// here because the struct lives in the same namespace.
void PrintTo(const CardReplyCase& c, std::ostream* os) { *os << c.name; }

class CardReplyParsing : public ::testing::TestWithParam<CardReplyCase> {};

TEST_P(CardReplyParsing, GivesTokenObjectAndError)
{
    const CardReplyCase& c = GetParam();
    auto reply = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(QString::fromUtf8(c.json));
    EXPECT_EQ(reply->RawJSON(), QString::fromUtf8(c.json));   // always kept as received
    // Comparing with a bool lets one test body cover both the rows that expect a pointer and those
    // that expect null.
    EXPECT_EQ(reply->JObj() != nullptr, c.hasObject);
    EXPECT_EQ(reply->Error() != nullptr, c.hasError);
    EXPECT_EQ(reply->Token(), QString::fromUtf8(c.token));
}

// The presence of an "error" member is enough to block the token: with "error":null the id tok_3
// is ignored although Error() is null. Callers therefore have to look at the token and not only at
// Error(). A numeric id such as 5 is not turned into text.
INSTANTIATE_TEST_SUITE_P(
    Replies, CardReplyParsing,
    ::testing::Values(
        CardReplyCase{"only_id", R"({"id":"tok_1Abc"})", true, false, "tok_1Abc"},
        CardReplyCase{"id_and_card", R"({"id":"tok_2","object":"token","card":{"last4":"4242"}})", true, false, "tok_2"},
        CardReplyCase{"error_object", kErrorReply, true, true, ""},
        CardReplyCase{"error_is_text", R"({"id":"tok_3","error":"boom"})", true, false, ""},
        CardReplyCase{"error_is_null", R"({"id":"tok_3","error":null})", true, false, ""},
        CardReplyCase{"not_json", "<html>502 Bad Gateway</html>", false, false, ""},
        CardReplyCase{"empty", "", false, false, ""},
        CardReplyCase{"array", R"([{"id":"tok_4"}])", false, false, ""},
        CardReplyCase{"truncated", R"({"id":"tok_5")", false, false, ""},
        CardReplyCase{"id_is_number", R"({"id":5})", true, false, ""},
        CardReplyCase{"no_id", R"({"object":"token"})", true, false, ""}),
    [](const ::testing::TestParamInfo<CardReplyCase>& info) { return std::string(info.param.name); });

TEST(StripeReplies, ErrorObjectFields)
{
    auto reply = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(QString::fromUtf8(kErrorReply));
    // Stops the test before the null pointer would be dereferenced below.
    ASSERT_NE(reply->Error(), nullptr);
    EXPECT_EQ(reply->Error()->Code(), QStringLiteral("card_declined"));
    EXPECT_EQ(reply->Error()->DocUrl(), QStringLiteral("https://docs.example/card-declined"));
    EXPECT_EQ(reply->Error()->AMessage(), QStringLiteral("Your card was declined."));
    EXPECT_EQ(reply->Error()->Param(), QStringLiteral("number"));
    EXPECT_EQ(reply->Error()->AType(), QStringLiteral("card_error"));
    // Reading again changes nothing: with an error object present, the result stays false.
    EXPECT_FALSE(reply->ReadFromJSON());

    // Each member on its own: one that is not text leaves only that field empty.
    auto partial = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(
        QStringLiteral(R"({"error":{"code":402,"message":"Declined","type":["x"]}})"));
    ASSERT_NE(partial->Error(), nullptr);
    // The code 402 is a number, so it is left empty instead of becoming "402", while the message
    // beside it is still read.
    EXPECT_EQ(partial->Error()->Code(), QString());
    EXPECT_EQ(partial->Error()->AMessage(), QStringLiteral("Declined"));
    EXPECT_EQ(partial->Error()->AType(), QString());

    // The error record's own entry points.
    const QJsonObject noError;
    // No object and an object without "error" are both ordinary cases and give null, not an
    // exception.
    EXPECT_EQ(TquilPayment_Stripe_Data_ErrorResponse::CreateFromJSON(nullptr), nullptr);
    EXPECT_EQ(TquilPayment_Stripe_Data_ErrorResponse::CreateFromJSON(&noError), nullptr);
    QJsonObject badError;
    badError.insert(QStringLiteral("error"), QStringLiteral("text"));
    // An "error" member that is present but no object throws. The card reply catches this case for
    // its callers: the row with "error":"boom" above expects a reply without an error record.
    EXPECT_THROW(TquilPayment_Stripe_Data_ErrorResponse::CreateFromJSON(&badError), EZoltError);
    TquilPayment_Stripe_Data_ErrorResponse fromBad(badError);   // the constructor swallows it
    // The record exists but is empty, so after this constructor an empty code does not prove that
    // the reply held no error.
    EXPECT_EQ(fromBad.Code(), QString());
}

// ---------------------------------------------------------------------------------------
// Charge reply

TEST(StripeReplies, ChargeReplyReadsAllEightMembers)
{
    auto reply = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(QString::fromUtf8(kChargeReply));
    EXPECT_EQ(reply->Error(), nullptr);
    EXPECT_EQ(reply->ID(), QStringLiteral("ch_1"));
    EXPECT_EQ(reply->Amount(), 500);
    EXPECT_TRUE(reply->Paid());
    EXPECT_EQ(reply->Status(), QStringLiteral("succeeded"));
    EXPECT_EQ(reply->PaymentMethod(), QStringLiteral("card_9"));
    EXPECT_EQ(reply->ReceiptEmail(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(reply->ReceiptUrl(), QStringLiteral("https://pay.example/r/1"));
    EXPECT_EQ(reply->FailureMsg(), QStringLiteral("none"));
    // True means that the members were read through to the end; the next test shows what false
    // leaves behind.
    EXPECT_TRUE(reply->ReadFromJSON());
}

TEST(StripeReplies, ChargeReplyStopsAtTheFirstBadMember)
{
    // The column "complete" is the expected result of ReadFromJSON. A false result can leave a
    // partly filled record, as in the first row with id ch_2 and amount 700, so a filled id does
    // not mean that the charge was read in full.
    struct Case { const char* json; bool complete; const char* id; qint32 amount; const char* status; const char* failure; };
    // The order of reading matters: id, then amount, then paid, then the others. In the first row
    // the status, receipt address and failure message are present in the JSON, yet they stay empty
    // because "paid" before them is missing.
    const Case cases[] = {
        // Without "paid": id and amount read, the rest empty.
        {R"({"id":"ch_2","amount":700,"status":"succeeded","receipt_url":"u","failure_message":"f"})", false, "ch_2", 700, "", ""},
        // An amount given as text ends the reading after the id.
        {R"({"id":"ch_3","amount":"700","paid":true,"status":"s"})", false, "ch_3", 0, "", ""},
        // A fractional amount is no integer.
        {R"({"id":"ch_4","amount":7.5,"paid":true,"status":"s"})", false, "ch_4", 0, "", ""},
        // The provider sends null for an absent failure message or receipt e-mail: empty text.
        {R"({"id":"ch_5","amount":1,"paid":false,"status":"failed","payment_method":"pm","receipt_email":null,)"
         R"("receipt_url":"u","failure_message":null})", true, "ch_5", 1, "failed", ""},
        // An error object: nothing is read.
        {R"({"id":"ch_6","amount":1,"error":{"code":"x"}})", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        auto reply = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(QString::fromUtf8(c.json));
        // CreateFromJSON has already read the reply once; this second reading must give the same
        // fields, which are checked next.
        EXPECT_EQ(reply->ReadFromJSON(), c.complete) << c.json;
        EXPECT_EQ(reply->ID(), QString::fromUtf8(c.id)) << c.json;
        EXPECT_EQ(reply->Amount(), c.amount) << c.json;
        EXPECT_EQ(reply->Status(), QString::fromUtf8(c.status)) << c.json;
        EXPECT_EQ(reply->FailureMsg(), QString::fromUtf8(c.failure)) << c.json;
    }
    // Picks the first row for two fields that the table has no column for, so the row without
    // "paid" has to stay first.
    auto noPaid = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(QString::fromUtf8(cases[0].json));
    EXPECT_FALSE(noPaid->Paid());
    EXPECT_EQ(noPaid->ReceiptUrl(), QString());
}

// ---------------------------------------------------------------------------------------
// Reply records as XML and copies

TEST(StripeReplies, CardReplyGoldenAndRoundTrip)
{
    auto reply = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(QStringLiteral(R"({"id":"tok_1"})"));
    // The reply is stored twice over, as the raw JSON and as the token taken from it. Quotes stay
    // unescaped in element text, so the JSON remains readable.
    EXPECT_EQ(reply->SaveTo_String(),
              PlainDoc(QStringLiteral("<stripe_response_create_card><json>{\"id\":\"tok_1\"}</json>"
                                      "<token>tok_1</token></stripe_response_create_card>")));

    TquilPayment_Stripe_Data_CreateCardResponse back;
    ASSERT_TRUE(back.LoadFrom_String(reply->SaveTo_String()));
    EXPECT_EQ(back.RawJSON(), QStringLiteral(R"({"id":"tok_1"})"));
    ASSERT_NE(back.JObj(), nullptr);   // parsed again
    EXPECT_EQ(back.Token(), QStringLiteral("tok_1"));

    // A "token" element overrides the JSON's id; without one the JSON's id stands.
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<stripe_response_create_card><json>{\"id\":\"tok_1\"}</json><token>tok_X</token></stripe_response_create_card>"))));
    // The JSON says tok_1 and the element says tok_X; the element wins, so it has to be applied
    // after the JSON has been parsed.
    EXPECT_EQ(back.Token(), QStringLiteral("tok_X"));
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<stripe_response_create_card><json>{\"id\":\"tok_7\"}</json></stripe_response_create_card>"))));
    EXPECT_EQ(back.Token(), QStringLiteral("tok_7"));
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral("<stripe_response_create_card/>"))));
    // The record held tok_7 before, so the empty token and the null object show that reading
    // cleared both.
    EXPECT_EQ(back.Token(), QString());
    EXPECT_EQ(back.JObj(), nullptr);
}

TEST(StripeReplies, ChargeReplyGoldenAndRoundTrip)
{
    // Kept in a variable because the same text is the input, part of the expected document and the
    // expected raw JSON after reading.
    const QString json = QStringLiteral(R"({"id":"ch_1","amount":500,"paid":true,"status":"s","payment_method":"p",)"
                                        R"("receipt_email":"e","receipt_url":"u","failure_message":"f"})");
    auto reply = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(json);
    // The single values become attributes and the raw JSON a child element. The failure message is
    // named failure_msg here but failure_message in the JSON, so the two names must not be mixed
    // up.
    EXPECT_EQ(reply->SaveTo_String(),
              PlainDoc(QStringLiteral("<stripe_charge_response id=\"ch_1\" amount=\"500\" paid=\"true\" status=\"s\" "
                                      "payment_method=\"p\" receipt_email=\"e\" receipt_url=\"u\" failure_msg=\"f\">"
                                      "<json>") + json + QStringLiteral("</json></stripe_charge_response>")));
    TquilPayment_Stripe_Data_CreateChargeResponse back;
    ASSERT_TRUE(back.LoadFrom_String(reply->SaveTo_String()));
    EXPECT_EQ(back.RawJSON(), json);
    EXPECT_EQ(back.ID(), QStringLiteral("ch_1"));
    EXPECT_EQ(back.Amount(), 500);
    EXPECT_TRUE(back.Paid());
    EXPECT_EQ(back.FailureMsg(), QStringLiteral("f"));

    // Attributes alone, without JSON.
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<stripe_charge_response id=\"ch_2\" amount=\"9\" paid=\"True\" failure_msg=\"no\"/>"))));
    EXPECT_EQ(back.ID(), QStringLiteral("ch_2"));
    EXPECT_EQ(back.Amount(), 9);
    EXPECT_TRUE(back.Paid());
    EXPECT_EQ(back.FailureMsg(), QStringLiteral("no"));
    // The record held the status "s" from the round trip; the missing attribute must not leave
    // that behind.
    EXPECT_EQ(back.Status(), QString());
}

TEST(StripeReplies, ErrorRecordGoldenAndRoundTrip)
{
    auto reply = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(QString::fromUtf8(kErrorReply));
    // The error record is reached through the reply, so the reply has to stay in scope as long as
    // this reference is used.
    const TquilPayment_Stripe_Data_ErrorResponse& e = *reply->Error();
    // The attributes are called message and type, while the accessors are AMessage and AType.
    EXPECT_EQ(e.SaveTo_String(),
              PlainDoc(QStringLiteral("<stripe_error_response code=\"card_declined\" "
                                      "doc_url=\"https://docs.example/card-declined\" "
                                      "message=\"Your card was declined.\" param=\"number\" type=\"card_error\"/>")));
    TquilPayment_Stripe_Data_ErrorResponse back;
    ASSERT_TRUE(back.LoadFrom_String(e.SaveTo_String()));
    EXPECT_EQ(back.Code(), e.Code());
    EXPECT_EQ(back.DocUrl(), e.DocUrl());
    EXPECT_EQ(back.AMessage(), e.AMessage());
    EXPECT_EQ(back.Param(), e.Param());
    EXPECT_EQ(back.AType(), e.AType());
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral("<stripe_error_response message=\"m\"/>"))));
    EXPECT_EQ(back.AMessage(), QStringLiteral("m"));
    // The code was card_declined before this reading, so an empty one shows that fields without an
    // attribute are reset.
    EXPECT_EQ(back.Code(), QString());

    TquilPayment_Stripe_Data_ErrorResponse copy(e);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("stripe_error_response"));
    EXPECT_EQ(copy.Param(), QStringLiteral("number"));
}

TEST(StripeReplies, CopiesParseTheirOwnJSON)
{
    // The error reply is used because it gives the original both a parsed object and an error
    // record, so the copy can be checked for both.
    auto card = TquilPayment_Stripe_Data_CreateCardResponse::CreateFromJSON(QString::fromUtf8(kErrorReply));
    TquilPayment_Stripe_Data_CreateCardResponse cardCopy(*card);
    EXPECT_EQ(cardCopy.NodeName(), QStringLiteral("stripe_response_create_card"));
    EXPECT_EQ(cardCopy.RawJSON(), card->RawJSON());
    ASSERT_NE(cardCopy.JObj(), nullptr);
    // Different addresses mean that the copy has a parsed object of its own and does not depend on
    // the lifetime of the original. The same holds for the error record below.
    EXPECT_NE(cardCopy.JObj(), card->JObj());
    ASSERT_NE(cardCopy.Error(), nullptr);
    EXPECT_NE(cardCopy.Error(), card->Error());
    EXPECT_EQ(cardCopy.Error()->Code(), QStringLiteral("card_declined"));

    auto charge = TquilPayment_Stripe_Data_CreateChargeResponse::CreateFromJSON(QString::fromUtf8(kChargeReply));
    TquilPayment_Stripe_Data_CreateChargeResponse chargeCopy(*charge);
    EXPECT_EQ(chargeCopy.NodeName(), QStringLiteral("stripe_charge_response"));
    EXPECT_EQ(chargeCopy.ID(), QStringLiteral("ch_1"));
    EXPECT_EQ(chargeCopy.Amount(), 500);
    EXPECT_TRUE(chargeCopy.Paid());
    EXPECT_EQ(chargeCopy.ReceiptUrl(), QStringLiteral("https://pay.example/r/1"));

    // A reply of another class only resets the record; its element name stays its own.
    cardCopy.Duplicate(charge.get());
    EXPECT_EQ(cardCopy.NodeName(), QStringLiteral("stripe_response_create_card"));
    EXPECT_EQ(cardCopy.RawJSON(), QString());
    EXPECT_EQ(cardCopy.JObj(), nullptr);
    EXPECT_EQ(cardCopy.Error(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Card information

TEST(CardInformation, SettersStoreNormalForms)
{
    // The field selects the setter and getter used below. Input that a setter refuses is expected
    // to give an empty text, not an exception.
    struct Case { const char* field; const char* in; const char* out; };
    // In a number, dashes, dots and underscores are dropped and outer spaces trimmed, but inner
    // spaces stay. Months run from 1 to 12 and are padded to two digits. Years run from 2020 to
    // 2050 inclusive, and a short year such as 24 is refused, not expanded. A security code has at
    // most four digits and keeps its leading zeros; " 7" becomes "07" and so keeps its width of
    // two.
    const Case cases[] = {
        {"number", "4242-4242.4242_4242", "4242424242424242"},
        {"number", "  4242 4242 4242 4242 ", "4242 4242 4242 4242"},
        {"number", "", ""},
        {"month", "7", "07"},   {"month", " 12 ", "12"}, {"month", "1", "01"}, {"month", "07", "07"},
        {"month", "13", ""},    {"month", "0", ""},      {"month", "x", ""},   {"month", "", ""},
        {"year", "2050", "2050"}, {"year", "2020", "2020"}, {"year", "2051", ""},
        {"year", "2019", ""},   {"year", "24", ""},      {"year", "twenty", ""},
        {"cvc", "7", "7"},      {"cvc", "007", "007"},   {"cvc", " 7", "07"},   {"cvc", "9999", "9999"},
        {"cvc", "0", "0"},      {"cvc", "12345", ""},    {"cvc", "-1", ""},     {"cvc", "abc", ""},
        {"cvc", "", ""},
    };
    for (const Case& c : cases) {
        // A new card for each row, so a value stored by an earlier row cannot pass for this row's
        // result.
        TquilPayment_Stripe_Data_CardInformation card;
        const QString field = QString::fromLatin1(c.field);
        const QString in = QString::fromUtf8(c.in);
        // Stays empty unless the field matches one of the four names below, so a new row has to
        // use one of them.
        QString got;
        if (field == "number") { card.SetNumber(in); got = card.Number(); }
        if (field == "month") { card.SetExpMonth(in); got = card.ExpMonth(); }
        if (field == "year") { card.SetExpYear(in); got = card.ExpYear(); }
        if (field == "cvc") { card.SetCVC(in); got = card.CVC(); }
        EXPECT_EQ(got, QString::fromUtf8(c.out)) << c.field << " [" << c.in << "]";
    }
}

TEST(CardInformation, ValidityNeedsAllFour)
{
    // The one complete card; each of the cards after it spoils a single field, so every part is
    // shown to be required.
    EXPECT_TRUE(TquilPayment_Stripe_Data_CardInformation(QStringLiteral("4242424242424242"), QStringLiteral("12"),
                                                         QStringLiteral("2040"), QStringLiteral("111")).IsValid());
    // The month 13 is outside 1 to 12 and is stored as empty text, which is what makes the card
    // invalid.
    EXPECT_FALSE(TquilPayment_Stripe_Data_CardInformation(QStringLiteral("4242424242424242"), QStringLiteral("13"),
                                                          QStringLiteral("2040"), QStringLiteral("111")).IsValid());
    EXPECT_FALSE(TquilPayment_Stripe_Data_CardInformation(QStringLiteral("4242424242424242"), QStringLiteral("12"),
                                                          QStringLiteral("2019"), QStringLiteral("111")).IsValid());
    // Three dashes are all separators, so nothing is left of the number and the card counts as
    // having none.
    EXPECT_FALSE(TquilPayment_Stripe_Data_CardInformation(QStringLiteral("---"), QStringLiteral("12"),
                                                          QStringLiteral("2040"), QStringLiteral("111")).IsValid());
    EXPECT_FALSE(TquilPayment_Stripe_Data_CardInformation(QStringLiteral("4242424242424242"), QStringLiteral("12"),
                                                          QStringLiteral("2040"), QStringLiteral("12345")).IsValid());
}

TEST(CardInformation, XmlGoldenAndReadThroughTheSetters)
{
    // The constructor normalises its arguments like the setters: the dashes go and the month "3"
    // becomes "03".
    TquilPayment_Stripe_Data_CardInformation card(QStringLiteral("4242-4242-4242-4242"), QStringLiteral("3"),
                                                  QStringLiteral("2040"), QStringLiteral("042"));
    // The security code is kept as text: as a number, 042 would lose its leading zero.
    EXPECT_EQ(card.SaveTo_String(),
              PlainDoc(QStringLiteral("<stripe_card_information number=\"4242424242424242\" exp_month=\"03\" "
                                      "exp_year=\"2040\" cvc=\"042\"/>")));

    TquilPayment_Stripe_Data_CardInformation back;
    ASSERT_TRUE(back.LoadFrom_String(card.SaveTo_String()));
    EXPECT_EQ(back.Number(), card.Number());
    EXPECT_EQ(back.ExpMonth(), card.ExpMonth());
    EXPECT_EQ(back.ExpYear(), card.ExpYear());
    EXPECT_EQ(back.CVC(), card.CVC());

    // Reading normalises as well: "4000.0566" loses its dot, 7 becomes 07, and 2051 is out of
    // range and ends as empty text. Loading still returns true, so a successful load does not mean
    // that the card is valid.
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<stripe_card_information number=\"4000.0566\" exp_month=\"7\" exp_year=\"2051\" cvc=\" 7\"/>"))));
    EXPECT_EQ(back.Number(), QStringLiteral("40000566"));
    EXPECT_EQ(back.ExpMonth(), QStringLiteral("07"));
    EXPECT_EQ(back.ExpYear(), QString());
    EXPECT_EQ(back.CVC(), QStringLiteral("07"));
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral("<stripe_card_information/>"))));
    // An element without attributes loads, but the number from the previous reading is gone and
    // the card is no longer valid.
    EXPECT_FALSE(back.IsValid());
    EXPECT_EQ(back.Number(), QString());

    // Copies take the texts as they are, and keep the element name.
    TquilPayment_Stripe_Data_CardInformation copy(card);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("stripe_card_information"));
    EXPECT_EQ(copy.Number(), QStringLiteral("4242424242424242"));
    EXPECT_EQ(copy.CVC(), QStringLiteral("042"));
}

TEST(CardInformation, NeverWrittenToAFile)
{
    // Removes the directory and its contents when it goes out of scope, so the test leaves nothing
    // behind.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A complete, valid card, so the refusals below cannot be put down to missing data.
    auto card = TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Visa();

    // The subdirectory does not exist yet. That it is still absent afterwards shows that the save
    // is refused before a directory is created.
    const QString path = dir.filePath(QStringLiteral("sub/card.xml"));
    EXPECT_FALSE(card->SaveTo_File(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("sub"))));

    const QString streamPath = dir.filePath(QStringLiteral("card.bin"));
    {
        // The stream creates the file itself, so here the check is for size zero and not for
        // absence. The inner block closes the stream first, so data still held in a buffer would
        // show up in the size.
        TFileStream file(streamPath, TFileStream::fmCreate);
        EXPECT_FALSE(card->SaveTo_Stream(&file));
    }
    EXPECT_EQ(QFileInfo(streamPath).size(), 0);

    // In memory it is an ordinary record.
    TMemoryStream memory;
    // The same method and the same card as above: the kind of stream alone decides between
    // refusing and writing.
    ASSERT_TRUE(card->SaveTo_Stream(&memory));
    EXPECT_TRUE(memory.Data().contains("4242424242424242"));
}

TEST(CardInformation, TestCardsAreValidAndNotExpired)
{
    using Factory = std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> (*)();
    // Holds a plain function pointer, so the factories have to be static members that take no
    // arguments.
    struct Case { Factory make; const char* number; const char* cvc; };
    // The two AmEx cards carry a four-digit security code and the others three digits; both
    // lengths are within what the setter accepts.
    const Case cases[] = {
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Visa, "4242424242424242", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_VisaDebit, "4000056655665556", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_MC, "5555555555554444", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_MC_2Series, "2223003122003222", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_MC_Debit, "5200828282828210", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_MC_Prepaid, "5105105105105100", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_AmEx1, "378282246310005", "1111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_AmEx2, "371449635398431", "1111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Discover1, "6011111111111117", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Discover2, "6011000990139424", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_DinersClub1, "3056930009020004", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_DinersClub2, "36227206271667", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_JCB, "3566002020360505", "111"},
        {&TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_UnionPay, "6200000000000005", "111"},
    };
    // DecodeDateTime fills all seven variables, but only the year is needed. No clock is pinned at
    // this point, so it is the actual current year.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    ZoltTime::DecodeDateTime(ZoltTime::NowLocal(), y, mo, d, h, mi, s, ms);
    for (const Case& c : cases) {
        auto card = c.make();
        EXPECT_TRUE(card->IsValid()) << c.number;
        EXPECT_EQ(card->Number(), QString::fromLatin1(c.number));
        EXPECT_EQ(card->ExpMonth(), QStringLiteral("12"));
        EXPECT_EQ(card->CVC(), QString::fromLatin1(c.cvc));
        // The year must be strictly later than the current one, which leaves a margin whatever the
        // month is. An empty year converts to 0 and would fail as well.
        EXPECT_GT(card->ExpYear().toInt(), y) << "the test cards must not have expired";
    }

    // The year follows the clock and stays inside what the setter accepts.
    ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2048, 6, 1, 12, 0, 0); });
    EXPECT_EQ(TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Visa()->ExpYear(), QStringLiteral("2050"));
    // Below the limit the plain sum applies: 2026 and five years give 2031.
    ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2026, 6, 1, 12, 0, 0); });
    EXPECT_EQ(TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Visa()->ExpYear(), QStringLiteral("2031"));
    // Restores the clock for the tests that follow. The checks above are EXPECT and not ASSERT, so
    // a failed one does not leave the test before this line.
    ZoltTime::SetClockForTests({});
}

} // namespace
