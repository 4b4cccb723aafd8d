// The uploaded-file records: their exact document form, round trips, reading documents
// with parts missing, copies, identifiers, lateness and validity.
#include "model/Data_UploadedFile.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_CouponCode.h"
#include "model/Payment_Data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tests compare whole documents character by character, so the spacing and quoting of this
// declaration count as part of the format.
const QString kDecl = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)");

// Puts one record directly inside the root element, with no blanks or line breaks between the
// tags, because the goldens expect none.
QString Doc(const QString& record)
{
    return kDecl + QStringLiteral("<Tovra>") + record + QStringLiteral("</Tovra>");
}

// As std::string, a text is printed readably by gtest when a comparison fails.
std::string S(const QString& s) { return s.toStdString(); }

TDateTime At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return ZoltTime::EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// The text of a TDateTime of 0. A time that was never set is written like this and not as an empty
// attribute; midnight reads 12:00:00 AM on the 12-hour clock.
const QString kZeroTime = QStringLiteral("1899/12/30 - 12:00:00 AM");

// A request with every field set, and a file of five bytes.
void FillRequest(TDO_UploadedFile_Request& r)
{
    // An afternoon time with a one-digit hour: 14:05:09 must come out as "2:05:09 PM", without a
    // leading zero.
    r.SetCreatedUTC(At(2024, 3, 6, 14, 5, 9));
    r.SetEventID(QStringLiteral("ABC123"));
    // The outer blanks must be gone by the time the record is saved, while the ampersand and the
    // quotes stay and are written as entities. Several texts below carry outer blanks for the same
    // reason.
    r.SetStudentID(QStringLiteral("  Ann & \"Bo\"  "));
    r.SetProtectedInfo(QStringLiteral(" 1234 "));
    r.SetCopyNumber(2);
    // Five bytes are not a multiple of three, so the Base64 text ends in padding: "Hello" becomes
    // SGVsbG8=. Writing also leaves the stream at its end, so saving and copying cannot rely on it
    // standing at the start.
    r.FileData()->Write(QByteArray("Hello"));
    r.SetFilename(QStringLiteral("answer <1>.pdf"));
    r.PaymentCharge()->SetCreatedUTC(At(2024, 3, 6, 14, 0));
    r.PaymentCharge()->SetID(QStringLiteral("ch_1"));
    r.PaymentCharge()->SetAmount(250);
    r.PaymentCharge()->SetReceiptUrl(QStringLiteral("https://r.example/1"));
    r.SetCheckedOutUTC(At(2024, 3, 6, 12, 0));
    r.SetSubmitDueUTC(At(2024, 3, 6, 13, 30));
    r.SetAction(TDO_UploadedFile_Request::ufaSubmit);
    r.SetCustomerID(QStringLiteral(" C-77 "));
    r.SetClientVersion(QStringLiteral(" 1.0.0 "));
    r.SetCardToken(QStringLiteral(" tok_9 "));
    r.SetReceiptEmail(QStringLiteral(" ann@example.org "));
    r.CouponTransaction()->SetCreatedUTC(At(2024, 3, 6, 13, 59));
    r.CouponTransaction()->SetToken(QStringLiteral("{T-1}"));
    r.SetPassword(QStringLiteral(" secret "));
}

// The order of attributes and elements is part of what is checked. Parts that FillRequest leaves
// alone, such as the coupon code and the redeemer, are still written, with empty values, and not
// left out.
const QString kFilledRequest = QStringLiteral(
    R"(<uploadedfile_request created_utc="2024/03/06 - 2:05:09 PM" event_id="ABC123" )"
    R"(examinee_id="Ann &amp; &quot;Bo&quot;" protected_info="1234" copy_number="2" )"
    R"(checked_out_utc="2024/03/06 - 12:00:00 PM" submit_due_utc="2024/03/06 - 1:30:00 PM" )"
    R"(action="Submit" customer_id="C-77" client_version="1.0.0" card_token="tok_9" )"
    R"(receipt_email="ann@example.org" password="secret">)"
    R"(<filedata name="answer &lt;1&gt;.pdf">SGVsbG8=</filedata>)"
    R"(<payment_charge_succssful created_utc="2024/03/06 - 2:00:00 PM" id="ch_1" amount="250" )"
    R"(receipt_url="https://r.example/1"/>)"
    R"(<coupon_transaction created_utc="2024/03/06 - 1:59:00 PM" transaction_id="{T-1}" )"
    R"(redeemed_for="None" event_code="" examinee_id="">)"
    R"(<coupon_code code=""/>)"
    R"(<coupon_redeemer institution_name="" institution_kind="" state="" zip="" country=""/>)"
    R"(<redeemed_notes/></coupon_transaction>)"
    R"(</uploadedfile_request>)");

class UploadedFileTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a clock fixed by one test cannot reach the
    // next.
    void TearDown() override { ZoltTime::SetClockForTests({}); }
};

TEST_F(UploadedFileTest, NewUploadWritesItsDefaults)
{
    TDO_UploadedFile u;
    // One arg() call replaces all four %1 markers, so the three times of the upload and the one of
    // its charge must be the zero time. The copy number starts at 1, not 0.
    EXPECT_EQ(S(u.SaveTo_String()),
              S(Doc(QStringLiteral(
                  R"(<uploadedfile created_utc="%1" event_id="" examinee_id="" protected_info="" )"
                  R"(copy_number="1" checked_out_utc="%1" submit_due_utc="%1">)"
                  R"(<filedata name=""/>)"
                  R"(<payment_charge_succssful created_utc="%1" id="" amount="0" receipt_url=""/>)"
                  R"(</uploadedfile>)").arg(kZeroTime))));
}

TEST_F(UploadedFileTest, FilledRequestGolden)
{
    TDO_UploadedFile_Request r;
    FillRequest(r);
    EXPECT_EQ(S(r.SaveTo_String()), S(Doc(kFilledRequest)));

    // The byte form is the UTF-8 of the text, without a byte-order mark.
    TMemoryStream ms;
    // The second argument is the exchange code; with an empty one the document is written as plain
    // text.
    ASSERT_TRUE(r.SaveTo_Stream(&ms, QString()));
    EXPECT_EQ(ms.Data(), Doc(kFilledRequest).toUtf8());
}

TEST_F(UploadedFileTest, RequestRoundTripsPlainAndEnciphered)
{
    TDO_UploadedFile_Request r;
    FillRequest(r);
    // Since 7 and 256 share no factor, any 256 steps in a row give each byte value once, and 3000
    // bytes hold them all at least 11 times. That includes NUL and bytes that are not valid UTF-8,
    // which only survive if the data is encoded.
    QByteArray big;
    for (int i = 0; i < 3000; ++i)
        big.append(char(i * 7 % 256));
    // Without Clear, the five bytes from FillRequest would stay in front of the new data.
    r.FileData()->Clear();
    r.FileData()->Write(big);   // many Base64 lines; the stream now stands at its end

    QString error;
    // The exchange code below comes from the installation settings, so these must be loaded first.
    // If that fails the test stops here and shows the reason.
    ASSERT_TRUE(TInstallationSettings::EnsureLoaded(error)) << S(error);
    // The same checks run twice, first without a code and then with the installation's code, so
    // both forms must give back the same record.
    for (const QString& code : {QString(), TInstallationSettings::Instance().ExchangeStartCode}) {
        SCOPED_TRACE(S(code));
        TMemoryStream ms;
        ASSERT_TRUE(r.SaveTo_Stream(&ms, code));
        EXPECT_EQ(r.FileData()->Position(), big.size());   // position left where it was
        // Only the enciphered form starts with this mark; a plain document starts with its XML
        // declaration.
        EXPECT_EQ(ms.Data().startsWith("TVC1"), !code.isEmpty());
        // Saving has moved the stream on, so it goes back to the start before it is read.
        ms.SetPosition(0);
        TDO_UploadedFile_Request back;
        ASSERT_TRUE(back.LoadFrom_Stream(&ms, code));
        EXPECT_EQ(back.FileData()->Data(), big);
        EXPECT_EQ(back.FileData()->Position(), 0);
        // Comparing the two saved documents covers the written fields in one check, including
        // those not named here.
        EXPECT_EQ(S(back.SaveTo_String()), S(r.SaveTo_String()));
        EXPECT_EQ(back.Action(), TDO_UploadedFile_Request::ufaSubmit);
        EXPECT_EQ(S(back.StudentID()), "Ann & \"Bo\"");
    }
}

TEST_F(UploadedFileTest, ReadingKeepsAttributeTextsAsTheyStand)
{
    TDO_UploadedFile u;
    // Loading does not tidy values as the setters do. A copy number of 0 in a document stays 0,
    // while SetCopyNumber(0) stores 1, as the Identifiers test shows.
    ASSERT_TRUE(u.LoadFrom_String(Doc(QStringLiteral(
        R"(<uploadedfile examinee_id="  Ann  " protected_info=" 12 " copy_number="0"/>)")), QString()));
    EXPECT_EQ(S(u.StudentID()), "  Ann  ");
    EXPECT_EQ(S(u.ProtectedInfo()), " 12 ");
    EXPECT_EQ(u.CopyNumber(), 0);
}

TEST_F(UploadedFileTest, ReadingADocumentWithPartsMissingGivesTheDefaults)
{
    // The record is filled first so that anything the load fails to reset shows up as a leftover,
    // for example a copy number of 2 where the default is 1.
    TDO_UploadedFile_Request r;
    FillRequest(r);
    // The same record again, this time from a document that carries almost nothing.
    ASSERT_TRUE(r.LoadFrom_String(Doc(QStringLiteral(R"(<uploadedfile_request event_id="E1"/>)")), QString()));
    EXPECT_EQ(S(r.EventID()), "E1");
    EXPECT_EQ(r.CopyNumber(), 1);
    EXPECT_EQ(r.FileData()->Size(), 0);
    EXPECT_TRUE(r.Filename().isEmpty());
    EXPECT_EQ(r.Action(), TDO_UploadedFile_Request::ufaNone);
    EXPECT_TRUE(r.Password().isEmpty());
    EXPECT_TRUE(r.PaymentCharge()->ID().isEmpty());
    EXPECT_TRUE(r.CouponTransaction()->Token().isEmpty());
    // Zero is the "never set" time, the one written as kZeroTime.
    EXPECT_EQ(r.SubmitDueUTC(), 0);

    // A name on another element is not the file's name.
    TDO_UploadedFile u;
    // Neither the name on the record element nor the one on an unknown child may be taken; the
    // file name comes from the filedata element. The unknown child does not make the load fail
    // either.
    ASSERT_TRUE(u.LoadFrom_String(Doc(QStringLiteral(R"(<uploadedfile name="x.pdf"><other name="y"/></uploadedfile>)")), QString()));
    EXPECT_TRUE(u.Filename().isEmpty());
}

TEST_F(UploadedFileTest, ActionTexts)
{
    using R = TDO_UploadedFile_Request;
    EXPECT_EQ(S(R::Action_ToString(R::ufaNone)), "");
    EXPECT_EQ(S(R::Action_ToString(R::ufaSubmit)), "Submit");
    EXPECT_EQ(S(R::Action_ToString(R::ufaDownload)), "Download");
    EXPECT_EQ(S(R::Action_ToString(static_cast<R::TAction>(3))), "");
    // Reading ignores case but not blanks: "DOWNLOAD" is accepted and "Download " is not.
    const struct { const char* text; R::TAction action; } reads[] = {
        {"Submit", R::ufaSubmit}, {"download", R::ufaDownload}, {"DOWNLOAD", R::ufaDownload},
        {"Download ", R::ufaNone}, {"", R::ufaNone}, {"Upload", R::ufaNone},
    };
    // Each text is tried twice, directly and as an attribute of a document. An unknown action
    // gives ufaNone and does not make the load fail, so a caller has to look at the action itself.
    for (const auto& c : reads) {
        EXPECT_EQ(R::Action_FromString(QString::fromUtf8(c.text)), c.action) << c.text;
        R r;
        ASSERT_TRUE(r.LoadFrom_String(Doc(QStringLiteral(R"(<uploadedfile_request action="%1"/>)")
                                              .arg(QString::fromUtf8(c.text))), QString()));
        EXPECT_EQ(r.Action(), c.action) << c.text;
    }
}

TEST_F(UploadedFileTest, CopiesKeepTheirOwnElementNames)
{
    TDO_UploadedFile_Request filled;
    FillRequest(filled);

    // An upload copied from a request takes the upload part only.
    TDO_UploadedFile upload(filled);
    // The element name follows the type of the copy, not that of its source. If it were copied
    // along, the upload would be saved under the request's name.
    EXPECT_EQ(S(upload.NodeName()), "uploadedfile");
    EXPECT_EQ(upload.FileData()->Data(), QByteArray("Hello"));
    EXPECT_EQ(S(upload.PaymentCharge()->ID()), "ch_1");
    EXPECT_TRUE(upload.SaveTo_String().contains(QStringLiteral("<Tovra><uploadedfile created_utc")));

    // A request copied from a plain upload carries its fields and default request fields.
    TDO_UploadedFile_Request request(upload);
    EXPECT_EQ(S(request.NodeName()), "uploadedfile_request");
    EXPECT_EQ(request.Action(), TDO_UploadedFile_Request::ufaNone);
    EXPECT_TRUE(request.Password().isEmpty());
    EXPECT_TRUE(request.CouponTransaction()->Token().isEmpty());
    // These fields have passed through two copies, request to upload to request. With copy number
    // 2 both sides read: Ann & "Bo" (1234-2).
    EXPECT_EQ(S(request.FormattedUniqueIdentifier()), S(filled.FormattedUniqueIdentifier()));
    EXPECT_EQ(request.SubmitDueUTC(), filled.SubmitDueUTC());

    // A request copied from a request is the same document; the charge member keeps the
    // element name the server reads.
    TDO_UploadedFile_Request again(filled);
    EXPECT_EQ(S(again.SaveTo_String()), S(Doc(kFilledRequest)));
    EXPECT_EQ(S(again.PaymentCharge()->NodeName()), "payment_charge_succssful");

    // Copying leaves the source stream where it stood.
    filled.FileData()->SetPosition(3);
    TDO_UploadedFile copy(filled);
    EXPECT_EQ(filled.FileData()->Position(), 3);
    // The copy holds all five bytes although the source stood at 3, so copying takes the whole
    // content and not just the rest. The new stream starts at 0, ready to be read.
    EXPECT_EQ(copy.FileData()->Position(), 0);
    EXPECT_EQ(copy.FileData()->Data(), QByteArray("Hello"));
}

TEST_F(UploadedFileTest, Identifiers)
{
    // The formatted text shows the copy number only above 1, while the storage identifier always
    // ends in it: copy 1 gives "Ann (1234)" and "Ann_1234_1", copy 2 gives "Ann (1234-2)" and
    // "Ann_1234_2".
    const struct { const char* student; const char* info; qint32 copy; const char* formatted;
                   const char* storage; } cases[] = {
        {"Ann", "1234", 1, "Ann (1234)", "Ann_1234_1"},
        {"Ann", "1234", 2, "Ann (1234-2)", "Ann_1234_2"},
        {"", "", 1, " ()", "__1"},
        {"Ann", "1234", 0, "Ann (1234)", "Ann_1234_1"},      // the setter stores 1
        {"Ann", "1234", -5, "Ann (1234)", "Ann_1234_1"},
        {"../x", "A/B", 12, "../x (A/B-12)", "../x_A/B_12"}, // texts as typed: callers make paths safe
    };
    for (const auto& c : cases) {
        TDO_UploadedFile u;
        u.SetStudentID(QString::fromUtf8(c.student));
        u.SetProtectedInfo(QString::fromUtf8(c.info));
        u.SetCopyNumber(c.copy);
        EXPECT_EQ(S(u.FormattedUniqueIdentifier()), c.formatted);
        EXPECT_EQ(S(u.RecommendedStorageIdentifier()), c.storage);
        EXPECT_EQ(S(u.RecommendedStorageFilename()), std::string(c.storage) + ".xml");
    }
}

TEST_F(UploadedFileTest, LatenessAndMinutesLate)
{
    const TDateTime created = At(2024, 3, 6, 14, 0);
    // Lateness is exact to the millisecond, but minutes are whole and rounded down. A due time of
    // 12:58:00.001 is 61 minutes and 59.999 seconds before 14:00, which gives 61. An upload can
    // therefore be late with 0 minutes, so MinutesLate cannot stand in for IsLate.
    const struct { const char* what; TDateTime due; bool late; qint32 minutes; } cases[] = {
        {"equal times", created, false, 0},
        {"due later", At(2024, 3, 6, 14, 0, 0, 1), false, 0},
        {"one millisecond late", At(2024, 3, 6, 13, 59, 59, 999), true, 0},
        {"59 seconds late", At(2024, 3, 6, 13, 59, 1), true, 0},
        {"one minute late", At(2024, 3, 6, 13, 59), true, 1},
        {"61:59.999 late", At(2024, 3, 6, 12, 58, 0, 1), true, 61},
        {"a day late", At(2024, 3, 5, 14, 0), true, 1440},
    };
    for (const auto& c : cases) {
        TDO_UploadedFile u;
        u.SetCreatedUTC(created);
        u.SetSubmitDueUTC(c.due);
        EXPECT_EQ(u.IsLate(), c.late) << c.what;
        EXPECT_EQ(u.MinutesLate(), c.minutes) << c.what;
    }
    // No due time at all counts as late.
    TDO_UploadedFile u;
    // The due time stays at zero, a date in 1899, so the upload counts as late by some 65 million
    // minutes, which still fits a qint32.
    u.SetCreatedUTC(created);
    EXPECT_TRUE(u.IsLate());
    EXPECT_GT(u.MinutesLate(), 0);
    EXPECT_TRUE(u.IsNOTStarted());
    // The checked-out time alone decides whether the work was started; setting it turns both
    // answers round.
    u.SetCheckedOutUTC(At(2024, 3, 6, 13, 0));
    EXPECT_TRUE(u.IsStarted());
    EXPECT_FALSE(u.IsNOTStarted());
}

TEST_F(UploadedFileTest, ValidityOfUploadsAndRequests)
{
    // Builds a new, complete download request on each call, so a case can blank one part without
    // affecting the next. Download is chosen because it is the action that also needs a password.
    auto full = [] {
        auto r = std::make_unique<TDO_UploadedFile_Request>();
        r->SetEventID(QStringLiteral("E1"));
        r->SetStudentID(QStringLiteral("Ann"));
        r->SetProtectedInfo(QStringLiteral("12"));
        r->SetFilename(QStringLiteral("a.pdf"));
        r->FileData()->Write(QByteArray("x"));
        r->SetClientVersion(QStringLiteral("1.0"));
        r->SetAction(TDO_UploadedFile_Request::ufaDownload);
        r->SetPassword(QStringLiteral("pw"));
        return r;
    };
    ASSERT_TRUE(full()->IsValid(true));
    // The static type picks the rule: through a reference to the base class, IsValid applies the
    // upload's rule even though the object is a request. Code that holds a request as an upload
    // does not get the request's checks.
    ASSERT_TRUE(static_cast<const TDO_UploadedFile&>(*full()).IsValid(true));

    using Blank = void (*)(TDO_UploadedFile_Request&);
    // uploadRule tells whether a plain upload needs the part too. Without a client version, for
    // example, the request is invalid but the same object seen as an upload is valid. The student
    // row shows that a text of blanks counts as missing.
    const struct { const char* what; Blank blank; bool uploadRule; } cases[] = {
        {"event", [](TDO_UploadedFile_Request& r) { r.SetEventID(QString()); }, true},
        {"student", [](TDO_UploadedFile_Request& r) { r.SetStudentID(QStringLiteral("  ")); }, true},
        {"disambiguator", [](TDO_UploadedFile_Request& r) { r.SetProtectedInfo(QString()); }, true},
        {"file name", [](TDO_UploadedFile_Request& r) { r.SetFilename(QString()); }, true},
        {"client version", [](TDO_UploadedFile_Request& r) { r.SetClientVersion(QString()); }, false},
        {"download password", [](TDO_UploadedFile_Request& r) { r.SetPassword(QString()); }, false},
        {"action", [](TDO_UploadedFile_Request& r) { r.SetAction(TDO_UploadedFile_Request::ufaNone); }, false},
    };
    for (const auto& c : cases) {
        auto r = full();
        c.blank(*r);
        EXPECT_FALSE(r->IsValid(true)) << c.what;
        // IsValid(false) only leaves out the check for file data; a missing field still fails it.
        EXPECT_FALSE(r->IsValid(false)) << c.what;
        // A request seen as an upload answers with the upload rule alone.
        EXPECT_EQ(static_cast<const TDO_UploadedFile&>(*r).IsValid(true), !c.uploadRule) << c.what;
    }
    // Without data: only the check that asks for data fails.
    auto r = full();
    r->FileData()->Clear();
    EXPECT_FALSE(r->IsValid(true));
    EXPECT_TRUE(r->IsValid(false));
    r->SetAction(TDO_UploadedFile_Request::ufaSubmit);
    EXPECT_TRUE(r->IsValid(false));

    // A submit needs no password (an event may admit its students without one); a
    // download does.
    for (const auto action : {TDO_UploadedFile_Request::ufaSubmit, TDO_UploadedFile_Request::ufaDownload}) {
        auto unguarded = full();
        unguarded->SetAction(action);
        unguarded->SetPassword(QString());
        EXPECT_EQ(unguarded->IsValid(true), action == TDO_UploadedFile_Request::ufaSubmit)
            << S(TDO_UploadedFile_Request::Action_ToString(action));
    }
}

TEST_F(UploadedFileTest, SetFileNameAndData)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The path contains a folder and a blank; only the last part, "my answer.pdf", may become the
    // file name.
    const QString path = dir.filePath(QStringLiteral("my answer.pdf"));
    {
        // The inner block closes the file, and so flushes it, before the record reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.7 body");
    }
    TDO_UploadedFile u;
    ASSERT_TRUE(u.SetFileNameAndData(path));
    EXPECT_EQ(S(u.Filename()), "my answer.pdf");
    EXPECT_EQ(u.FileData()->Data(), QByteArray("%PDF-1.7 body"));

    // A missing file, or a folder, empties what was there before.
    EXPECT_FALSE(u.SetFileNameAndData(dir.filePath(QStringLiteral("missing.pdf"))));
    EXPECT_TRUE(u.Filename().isEmpty());
    EXPECT_EQ(u.FileData()->Size(), 0);
    // Loads the good file again, so that the folder case also has something to empty.
    ASSERT_TRUE(u.SetFileNameAndData(path));
    EXPECT_FALSE(u.SetFileNameAndData(dir.path()));
    EXPECT_TRUE(u.Filename().isEmpty());
    EXPECT_EQ(u.FileData()->Size(), 0);
}

TEST_F(UploadedFileTest, PaymentChargeFromCouponUsesTheLocalClock)
{
    const TDateTime nowUtc = At(2024, 7, 1, 16, 0);   // 12:00 in New York (EDT)
    ZoltTime::SetClockForTests([nowUtc] { return nowUtc; });
    TDO_UploadedFile u;
    // A non-zero amount first, so that the 0 below proves a reset and not just the default.
    u.PaymentCharge()->SetAmount(99);
    u.SetPaymentChargeFromCoupon(QStringLiteral("AB12CD"), QStringLiteral("{T-1}"));
    EXPECT_EQ(S(u.PaymentCharge()->ID()), "Coupon Code: AB12CD; Transaction ID: {T-1}");
    EXPECT_EQ(u.PaymentCharge()->Amount(), 0);
    EXPECT_DOUBLE_EQ(u.PaymentCharge()->CreatedUTC(), ZoltTime::NowLocal());
    // 16:00 UTC less the four hours of EDT is 12:00. This line pins the hour itself, so it needs
    // NowLocal to give New York time; the line before only needs both to use the same clock.
    EXPECT_DOUBLE_EQ(u.PaymentCharge()->CreatedUTC(), At(2024, 7, 1, 12, 0));
}

} // namespace
