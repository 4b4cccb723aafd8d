// The event records: exact document forms, round trips, documents with parts missing,
// copies, the student-list sorts and finders, the schedule rules, request validity, the
// texts of actions and modes, event codes and the server's storage names.
#include "model/Data_Event.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_CouponCode.h"
#include "model/Payment_Data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using R = TDO_Event_Request;

// The whole document stands on one line: no line break follows this declaration or separates the
// elements, so the exact comparisons below also fail on added white space.
const QString kDecl = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)");
// A time that was never set is still written, as this text, rather than left out. It must stay
// above the constants that put it in with arg(), since constants of one source file are
// initialised from top to bottom.
const QString kZ = QStringLiteral("1899/12/30 - 12:00:00 AM");   // the text of time 0

// Serves in both directions: as the expected text when a record is saved, and as hand-written
// input when one is loaded. The record's own element is the single child of the root.
QString Doc(const QString& record)
{
    return kDecl + QStringLiteral("<Tovra>") + record + QStringLiteral("</Tovra>");
}

// Comparing std::string lets gtest print both sides as readable text and lets a plain UTF-8
// literal stand on the other side.
std::string S(const QString& s) { return s.toStdString(); }

// The result is a count of days with the time of day as its fraction, so times can be shifted by
// adding fractions: noon on 2024-03-06 is 45357.5.
TDateTime At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return ZoltTime::EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// Turns a time in days into whole milliseconds. Sums of day fractions can differ in their last
// bits although they mean the same moment, so calculated times are compared through this and not
// as doubles. Example: 1:30 is 0.0625 days, which gives 5400000.
qint64 Ms(TDateTime v) { return std::llround(v * 86400000.0); }

// Uses EXPECT because gtest's fatal ASSERT macros work only in functions that return void. After a
// failed load the caller still gets a value, but the test is already marked as failed.
QString ExchangeCode()
{
    QString error;
    EXPECT_TRUE(TInstallationSettings::EnsureLoaded(error)) << S(error);
    return TInstallationSettings::Instance().ExchangeStartCode;
}

// The ID goes through the setter and so arrives cleaned; tests that need blanks or other raw text
// in an ID load it from a document instead. The caller owns the entry until it moves it into a
// list.
std::unique_ptr<TDO_Event_StudentEntry> Student(const QString& id, const QString& password = {},
                                                qint32 accomm = 0)
{
    auto e = std::make_unique<TDO_Event_StudentEntry>();
    e->SetID(id);
    e->SetPassword(password);
    e->SetAccomodation_Time_InMinutes(accomm);
    return e;
}

// An event with every field set: two students, a question document and a charge.
void FillEvent(TDO_Event& e)
{
    e.SetCreatedUTC(At(2024, 3, 5, 14, 30));
    // The texts are padded with blanks on purpose: the expected documents hold them trimmed, so
    // the setters' clean-up is tested along with the writing. The ID also loses its inner space
    // and is put in capitals, giving ABC123, while the name keeps its inner spaces.
    e.SetID(QStringLiteral(" abc 123 "));
    e.SetName(QStringLiteral(" Contracts & Torts "));
    e.SetPassword(QStringLiteral(" pw1 "));
    e.SetAccommPIN(QStringLiteral(" 0042 "));
    TDO_Event_Quorvel* q = e.Quorvel();
    q->SetResourceFilename(QStringLiteral("q.pdf"));
    // These eight bytes become the base64 text JVBERi0xLjc= in the expected document; the single
    // equals sign is the padding for eight bytes.
    q->ResourceFileData()->Write(QByteArray("%PDF-1.7"));
    q->SetResourceAllowSave(true);
    q->SetAvailabilityStartUTC(At(2024, 3, 6, 9, 0));
    q->SetAvailabilityStopUTC(At(2024, 3, 6, 17, 0));
    q->SetSubmissionDeadlineUTC(At(2024, 3, 6, 17, 30));
    q->SetDurationLimit_InMinutes(90);
    q->UploadFileExtenstions() << QStringLiteral(".pdf") << QStringLiteral(".docx");
    q->SetUploadKilobyteLimit(2000);
    q->SetUploadCountLimit(2);
    // The two students complement each other: the first has a password, extra minutes and a
    // checkout but no own window, the second has only an own window. Each of these attributes is
    // thus written once with a value and once with its default.
    auto s1 = Student(QStringLiteral("1001"), QStringLiteral("a1"), 30);
    s1->SetCheckedOutUTC(At(2024, 3, 6, 10, 0));
    e.Students()->AddEntry(std::move(s1));
    auto s2 = Student(QStringLiteral("1002"));
    s2->SetAvailabilityStartUTC(At(2024, 3, 7, 9, 0));
    s2->SetAvailabilityStopUTC(At(2024, 3, 7, 17, 0));
    e.Students()->AddEntry(std::move(s2));
    // One minute before the event's own creation time, and the coupon transaction in FillRequest
    // is one minute earlier again. A time written to or read from the wrong record therefore shows
    // up as a difference.
    e.PaymentCharge()->SetCreatedUTC(At(2024, 3, 5, 14, 29));
    e.PaymentCharge()->SetID(QStringLiteral("ch_1"));
    e.PaymentCharge()->SetAmount(1500);
    e.PaymentCharge()->SetReceiptUrl(QStringLiteral("https://r.example/1"));
}

// Shared by the three record kinds, which write these attributes first and in this order. There is
// no blank at either end, so whoever joins it to a tag name or to further attributes must supply
// one. The ampersand of the name is in its escaped form.
const QString kEventAttrs = QStringLiteral(
    R"(created_utc="2024/03/05 - 2:30:00 PM" id="ABC123" name="Contracts &amp; Torts" )"
    R"(password="pw1" accommodation_pin="0042")");

// One arg() call replaces every %1, here both window times. A student without an own window is
// written with two zero times, not without the attributes.
const QString kStudent1001 = QStringLiteral(
    R"(<event_student_entry exam_id="1001" password="a1" accomodation_time_in_minutes="30" )"
    R"(checked_out_utc="2024/03/06 - 10:00:00 AM" availability_start_utc="%1" )"
    R"(availability_stop_utc="%1"/>)").arg(kZ);
// The reverse of the first student: no password, no extra minutes and no checkout, but a window of
// the student's own. Only the checkout time is filled in from the zero text.
const QString kStudent1002 = QStringLiteral(
    R"(<event_student_entry exam_id="1002" password="" accomodation_time_in_minutes="0" )"
    R"(checked_out_utc="%1" availability_start_utc="2024/03/07 - 9:00:00 AM" )"
    R"(availability_stop_utc="2024/03/07 - 5:00:00 PM"/>)").arg(kZ);

// The extensions line is an ordinary literal and not a raw one, because its \n has to be a real
// line break in the document. Element and attribute names are matched letter by letter, so they
// must be spelled here just as the records write them.
const QString kEventChildren = QStringLiteral(
    R"(<event_quorvel availability_start_utc="2024/03/06 - 9:00:00 AM" )"
    R"(availability_stop_utc="2024/03/06 - 5:00:00 PM" submission_deadline_utc="2024/03/06 - 5:30:00 PM" )"
    R"(duration_limit_in_minutes="90" upload_kilobyte_limit="2000" upload_count_limit="2">)"
    R"(<resource_filedata name="q.pdf" allow_save="true">JVBERi0xLjc=</resource_filedata>)"
    "<upload_file_extensions>.pdf\n.docx</upload_file_extensions></event_quorvel>"
    R"(<event_students><entries>)") + kStudent1001 + kStudent1002 + QStringLiteral(
    R"(</entries></event_students>)"
    R"(<payment_charge_succssful created_utc="2024/03/05 - 2:29:00 PM" id="ch_1" amount="1500" )"
    R"(receipt_url="https://r.example/1"/>)");

// The plain event adds nothing of its own to the shared attributes and children; the other two
// kinds insert their parts around the same two constants.
const QString kFilledEvent =
    QStringLiteral("<event ") + kEventAttrs + QStringLiteral(">") + kEventChildren + QStringLiteral("</event>");

// One upload of student 1001; its file data stays empty, as in the server's lists.
std::unique_ptr<TDO_UploadedFile> Upload(const QString& student, const QString& info, TDateTime created)
{
    auto u = std::make_unique<TDO_UploadedFile>();
    u->SetEventID(QStringLiteral("ABC123"));
    u->SetStudentID(student);
    u->SetProtectedInfo(info);
    // Only the name of the file data is set, so its element is written without content. The copy
    // number is not set either and appears in the expected document as its default of 1.
    u->SetFilename(QStringLiteral("a.pdf"));
    u->SetCreatedUTC(created);
    return u;
}

// Puts student 1001 in the list of those who have uploaded and 1002 in the other. The entries are
// copied because each list owns its entries through unique_ptr; the event's own student list must
// keep both.
void FillUploadedList(TDO_Event_WithUploadedList& e)
{
    FillEvent(e);
    e.Upload_AddEntry(Upload(QStringLiteral("1001"), QStringLiteral("55"), At(2024, 3, 6, 11, 0)));
    e.Students_WhoHaveUploaded_AddEntry(std::make_unique<TDO_Event_StudentEntry>(*e.Students()->Entries()[0]));
    e.Students_WithoutAnUpload_AddEntry(std::make_unique<TDO_Event_StudentEntry>(*e.Students()->Entries()[1]));
}

// The arg() call applies to the middle literal alone, since a member call binds more tightly than
// the plus sign. It fills the three times left unset: the upload's checkout, its due time and the
// creation time of its charge.
const QString kFilledUploadedList =
    QStringLiteral("<event_with_uploaded_list ") + kEventAttrs + QStringLiteral(">") + kEventChildren
    + QStringLiteral(
        R"(<uploads><uploadedfile created_utc="2024/03/06 - 11:00:00 AM" event_id="ABC123" )"
        R"(examinee_id="1001" protected_info="55" copy_number="1" checked_out_utc="%1" )"
        R"(submit_due_utc="%1"><filedata name="a.pdf"/>)"
        R"(<payment_charge_succssful created_utc="%1" id="" amount="0" receipt_url=""/>)"
        R"(</uploadedfile></uploads>)").arg(kZ)
    + QStringLiteral("<students_who_have_uploaded>") + kStudent1001
    + QStringLiteral("</students_who_have_uploaded><students_without_an_upload>") + kStudent1002
    + QStringLiteral("</students_without_an_upload></event_with_uploaded_list>");

// Gives a request that is valid for creating an event by card: it has a token and a receipt
// address. The coupon transaction gets only a time, without token or code, and so does not count
// as a payment. Other tests remove single fields from this state.
void FillRequest(TDO_Event_Request& r)
{
    FillEvent(r);
    r.SetAction(R::raCreateFromQuorvel);
    r.SetCustomerID(QStringLiteral(" C-77 "));
    r.SetClientVersion(QStringLiteral(" 1.0.0 "));
    r.SetCardToken(QStringLiteral(" tok_9 "));
    r.SetReceiptEmail(QStringLiteral(" ann@example.org "));
    r.CouponTransaction()->SetCreatedUTC(At(2024, 3, 5, 14, 28));
    r.SetStudentID(QStringLiteral(" s1 "));
    r.SetStudentPassword(QStringLiteral(" sp "));
    r.SetStudentProtectedInfo(QStringLiteral(" 9876 "));
    r.SetAuthPassword(QStringLiteral(" old pw "));
}

// A request writes its own attributes after those of the event, and its coupon transaction after
// the event's children. The authorisation password keeps its inner space, as only the ends are
// trimmed.
const QString kFilledRequest =
    QStringLiteral("<event_request ") + kEventAttrs
    + QStringLiteral(
        R"( action="Create from Quorvel" customer_id="C-77" client_version="1.0.0" card_token="tok_9" )"
        R"(receipt_email="ann@example.org" examinee_id="s1" examinee_password="sp" )"
        R"(examinee_protected_info="9876" auth_password="old pw">)")
    + kEventChildren
    + QStringLiteral(
        R"(<coupon_transaction created_utc="2024/03/05 - 2:28:00 PM" transaction_id="" )"
        R"(redeemed_for="None" event_code="" examinee_id=""><coupon_code code=""/>)"
        R"(<coupon_redeemer institution_name="" institution_kind="" state="" zip="" country=""/>)"
        R"(<redeemed_notes/></coupon_transaction></event_request>)");

// Base for the tests that may replace the clock or the random source. Both replacements are
// global, so they outlive a test unless they are taken back.
class EventTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // An empty function brings back the real clock, and likewise the real random source. Some
        // tests install lambdas that capture their local variables by reference; left in place,
        // these would be called after the variables are gone.
        ZoltTime::SetClockForTests({});
        Zolt::SetRandomForTests({});
    }
};

// ---------------------------------------------------------------------------------------
// Documents

TEST_F(EventTest, NewEventWritesItsDefaults)
{
    // Pins the defaults of an untouched event. They are not all zero or empty: the upload limit is
    // 1000 kilobytes and the upload count is 1. The one arg() call fills all five times.
    TDO_Event e;
    EXPECT_EQ(S(e.SaveTo_String()),
              S(Doc(QStringLiteral(
                  R"(<event created_utc="%1" id="" name="" password="" accommodation_pin="">)"
                  R"(<event_quorvel availability_start_utc="%1" availability_stop_utc="%1" )"
                  R"(submission_deadline_utc="%1" duration_limit_in_minutes="0" )"
                  R"(upload_kilobyte_limit="1000" upload_count_limit="1">)"
                  R"(<resource_filedata name="" allow_save="false"/><upload_file_extensions/>)"
                  R"(</event_quorvel><event_students><entries/></event_students>)"
                  R"(<payment_charge_succssful created_utc="%1" id="" amount="0" receipt_url=""/>)"
                  R"(</event>)").arg(kZ))));
}

// Compares whole documents, so the order of attributes and elements, the escaping and the number
// and time formats are all fixed here. A deliberate change of the stored form has to be made in
// the constants above too.
TEST_F(EventTest, FilledDocumentsGolden)
{
    TDO_Event e;
    FillEvent(e);
    EXPECT_EQ(S(e.SaveTo_String()), S(Doc(kFilledEvent)));

    TDO_Event_WithUploadedList ul;
    FillUploadedList(ul);
    EXPECT_EQ(S(ul.SaveTo_String()), S(Doc(kFilledUploadedList)));

    TDO_Event_Request r;
    FillRequest(r);
    EXPECT_EQ(S(r.SaveTo_String()), S(Doc(kFilledRequest)));
}

// Even when empty, the three containers are written as empty elements, in this order and after the
// parts that come from the event.
TEST_F(EventTest, UploadedListWithoutUploadsStillWritesItsContainers)
{
    TDO_Event_WithUploadedList ul;
    const QString text = ul.SaveTo_String();
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        "<uploads/><students_who_have_uploaded/><students_without_an_upload/>"
        "</event_with_uploaded_list></Tovra>"))) << S(text);
}

// Takes each of the three record kinds through a stream twice, once plain and once enciphered. The
// students are already in ID order and the other lists have one entry each, so sorting during the
// read does not change the text that is compared.
TEST_F(EventTest, DocumentsRoundTripPlainAndEnciphered)
{
    std::vector<std::unique_ptr<TDO_Event>> records;
    records.push_back(std::make_unique<TDO_Event>());
    FillEvent(*records.back());
    auto ul = std::make_unique<TDO_Event_WithUploadedList>();
    FillUploadedList(*ul);
    records.push_back(std::move(ul));
    auto r = std::make_unique<TDO_Event_Request>();
    FillRequest(*r);
    records.push_back(std::move(r));

    // Steps of 31 modulo 256 reach every byte value once in each run of 256, as 31 is odd. The
    // data therefore includes zero bytes and others that could not stand in XML as they are.
    QByteArray big;
    for (int i = 0; i < 5000; ++i)
        big.append(char((i * 31) % 256));

    for (auto& original : records) {
        // The bytes from FillEvent must go first, because the check after loading expects exactly
        // the new data and nothing else.
        original->Quorvel()->ResourceFileData()->Clear();
        original->Quorvel()->ResourceFileData()->Write(big);
        // An empty code means a plain document; with the exchange code the same call writes the
        // enciphered form, recognised below by its first four bytes.
        for (const QString& code : {QString(), ExchangeCode()}) {
            SCOPED_TRACE(S(original->NodeName() + QLatin1Char('/') + code));
            TMemoryStream ms;
            ASSERT_TRUE(original->SaveTo_Stream(&ms, code));
            EXPECT_EQ(ms.Data().startsWith("TVC1"), !code.isEmpty());
            // The same stream was just written to, so it has to be rewound before the record is
            // read back from it.
            ms.SetPosition(0);
            std::unique_ptr<TDO_Event> back;
            // The reading object has to be of the same kind as the one written, because each kind
            // has its own element name. The plain event comes last: it is the common base, so
            // testing for it first would match all three.
            if (dynamic_cast<TDO_Event_Request*>(original.get()))
                back = std::make_unique<TDO_Event_Request>();
            else if (dynamic_cast<TDO_Event_WithUploadedList*>(original.get()))
                back = std::make_unique<TDO_Event_WithUploadedList>();
            else
                back = std::make_unique<TDO_Event>();
            ASSERT_TRUE(back->LoadFrom_Stream(&ms, code));
            // Compares the two records by saving both again as plain text, which covers every
            // written field without listing them.
            EXPECT_EQ(S(back->SaveTo_String()), S(original->SaveTo_String()));
            EXPECT_EQ(back->Quorvel()->ResourceFileData()->Data(), big);
            // After loading, the stream stands at its start, so the next reader gets the document
            // from its first byte. The comparison of the data alone would not show this.
            EXPECT_EQ(back->Quorvel()->ResourceFileData()->Position(), 0);
        }
    }
}

// Each record is filled before a sparse document is loaded into it. Anything the document lacks
// must return to its default, so a value left over from the filling would be noticed.
TEST_F(EventTest, ReadingDocumentsWithPartsMissing)
{
    TDO_Event e;
    FillEvent(e);
    ASSERT_TRUE(e.LoadFrom_String(Doc(QStringLiteral(R"(<event id="abc def" name=" N "/>)")), QString()));
    EXPECT_EQ(S(e.ID()), "abc def");   // read as it stands, not through the setter
    EXPECT_EQ(S(e.Name()), " N ");
    EXPECT_TRUE(e.Password().isEmpty());
    EXPECT_FALSE(e.HasStudents());
    EXPECT_TRUE(e.Quorvel()->ResourceFilename().isEmpty());
    EXPECT_EQ(e.Quorvel()->ResourceFileData()->Size(), 0);
    EXPECT_TRUE(e.Quorvel()->UploadFileExtenstions().isEmpty());
    // A missing question document brings back the defaults of 1000 and 1, not zero. Zero limits
    // would make an update request invalid.
    EXPECT_EQ(e.Quorvel()->UploadKilobyteLimit(), 1000);
    EXPECT_EQ(e.Quorvel()->UploadCountLimit(), 1);
    EXPECT_TRUE(e.PaymentCharge()->ID().isEmpty());

    // Only entries inside "entries" are students; the question document's name and
    // permission come from its own element alone.
    ASSERT_TRUE(e.LoadFrom_String(Doc(QStringLiteral(
        R"(<event><event_quorvel name="x.pdf" allow_save="true" upload_count_limit="x"/>)"
        R"(<event_students><event_student_entry exam_id="X"/><entries><other exam_id="Y"/>)"
        R"(<event_student_entry exam_id="Z"/></entries></event_students></event>)")), QString()));
    EXPECT_TRUE(e.Quorvel()->ResourceFilename().isEmpty());
    EXPECT_FALSE(e.Quorvel()->ResourceAllowSave());
    // The text "x" is not a number, so the limit falls back to its default of 1 and the load still
    // succeeds.
    EXPECT_EQ(e.Quorvel()->UploadCountLimit(), 1);
    // Of the three candidates, X stands beside the entries element and Y has another element name,
    // so only Z is taken.
    ASSERT_EQ(e.Students()->Entries().size(), 1u);
    EXPECT_EQ(S(e.Students()->Entries()[0]->ID()), "Z");

    TDO_Event_Request r;
    FillRequest(r);
    ASSERT_TRUE(r.LoadFrom_String(Doc(QStringLiteral(R"(<event_request action="fetch" auth_password=" a "/>)")), QString()));
    // Action texts are matched without regard to case but as a whole: "fetch" is accepted here,
    // whereas "Fetch please" below gives raNone. That second load also shows that the action read
    // before is not kept.
    EXPECT_EQ(r.Action(), R::raFetch);
    EXPECT_EQ(S(r.AuthPassword()), " a ");
    EXPECT_TRUE(r.ClientVersion().isEmpty());
    EXPECT_TRUE(r.CardToken().isEmpty());
    ASSERT_TRUE(r.LoadFrom_String(Doc(QStringLiteral(R"(<event_request action="Fetch please"/>)")), QString()));
    EXPECT_EQ(r.Action(), R::raNone);

    TDO_Event_WithUploadedList ul;
    FillUploadedList(ul);
    // The lists that belong to this record alone are emptied as well, not just the parts it shares
    // with the plain event.
    ASSERT_TRUE(ul.LoadFrom_String(Doc(QStringLiteral(R"(<event_with_uploaded_list id="E"/>)")), QString()));
    EXPECT_TRUE(ul.Uploads().empty());
    EXPECT_TRUE(ul.Students_WhoHaveUploaded().empty());
    EXPECT_TRUE(ul.Students_WithoutAnUpload().empty());
}

// Reading accepts CR LF, a lone CR and a lone LF as line ends and drops blank lines, so this text
// with its blank first and last lines gives four extensions. Writing joins them with a single LF
// and puts none after the last.
TEST_F(EventTest, UploadExtensionLines)
{
    TDO_Event_Quorvel q;
    ASSERT_TRUE(q.LoadFrom_String(Doc(QStringLiteral(
        "<event_quorvel><upload_file_extensions> \n.pdf\r\n.doc\r.txt\n.odt\n\n</upload_file_extensions>"
        "</event_quorvel>")), QString()));
    EXPECT_EQ(q.UploadFileExtenstions(),
              (QStringList{".pdf", ".doc", ".txt", ".odt"}));
    q.UploadFileExtenstions() = QStringList{".pdf", ".docx"};
    const QString text = q.SaveTo_String();
    EXPECT_TRUE(text.contains(QStringLiteral("<upload_file_extensions>.pdf\n.docx</upload_file_extensions>")))
        << S(text);
    // The default text differs from the written form: each of its extensions, the last one
    // included, is followed by a line feed.
    EXPECT_EQ(S(TDO_Event::Default_AcceptUpload_FileExtenstions()),
              ".pdf\n.rtf\n.txt\n.odt\n.doc\n.docx\n.ods\n.xls\n.xlsx\n.odp\n.pptx\n.ppsx\n");
}

TEST_F(EventTest, CopiesKeepTheirOwnElementNames)
{
    TDO_Event_Request filled;
    FillRequest(filled);

    // Copying a request into a plain event takes over only what belongs to the event. The element
    // name must come from the new object's class; a copied name would give a document that starts
    // with event_request.
    TDO_Event plain(filled);
    EXPECT_EQ(S(plain.NodeName()), "event");
    EXPECT_EQ(S(plain.SaveTo_String()), S(Doc(kFilledEvent)));

    // A request copied from an event carries the event (students, question document and
    // charge) with default request fields.
    TDO_Event_Request request(plain);
    EXPECT_EQ(S(request.NodeName()), "event_request");
    EXPECT_EQ(request.Action(), R::raNone);
    EXPECT_TRUE(request.ClientVersion().isEmpty());
    EXPECT_TRUE(request.AuthPassword().isEmpty());
    request.SetAction(R::raCreateFromQuorvel);
    const QString text = request.SaveTo_String();
    EXPECT_TRUE(text.contains(kEventChildren)) << S(text);
    EXPECT_TRUE(text.contains(QStringLiteral(R"( action="Create from Quorvel" )"))) << S(text);

    // A copy from the same kind keeps everything, including the request fields that were lost on
    // the way through the plain event.
    TDO_Event_Request again(filled);
    EXPECT_EQ(S(again.SaveTo_String()), S(filled.SaveTo_String()));

    TDO_Event_WithUploadedList ulFilled;
    FillUploadedList(ulFilled);
    TDO_Event_WithUploadedList ul(ulFilled);
    EXPECT_EQ(S(ul.SaveTo_String()), S(Doc(kFilledUploadedList)));
    // Built from a plain event, the record has the event's students, but its upload list and both
    // of its student lists start empty.
    TDO_Event_WithUploadedList ulFromEvent(plain);
    EXPECT_EQ(S(ulFromEvent.NodeName()), "event_with_uploaded_list");
    EXPECT_TRUE(ulFromEvent.Uploads().empty());
    EXPECT_TRUE(ulFromEvent.Students_WhoHaveUploaded().empty());
    EXPECT_TRUE(ulFromEvent.HasStudents());

    // Members and nested records keep their names whatever they are copied from.
    EXPECT_EQ(S(plain.Quorvel()->NodeName()), "event_quorvel");
    EXPECT_EQ(S(plain.Students()->NodeName()), "event_students");
    EXPECT_EQ(S(plain.PaymentCharge()->NodeName()), "payment_charge_succssful");
    // Duplicate also accepts a record of an unrelated class. These three keep their own element
    // names when given an event as the source.
    TDO_Event_StudentEntry entry;
    entry.Duplicate(&plain);
    EXPECT_EQ(S(entry.NodeName()), "event_student_entry");
    TDO_Event_StudentList list;
    list.Duplicate(&plain);
    EXPECT_EQ(S(list.NodeName()), "event_students");
    TDO_Event_Quorvel q;
    q.Duplicate(&plain);
    EXPECT_EQ(S(q.NodeName()), "event_quorvel");
    // This empties the event, since the source is of another class. It must come after all the
    // checks that still need the event's content.
    plain.Duplicate(&entry);
    EXPECT_EQ(S(plain.NodeName()), "event");
    EXPECT_TRUE(plain.ID().isEmpty());   // another class only resets

    // Copying the question document leaves the source stream where it stood.
    filled.Quorvel()->ResourceFileData()->SetPosition(2);
    TDO_Event_Quorvel qc(*filled.Quorvel());
    EXPECT_EQ(filled.Quorvel()->ResourceFileData()->Position(), 2);
    EXPECT_EQ(qc.ResourceFileData()->Data(), QByteArray("%PDF-1.7"));
}

// ---------------------------------------------------------------------------------------
// Students

TEST_F(EventTest, StudentIDsAndPasswords)
{
    TDO_Event_StudentEntry e;
    // Cleaning takes two steps: white space, tabs included, goes from both ends, then spaces go
    // from the inside. The tab between b and c is therefore kept.
    e.SetID(QStringLiteral(" \t a b\tc  "));
    EXPECT_EQ(S(e.ID()), "ab\tc");   // only spaces go from the inside
    EXPECT_EQ(S(TDO_Event_StudentEntry::CleanID(QStringLiteral(" Jo Ann "))), "JoAnn");
    ASSERT_TRUE(e.LoadFrom_String(Doc(QStringLiteral(R"(<event_student_entry exam_id=" Jo Ann "/>)")), QString()));
    // Loading takes the ID as it stands in the document, so a read entry can hold blanks that
    // SetID would have removed.
    EXPECT_EQ(S(e.ID()), " Jo Ann ");

    e.SetPassword(QStringLiteral("PassWord"));
    // The comparison ignores case but does not trim what was typed, so a trailing blank makes the
    // password wrong.
    EXPECT_TRUE(e.IsPasswordOK(QStringLiteral("password")));
    EXPECT_FALSE(e.IsPasswordOK(QStringLiteral("password ")));
    EXPECT_FALSE(e.IsStarted());
    e.SetCheckedOutUTC(At(2024, 3, 6, 10, 0));
    EXPECT_TRUE(e.IsStarted());
    // A student counts as deferred only with both an own open and an own close. Being started
    // depends on the checkout time alone.
    e.SetAvailabilityStartUTC(At(2024, 3, 7, 9, 0));
    EXPECT_FALSE(e.IsDeferred());
    e.SetAvailabilityStopUTC(At(2024, 3, 7, 10, 0));
    EXPECT_TRUE(e.IsDeferred());
}

// Two entries share one ID here, which the list accepts. The finders ignore case and disagree on
// duplicates: for ABC the index search gives 2 while the entry search gives the entry at 0. An
// index found one way must not be paired with an entry found the other way.
TEST_F(EventTest, StudentFindersAndCounts)
{
    TDO_Event_StudentList list;
    EXPECT_EQ(list.Count_StudentsWithoutPasswords(), 0);
    EXPECT_EQ(list.FindIndex(QStringLiteral("abc")), -1);
    EXPECT_EQ(list.FindEntry(QStringLiteral("abc")), nullptr);
    // A null entry is refused with -1 and not stored, which is why the next entry still gets index
    // 0.
    EXPECT_EQ(list.AddEntry(nullptr), -1);
    EXPECT_EQ(list.AddEntry(Student(QStringLiteral("abc"), QStringLiteral("p"))), 0);
    EXPECT_EQ(list.AddEntry(Student(QStringLiteral("x"))), 1);
    EXPECT_EQ(list.AddEntry(Student(QStringLiteral("abc"))), 2);
    EXPECT_EQ(list.FindIndex(QStringLiteral("ABC")), 2);                     // the last one
    EXPECT_EQ(list.FindEntry(QStringLiteral("ABC")), list.Entries()[0].get());   // the first one
    EXPECT_EQ(list.Count_StudentsWithoutPasswords(), 2);
}

// Code may hold a pointer to an entry while the list grows and is sorted. This works because the
// list stores owning pointers: growing or sorting moves the pointers, not the entries. The 200
// added IDs run from 1000 down to 801, so the sort has to bring 500 to the front.
TEST_F(EventTest, StudentEntriesKeepTheirAddresses)
{
    TDO_Event_StudentList list;
    list.AddEntry(Student(QStringLiteral("500")));
    TDO_Event_StudentEntry* kept = list.Entries()[0].get();
    for (int i = 0; i < 200; ++i)
        list.AddEntry(Student(QString::number(1000 - i)));
    list.Sort_ByID(true);
    EXPECT_EQ(S(kept->ID()), "500");
    EXPECT_EQ(list.FindEntry(QStringLiteral("500")), kept);
}

// Selects the sort method to call, so that one table can cover all four.
enum class SortBy { ID, Accomodated, CheckedOut, Deferral };

// The fields after the ID default to zero, meaning not set, so a row names only what its sort
// needs. Position matters: the third value is the checkout, the fourth the start of the student's
// own window.
struct SortRow {
    const char* id;
    qint32 accomm = 0;
    TDateTime checkedOut = 0;
    TDateTime deferral = 0;
};

struct SortCase {
    const char* what;
    SortBy by;
    bool ascending;
    std::vector<SortRow> rows;
    std::vector<const char*> expected;   // "id" or "id:accommodation"
};

// Without this, gtest would show a failing parameter as raw bytes. It must stay in the namespace
// of SortCase, because gtest finds it by argument-dependent lookup.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.what; }

class StudentSortTest : public ::testing::TestWithParam<SortCase> {};

// Sorting by ID looks at the whole list first. If every ID reads as a 32-bit number the order is
// numeric; a single exception makes all of them compare as text. So 9, 10, 100 are in numeric
// order, but adding A1 to 10 and 9 gives 10, 9, A1, because the character 1 comes before 9.
TEST_P(StudentSortTest, Orders)
{
    const SortCase& c = GetParam();
    TDO_Event_StudentList list;
    for (const SortRow& row : c.rows) {
        auto e = std::make_unique<TDO_Event_StudentEntry>();
        // The ID as a document holds it (not cleaned), so blanks can be tried.
        ASSERT_TRUE(e->LoadFrom_String(Doc(QStringLiteral(R"(<event_student_entry exam_id="%1"/>)")
                                               .arg(QString::fromUtf8(row.id))), QString()));
        e->SetAccomodation_Time_InMinutes(row.accomm);
        e->SetCheckedOutUTC(row.checkedOut);
        // Only the open of the student's own window is set, and the deferral sort orders by it.
        // The close stays zero, so none of these entries is deferred in the sense of IsDeferred.
        e->SetAvailabilityStartUTC(row.deferral);
        list.AddEntry(std::move(e));
    }
    switch (c.by) {
    case SortBy::ID: list.Sort_ByID(c.ascending); break;
    case SortBy::Accomodated: list.Sort_ByAccomodated(c.ascending); break;
    case SortBy::CheckedOut: list.Sort_ByCheckedOutDTS(c.ascending); break;
    case SortBy::Deferral: list.Sort_ByDeferralDTS(c.ascending); break;
    }
    std::vector<std::string> got, want;
    // Reading with at() makes a case that lists too few results fail with an exception instead of
    // reading past the end of the vector.
    for (size_t i = 0; i < list.Entries().size(); ++i) {
        const auto& e = list.Entries()[i];
        const std::string w = c.expected.at(i);
        want.push_back(w);
        // The expected text decides what is compared: with a colon the accommodation minutes are
        // added to the ID, which tells entries with equal IDs apart. The IDs in the table must
        // therefore not contain a colon.
        got.push_back(w.find(':') == std::string::npos
                          ? S(e->ID())
                          : S(e->ID()) + ":" + std::to_string(e->Accomodation_Time_InMinutes()));
    }
    EXPECT_EQ(got, want);
}

const TDateTime kT = 45357.5;   // 2024-03-06 12:00
// One millisecond as a fraction of a day, the smallest step at which the tests expect two times to
// differ.
const TDateTime kMs = 1.0 / 86400000.0;

// Ties are broken as well: equal IDs go by accommodation, while equal accommodation or times go by
// ID. Descending turns the tie-break round too, so B:10 comes before A:10. Times are compared in
// whole milliseconds: 0.4 of one counts as equal, and A goes before B by its ID. A number may have
// leading blanks but not trailing ones, and -1 is treated as text although -10 is a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, StudentSortTest,
    ::testing::Values(
        SortCase{"numeric", SortBy::ID, true, {{"10"}, {"9"}, {"100"}}, {"9", "10", "100"}},
        SortCase{"numeric descending", SortBy::ID, false, {{"10"}, {"9"}, {"100"}}, {"100", "10", "9"}},
        SortCase{"one non-number makes it text", SortBy::ID, true, {{"10"}, {"9"}, {"A1"}}, {"10", "9", "A1"}},
        SortCase{"text descending", SortBy::ID, false, {{"10"}, {"9"}, {"A1"}}, {"A1", "9", "10"}},
        SortCase{"text folds a-z, prefix first", SortBy::ID, true, {{"b"}, {"B2"}, {"a1"}, {"A"}},
                 {"A", "a1", "b", "B2"}},
        SortCase{"-1 is not a number", SortBy::ID, true, {{"5"}, {"10"}, {"-1"}}, {"-1", "10", "5"}},
        SortCase{"negative numbers", SortBy::ID, true, {{"5"}, {"-10"}, {"+7"}}, {"-10", "5", "+7"}},
        SortCase{"hexadecimal forms are numbers", SortBy::ID, true, {{"x0B"}, {"9"}, {"$A"}, {"0x1"}},
                 {"0x1", "9", "$A", "x0B"}},
        SortCase{"leading blanks are allowed", SortBy::ID, true, {{" 50"}, {"6"}}, {"6", " 50"}},
        SortCase{"trailing blanks are not", SortBy::ID, true, {{"5 "}, {"40"}}, {"40", "5 "}},
        SortCase{"beyond 32 bits is text", SortBy::ID, true, {{"3"}, {"2147483648"}}, {"2147483648", "3"}},
        SortCase{"32-bit maximum is a number", SortBy::ID, true, {{"2147483647"}, {"3"}}, {"3", "2147483647"}},
        SortCase{"equal IDs by accommodation", SortBy::ID, true, {{"7", 30}, {"7", 5}, {"7", 10}},
                 {"7:5", "7:10", "7:30"}},
        SortCase{"equal IDs descending", SortBy::ID, false, {{"7", 30}, {"7", 5}, {"7", 10}},
                 {"7:30", "7:10", "7:5"}},
        SortCase{"equal IDs in any case", SortBy::ID, true, {{"abc", 9}, {"ABC", 1}}, {"ABC:1", "abc:9"}},
        SortCase{"accommodation, ties by ID", SortBy::Accomodated, true, {{"B", 10}, {"A", 10}, {"C", 5}},
                 {"C:5", "A:10", "B:10"}},
        SortCase{"accommodation descending", SortBy::Accomodated, false, {{"B", 10}, {"A", 10}, {"C", 5}},
                 {"B:10", "A:10", "C:5"}},
        SortCase{"accommodation ties by numeric ID", SortBy::Accomodated, true, {{"10", 5}, {"9", 5}},
                 {"9", "10"}},
        SortCase{"checked out, same millisecond ties by ID", SortBy::CheckedOut, true,
                 {{"B", 0, kT}, {"A", 0, kT + 0.4 * kMs}, {"C", 0, kT - kMs}}, {"C", "A", "B"}},
        SortCase{"checked out descending", SortBy::CheckedOut, false,
                 {{"B", 0, kT}, {"A", 0, kT + kMs}, {"C", 0, kT - kMs}}, {"A", "B", "C"}},
        SortCase{"deferral, negative counts as none", SortBy::Deferral, true,
                 {{"C", 0, 0, kT}, {"B", 0, 0, -5}, {"A", 0, 0, 0}}, {"A", "B", "C"}},
        SortCase{"deferral descending", SortBy::Deferral, false,
                 {{"C", 0, 0, kT}, {"B", 0, 0, -5}, {"A", 0, 0, 0}}, {"C", "B", "A"}}));

// Loading alone sorts, with no call to a sort method. The IDs are all numbers, so the order is 9,
// 10, 100; as text it would be 10, 100, 9.
TEST_F(EventTest, ReadingAStudentListSortsItByID)
{
    TDO_Event_StudentList list;
    ASSERT_TRUE(list.LoadFrom_String(Doc(QStringLiteral(
        R"(<event_students><entries><event_student_entry exam_id="10"/>)"
        R"(<event_student_entry exam_id="100"/><event_student_entry exam_id="9"/></entries></event_students>)")),
        QString()));
    ASSERT_EQ(list.Entries().size(), 3u);
    EXPECT_EQ(S(list.Entries()[0]->ID()), "9");
    EXPECT_EQ(S(list.Entries()[1]->ID()), "10");
    EXPECT_EQ(S(list.Entries()[2]->ID()), "100");
}

// ---------------------------------------------------------------------------------------
// Schedule rules

TEST_F(EventTest, QuestionDocumentScheduleValidity)
{
    const TDateTime open = At(2024, 3, 6, 9, 0);
    // A valid question document has a name, both times, and a close that is not before its open.
    // Equal times are allowed, and one millisecond less is already too early.
    const struct { const char* what; const char* name; TDateTime start, stop; bool valid; } cases[] = {
        {"equal times", "q.pdf", open, open, true},
        {"close one millisecond before open", "q.pdf", open, open - kMs, false},
        {"no open", "q.pdf", 0, open, false},
        {"no close", "q.pdf", open, 0, false},
        {"no document name", "", open, open + 1, false},
    };
    for (const auto& c : cases) {
        TDO_Event e;
        e.SetID(QStringLiteral("E1"));
        e.SetName(QStringLiteral("N"));
        e.Quorvel()->SetResourceFilename(QString::fromUtf8(c.name));
        e.Quorvel()->SetAvailabilityStartUTC(c.start);
        e.Quorvel()->SetAvailabilityStopUTC(c.stop);
        // The event has an ID and a name at this point, so its validity must follow that of its
        // question document exactly.
        EXPECT_EQ(e.Quorvel()->IsValid(), c.valid) << c.what;
        EXPECT_EQ(e.IsValid(), c.valid) << c.what;
        // Only a valid case can show that the name and the ID are needed too. In the others the
        // event is invalid already, and removing more would prove nothing. The name is put back
        // before the ID is removed, so that each is tested alone.
        if (c.valid) {
            e.SetName(QString());
            EXPECT_FALSE(e.IsValid()) << c.what;
            e.SetName(QStringLiteral("N"));
            e.SetID(QString());
            EXPECT_FALSE(e.IsValid()) << c.what;
        }
    }
}

TEST_F(EventTest, AvailabilityFollowsThePinnedClock)
{
    TDateTime now = 0;
    // The lambda captures by reference, so each later assignment to the local variable moves the
    // clock without installing it again.
    ZoltTime::SetClockForTests([&now] { return now; });
    TDO_Event_Quorvel q;
    now = At(2024, 3, 6, 12, 0);
    // No window at all means available at any time, but a window with only an open counts as
    // closed. The two states must not be treated alike.
    EXPECT_TRUE(q.IsAvailable());   // no window at all
    q.SetAvailabilityStartUTC(At(2024, 3, 6, 9, 0));
    EXPECT_FALSE(q.IsAvailable());  // an open without a close
    q.SetAvailabilityStopUTC(At(2024, 3, 6, 17, 0));
    // Both ends belong to the window: at exactly 9:00 and 17:00 the document is available, one
    // second outside it is not.
    const struct { TDateTime now; bool available; } cases[] = {
        {At(2024, 3, 6, 8, 59, 59), false}, {At(2024, 3, 6, 9, 0), true},
        {At(2024, 3, 6, 17, 0), true}, {At(2024, 3, 6, 17, 0, 1), false},
    };
    for (const auto& c : cases) {
        now = c.now;
        EXPECT_EQ(q.IsAvailable(), c.available) << S(TDateTimeTool::DateTime_ToString(c.now));
    }
}

TEST_F(EventTest, LateCalculationModeAndItsTexts)
{
    TDO_Event e;
    // The mode is not stored but follows from the duration limit: a positive limit measures the
    // student's own time, while zero or a negative number means lateness counts from the close.
    for (const auto& [limit, mode] : {std::pair{-5, TDO_Event::lcmAFTERAvailabilityStop},
                                      std::pair{0, TDO_Event::lcmAFTERAvailabilityStop},
                                      std::pair{1, TDO_Event::lcmLONGERthanDurationLimit}}) {
        e.Quorvel()->SetDurationLimit_InMinutes(limit);
        EXPECT_EQ(e.LateCalculationMode(), mode) << limit;
    }
    EXPECT_EQ(S(TDO_Event::LateCalculationMode_ToString(TDO_Event::lcmNone)), "None");
    EXPECT_EQ(S(TDO_Event::LateCalculationMode_ToString(TDO_Event::lcmAFTERAvailabilityStop)), "AfterAvailabilityStop");
    EXPECT_EQ(S(TDO_Event::LateCalculationMode_ToString(TDO_Event::lcmLONGERthanDurationLimit)),
              "LongerThanDurationLimit");
    // A value outside the enumeration gives an empty text, which differs from the "None" of
    // lcmNone.
    EXPECT_EQ(S(TDO_Event::LateCalculationMode_ToString(static_cast<TDO_Event::TLateCalculationMode>(3))), "");
    // Reading looks for a key word anywhere in the text and ignores case. The availability stop is
    // looked for first, so a text with both words gives that mode. With a space inside,
    // "Availability Stop" does not contain the key word and reads as lcmNone.
    const struct { const char* text; TDO_Event::TLateCalculationMode mode; } reads[] = {
        {"afteravailabilitystop", TDO_Event::lcmAFTERAvailabilityStop},
        {"LongerThanDurationLimit", TDO_Event::lcmLONGERthanDurationLimit},
        {"xxDURATIONLIMITxx", TDO_Event::lcmLONGERthanDurationLimit},
        {"DurationLimit or AvailabilityStop", TDO_Event::lcmAFTERAvailabilityStop},
        {"None", TDO_Event::lcmNone},
        {"", TDO_Event::lcmNone},
        {"Availability Stop", TDO_Event::lcmNone},
    };
    for (const auto& c : reads)
        EXPECT_EQ(TDO_Event::LateCalculationMode_FromString(QString::fromUtf8(c.text)), c.mode) << c.text;
}

// Without a student, or with one who has no times of their own, the event's window applies. A
// student's own times replace it entirely; they are not combined with it, so here the student's
// window lies a full day later.
TEST_F(EventTest, AvailabilityWindowOfAStudent)
{
    TDO_Event e;
    e.Quorvel()->SetAvailabilityStartUTC(At(2024, 3, 6, 9, 0));
    e.Quorvel()->SetAvailabilityStopUTC(At(2024, 3, 6, 17, 0));
    TDO_Event_StudentEntry s;
    EXPECT_EQ(e.CalculateAvailabilityStart(nullptr), At(2024, 3, 6, 9, 0));
    EXPECT_EQ(e.CalculateAvailabilityStop(&s), At(2024, 3, 6, 17, 0));
    s.SetAvailabilityStartUTC(At(2024, 3, 7, 9, 0));
    s.SetAvailabilityStopUTC(At(2024, 3, 7, 17, 0));
    EXPECT_EQ(e.CalculateAvailabilityStart(&s), At(2024, 3, 7, 9, 0));
    EXPECT_EQ(e.CalculateAvailabilityStop(&s), At(2024, 3, 7, 17, 0));
}

// One row of the deadline table. Listed and given are separate because the calculation asks both
// whether the event has any students and whether it was handed one. The close of the event is the
// same in every row.
struct DeadlineCase {
    const char* what;
    qint32 limit;
    bool listed;      // the event has students
    bool given;       // a student is passed
    TDateTime checkedOut, ownStart, ownStop;
    qint32 accomm;
    TDateTime eventStart;
    TDateTime expected;
};

TEST_F(EventTest, SubmissionDeadline)
{
    const TDateTime open = At(2024, 3, 6, 9, 0);
    const TDateTime close = At(2024, 3, 6, 17, 0);
    // Without a limit the deadline is the student's own close, or else the event's, and extra
    // minutes do not count. With one, it is a start plus limit plus positive accommodation: 10:00
    // plus 90 plus 30 minutes gives 12:00. The start is the checkout, else the own open, else the
    // event's open. The checkout wins even when it is earlier than the own open, hence 11:30. If
    // no student is given, the event's open comes back without any minutes.
    const DeadlineCase cases[] = {
        {"no limit, no student", 0, true, false, 0, 0, 0, 0, open, close},
        {"no limit, student without own close", 0, true, true, At(2024, 3, 6, 10, 0), 0, 0, 30, open, close},
        {"no limit, own close", 0, true, true, 0, 0, At(2024, 3, 6, 18, 0), 30, open, At(2024, 3, 6, 18, 0)},
        {"limit, event without students", 90, false, true, At(2024, 3, 6, 10, 0), 0, 0, 0, open, close},
        {"limit, no student given", 90, true, false, 0, 0, 0, 0, open, open},
        {"limit, checked out, with accommodation", 90, true, true, At(2024, 3, 6, 10, 0), 0, 0, 30, open,
         At(2024, 3, 6, 12, 0)},
        {"limit, checkout before own open", 90, true, true, At(2024, 3, 6, 10, 0), At(2024, 3, 6, 11, 0), 0, 0,
         open, At(2024, 3, 6, 11, 30)},
        {"limit, own open", 90, true, true, 0, At(2024, 3, 6, 11, 0), At(2024, 3, 6, 20, 0), 0, open,
         At(2024, 3, 6, 12, 30)},
        {"limit, event open", 90, true, true, 0, 0, 0, 0, open, At(2024, 3, 6, 10, 30)},
        {"limit, negative accommodation ignored", 90, true, true, 0, 0, 0, -10, open, At(2024, 3, 6, 10, 30)},
        {"limit, one accommodation minute", 90, true, true, 0, 0, 0, 1, open, At(2024, 3, 6, 10, 31)},
        {"limit, nothing set at all", 90, true, true, 0, 0, 0, 0, 0, ZoltTime::EncodeTime(1, 30, 0, 0)},
        {"limit, exact to the millisecond", 90, true, true, At(2024, 3, 6, 10, 0, 0, 123), 0, 0, 0, open,
         At(2024, 3, 6, 11, 30, 0, 123)},
    };
    for (const DeadlineCase& c : cases) {
        TDO_Event e;
        e.Quorvel()->SetDurationLimit_InMinutes(c.limit);
        e.Quorvel()->SetAvailabilityStartUTC(c.eventStart);
        e.Quorvel()->SetAvailabilityStopUTC(close);
        auto s = Student(QStringLiteral("1001"), QString(), c.accomm);
        s->SetCheckedOutUTC(c.checkedOut);
        s->SetAvailabilityStartUTC(c.ownStart);
        s->SetAvailabilityStopUTC(c.ownStop);
        // The list gets a copy, because the original is still needed as the argument of the
        // calculation. An event with no students ignores the duration limit and uses its close.
        if (c.listed)
            e.Students()->AddEntry(std::make_unique<TDO_Event_StudentEntry>(*s));
        const TDateTime got = e.CalculateSubmissionDeadline(c.given ? s.get() : nullptr);
        EXPECT_EQ(Ms(got), Ms(c.expected)) << c.what << ": " << S(TDateTimeTool::DateTimeZ_ToString(got));
    }
}

TEST_F(EventTest, AccommodationPINComesFromTheSecureSource)
{
    quint32 askedBound = 0;
    quint32 value = 0;
    // The replacement records the bound it was asked for and returns a chosen value. This shows
    // that the PIN is drawn with one request below 9999 and padded to four digits, so 42 becomes
    // 0042.
    Zolt::SetRandomForTests([&](quint32 bound) { askedBound = bound; return value; });
    for (const auto& [draw, text] : {std::pair{0u, "0000"}, std::pair{42u, "0042"}, std::pair{9998u, "9998"}}) {
        value = draw;
        EXPECT_EQ(S(TDO_Event::GenerateAccommodationPIN()), text);
        EXPECT_EQ(askedBound, 9999u);
    }
    // From here on the real source is used. Its values are unpredictable, so only the form is
    // checked: four characters that read as a number from 0 to 9998.
    Zolt::SetRandomForTests({});
    for (int i = 0; i < 200; ++i) {
        const QString pin = TDO_Event::GenerateAccommodationPIN();
        ASSERT_EQ(pin.size(), 4) << S(pin);
        bool ok = false;
        const int n = pin.toInt(&ok);
        ASSERT_TRUE(ok && n >= 0 && n <= 9998) << S(pin);
    }
}

// ---------------------------------------------------------------------------------------
// Codes and storage names

TEST_F(EventTest, EventCodes)
{
    // Each row holds the input, the stored code and the form for display. Storing removes the
    // spaces and capitalises a to z; the display form splits the code into groups of three from
    // the left. ABCDEFG becomes ABC DEF G, with a shorter last group and no blank after it.
    const struct { const char* in; const char* stored; const char* pretty; } cases[] = {
        {"abc def", "ABCDEF", "ABC DEF"},
        {" abcdefg ", "ABCDEFG", "ABC DEF G"},
        {"a b c d e f g h i", "ABCDEFGHI", "ABC DEF GHI"},
        {"ab", "AB", "AB"},
        {"", "", ""},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", "\xC3\xA9T\xC3\xA9"},   // only a-z change case
    };
    for (const auto& c : cases) {
        TDO_Event e;
        e.SetID(QString::fromUtf8(c.in));
        EXPECT_EQ(S(e.ID()), c.stored) << c.in;
        EXPECT_EQ(S(e.ID_Pretty()), c.pretty) << c.in;
        // The static function is given the raw input and must do the clean-up itself to reach the
        // same text as the stored code does.
        EXPECT_EQ(S(TDO_Event::PrettifyID(QString::fromUtf8(c.in))), c.pretty) << c.in;
    }
    TDO_Event e;
    e.SetName(QStringLiteral("  N  "));
    e.SetPassword(QStringLiteral("\tP "));
    e.SetAccommPIN(QStringLiteral(" 12 "));
    EXPECT_EQ(S(e.Name() + e.Password() + e.AccommPIN()), "NP12");
}

TEST_F(EventTest, StorageNamesOnlyFromSafeIDs)
{
    // The tab is written as a character reference, because an XML parser turns a literal tab in an
    // attribute into a space, which would then be removed to leave a usable code. The literal with
    // the umlaut is split because B is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    const struct { const char* id; const char* folder; } cases[] = {
        {"ABC123", "ABC123/"},
        {"abc123", "ABC123/"},
        {" A B ", "AB/"},          // spaces go as the code's normal form says
        {"../x", ""},
        {"A/B", ""},
        {"A\\B", ""},
        {"..", ""},
        {"A.B", ""},
        {"A&#9;B", ""},            // a tab inside
        {"\xC3\x84" "B", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // As read from a request: the text stands as it came.
        TDO_Event e;
        // SetID would clean the text first. Loading leaves it raw, so the storage functions have
        // to normalise and check it themselves, which is why abc123 still gives the folder
        // ABC123/.
        ASSERT_TRUE(e.LoadFrom_String(Doc(QStringLiteral(R"(<event id="%1"/>)").arg(QString::fromUtf8(c.id))), QString()));
        const std::string folder = c.folder;
        EXPECT_EQ(S(e.RecommendedStorageFolder()), folder);
        // An ID that is turned down gives an empty text for all three names, not just for the
        // folder. Callers can take an empty text as the sign that there is no place to store the
        // event.
        if (folder.empty()) {
            EXPECT_EQ(S(e.RecommendedStorageFilename()), "");
            EXPECT_EQ(S(e.RecommendedStorageUploadFolder()), "");
        } else {
            // Cuts the slash off the folder to get the code, which is also the base name of the
            // event's document: ABC123/ABC123.xml, with the uploads in ABC123/UploadedDocs/.
            const std::string code = folder.substr(0, folder.size() - 1);
            EXPECT_EQ(S(e.RecommendedStorageFilename()), folder + code + ".xml");
            EXPECT_EQ(S(e.RecommendedStorageUploadFolder()), folder + "UploadedDocs/");
        }
        // The identifier is the ID exactly as it was read, without normalising or checking, even
        // when the three names above are empty.
        EXPECT_EQ(S(e.RecommendedStorageIdentifier()), S(e.ID()));
    }
}

// ---------------------------------------------------------------------------------------
// Requests

TEST_F(EventTest, RequestActionTexts)
{
    // The position in the array is the numeric value of the action, so inserting an action in the
    // enumeration shifts the texts. The first is raNone and the last lies beyond the known
    // actions; both give an empty text.
    const char* texts[] = {"", "Create from Quorvel", "Update from Quorvel", "Fetch",
                           "Fetch for Examinee (exclude resources)", "Fetch for Examinee (include resources)",
                           "Fetch with Uploaded List", ""};
    for (int a = 0; a <= 7; ++a) {
        EXPECT_EQ(S(R::Action_ToString(static_cast<R::TAction>(a))), texts[a]) << a;
        // The two outer values are left out of the way back, because an empty text always reads as
        // raNone.
        if (a >= 1 && a <= 6) {
            EXPECT_EQ(R::Action_FromString(QString::fromUtf8(texts[a])), a);
            EXPECT_EQ(R::Action_FromString(QString::fromUtf8(texts[a]).toUpper()), a);
            EXPECT_EQ(R::Action_FromString(QString::fromUtf8(texts[a]).toLower()), a);
        }
    }
    // The match covers the whole text: a trailing blank or only the first word of an action is not
    // recognised.
    EXPECT_EQ(R::Action_FromString(QStringLiteral("Fetch ")), R::raNone);
    EXPECT_EQ(R::Action_FromString(QString()), R::raNone);
    EXPECT_EQ(R::Action_FromString(QStringLiteral("Create")), R::raNone);
}

using Change = std::function<void(TDO_Event_Request&)>;

// Pairs an action with the changes that must each make its request invalid. The text beside a
// change names the missing part in a failure message.
struct ValidityCase {
    R::TAction action;
    std::vector<std::pair<const char*, Change>> blanks;   // each alone makes it invalid
};

TEST_F(EventTest, RequestValidityPerAction)
{
    // Builds a fresh, completely filled request on each call, so a change made for one check
    // cannot influence the next.
    auto full = [](R::TAction action) {
        auto r = std::make_unique<TDO_Event_Request>();
        FillRequest(*r);
        r->SetAction(action);
        return r;
    };
    const Change noVersion = [](R& r) { r.SetClientVersion(QString()); };
    // The setter removes the spaces, so this leaves an empty ID and also shows that blanks do not
    // pass for one.
    const Change noID = [](R& r) { r.SetID(QStringLiteral("  ")); };
    const Change noPassword = [](R& r) { r.SetPassword(QString()); };
    const std::vector<ValidityCase> cases = {
        {R::raCreateFromQuorvel,
         {{"client version", noVersion}, {"password", noPassword},
          {"card token", [](R& r) { r.SetCardToken(QString()); }},
          {"receipt e-mail", [](R& r) { r.SetReceiptEmail(QString()); }}}},
        {R::raUpdateFromQuorvel,
         {{"client version", noVersion}, {"authorisation", [](R& r) { r.SetAuthPassword(QString()); }},
          {"ID", noID}, {"name", [](R& r) { r.SetName(QString()); }}, {"password", noPassword},
          {"document name", [](R& r) { r.Quorvel()->SetResourceFilename(QString()); }},
          {"document bytes", [](R& r) { r.Quorvel()->ResourceFileData()->Clear(); }},
          {"open", [](R& r) { r.Quorvel()->SetAvailabilityStartUTC(0); }},
          {"close", [](R& r) { r.Quorvel()->SetAvailabilityStopUTC(0); }},
          {"close before open", [](R& r) {
               r.Quorvel()->SetAvailabilityStopUTC(r.Quorvel()->AvailabilityStartUTC() - kMs); }},
          {"extensions", [](R& r) { r.Quorvel()->UploadFileExtenstions().clear(); }},
          {"kilobyte limit", [](R& r) { r.Quorvel()->SetUploadKilobyteLimit(0); }},
          {"count limit", [](R& r) { r.Quorvel()->SetUploadCountLimit(0); }}}},
        {R::raFetch, {{"client version", noVersion}, {"ID", noID}, {"password", noPassword}}},
        {R::raFetchWithUploadedList, {{"client version", noVersion}, {"ID", noID}, {"password", noPassword}}},
        {R::raFetchForStudent_ExcludeResources, {{"client version", noVersion}, {"ID", noID}}},
        {R::raFetchForStudent_IncludeResources, {{"client version", noVersion}, {"ID", noID}}},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(S(R::Action_ToString(c.action)));
        auto base = full(c.action);
        // Must hold before anything is removed; otherwise the failures expected below could have
        // some other cause than the field that was blanked.
        ASSERT_TRUE(base->IsValid());
        // The students and the duration limit play no part.
        base->Students()->Initialize();
        base->Quorvel()->SetDurationLimit_InMinutes(-3);
        EXPECT_TRUE(base->IsValid());
        for (const auto& [what, blank] : c.blanks) {
            auto r = full(c.action);
            blank(*r);
            EXPECT_FALSE(r->IsValid()) << what;
        }
    }
    // Every field is filled here, so it is the action alone that makes these requests invalid: no
    // action at all, and a number beyond the known ones.
    EXPECT_FALSE(full(R::raNone)->IsValid());
    EXPECT_FALSE(full(static_cast<R::TAction>(7))->IsValid());
    // Student fetches need no password.
    auto student = full(R::raFetchForStudent_IncludeResources);
    student->SetPassword(QString());
    EXPECT_TRUE(student->IsValid());
    // Update: close equal to open is fine.
    auto update = full(R::raUpdateFromQuorvel);
    update->Quorvel()->SetAvailabilityStopUTC(update->Quorvel()->AvailabilityStartUTC());
    EXPECT_TRUE(update->IsValid());
}

// A create request can be paid for in two ways: by card, which needs both a token and a receipt
// address, or by a valid coupon transaction. The steps take the card away piece by piece while the
// coupon is completed.
TEST_F(EventTest, CreateRequestPaysByCardOrByCoupon)
{
    TDO_Event_Request r;
    FillRequest(r);
    r.SetReceiptEmail(QString());
    EXPECT_FALSE(r.IsValid());   // a token without a receipt address and no coupon
    r.CouponTransaction()->SetToken(QStringLiteral("{T-1}"));
    EXPECT_FALSE(r.IsValid());   // a coupon transaction without a code is not valid
    r.CouponTransaction()->CouponCode()->SetCode(QStringLiteral("ab12cd"));
    EXPECT_TRUE(r.IsValid());
    // The receipt address is already gone, so after this the coupon is the only payment left, and
    // it is enough by itself.
    r.SetCardToken(QString());
    EXPECT_TRUE(r.IsValid());
}

TEST_F(EventTest, PaymentChargeFromCouponUsesTheLocalClock)
{
    ZoltTime::SetClockForTests([] { return At(2024, 1, 10, 15, 0); });   // 10:00 in New York (EST)
    TDO_Event e;
    // The event starts with a card charge of 1500 and a receipt link. The zero amount and the
    // empty link below therefore show that the coupon replaces the whole charge, not only its ID.
    FillEvent(e);
    e.SetPaymentChargeFromCoupon(QStringLiteral("AB12CD"), QStringLiteral("{T-1}"));
    EXPECT_EQ(S(e.PaymentCharge()->ID()), "Coupon Code: AB12CD; Transaction ID: {T-1}");
    EXPECT_EQ(e.PaymentCharge()->Amount(), 0);
    EXPECT_TRUE(e.PaymentCharge()->ReceiptUrl().isEmpty());
    // The pinned clock says 15:00 UTC, and the charge holds the local 10:00. A test that expected
    // the pinned time itself would fail by five hours.
    EXPECT_EQ(Ms(e.PaymentCharge()->CreatedUTC()), Ms(At(2024, 1, 10, 10, 0)));
}

// ---------------------------------------------------------------------------------------
// Event with uploads

TEST_F(EventTest, UploadedListIsSortedAfterReadingAndSearchable)
{
    // The entries are added out of order and differ in the case of the student ID, so that each
    // sort key has something to decide: the student first, then the protected information, then
    // the creation time.
    const TDateTime t1 = At(2024, 3, 6, 11, 0), t2 = At(2024, 3, 6, 12, 0);
    TDO_Event_WithUploadedList ul;
    ul.Upload_AddEntry(Upload(QStringLiteral("Bob"), QStringLiteral("2"), t1));
    ul.Upload_AddEntry(Upload(QStringLiteral("ann"), QStringLiteral("9"), t1));
    ul.Upload_AddEntry(Upload(QStringLiteral("Ann"), QStringLiteral("1"), t2));
    ul.Upload_AddEntry(Upload(QStringLiteral("Ann"), QStringLiteral("1"), t1));
    EXPECT_EQ(ul.Upload_AddEntry(nullptr), -1);
    for (const char* id : {"9", "10", "b"})
        ul.Students_WithoutAnUpload_AddEntry(Student(QString::fromUtf8(id)));
    ul.Students_WhoHaveUploaded_AddEntry(Student(QStringLiteral("Bob")));
    ul.Students_WhoHaveUploaded_AddEntry(Student(QStringLiteral("Ann")));

    // The order is checked on a record read back from the saved text, as it is the reading that
    // sorts.
    TDO_Event_WithUploadedList back;
    ASSERT_TRUE(back.LoadFrom_String(ul.SaveTo_String(), QString()));
    std::vector<std::string> uploads;
    for (const auto& u : back.Uploads())
        uploads.push_back(S(u->StudentID() + QLatin1Char('/') + u->ProtectedInfo() + QLatin1Char('/')
                            + TDateTimeTool::DateTime_ToString(u->CreatedUTC())));
    // Ann and ann count as the same student, so their entries are ordered by the protected
    // information, 1 before 9. The two entries with 1 are then ordered by time, 11:00 before
    // 12:00.
    EXPECT_EQ(uploads, (std::vector<std::string>{"Ann/1/2024/03/06 - 11:00:00 AM", "Ann/1/2024/03/06 - 12:00:00 PM",
                                                 "ann/9/2024/03/06 - 11:00:00 AM", "Bob/2/2024/03/06 - 11:00:00 AM"}));
    // The students of the two lists are in text order, also when their IDs are numbers.
    ASSERT_EQ(back.Students_WithoutAnUpload().size(), 3u);
    EXPECT_EQ(S(back.Students_WithoutAnUpload()[0]->ID()), "10");
    EXPECT_EQ(S(back.Students_WithoutAnUpload()[1]->ID()), "9");
    EXPECT_EQ(S(back.Students_WithoutAnUpload()[2]->ID()), "b");
    EXPECT_EQ(S(back.Students_WhoHaveUploaded()[0]->ID()), "Ann");

    // Two uploads match here, at 0 and 1, and the first is returned. That is unlike FindIndex of
    // the student list, which gives the last match.
    EXPECT_EQ(back.Upload_FindIndex_ByStudentIDandProtectedInfo(QStringLiteral("ANN"), QStringLiteral("1")), 0);
    EXPECT_EQ(back.Upload_FindIndex_ByStudentIDandProtectedInfo(QStringLiteral("ann"), QStringLiteral("9")), 2);
    // Both values have to match in the same entry: ann exists and so does 2, but the 2 belongs to
    // Bob.
    EXPECT_EQ(back.Upload_FindIndex_ByStudentIDandProtectedInfo(QStringLiteral("ann"), QStringLiteral("2")), -1);
    EXPECT_EQ(back.Upload_FindEntry_ByStudentIDandProtectedInfo(QStringLiteral("bob"), QStringLiteral("2")),
              back.Uploads()[3].get());
    EXPECT_EQ(back.Upload_FindEntry_ByStudentIDandProtectedInfo(QStringLiteral("bob"), QStringLiteral("9")), nullptr);
    EXPECT_EQ(back.Upload_FindIndex_ByStudentIDONLY(QStringLiteral("BOB")), 3);
    EXPECT_EQ(back.Upload_FindIndex_ByStudentIDONLY(QStringLiteral("Cy")), -1);
    EXPECT_EQ(back.Students_WithoutAnUpload_FindIndex_ByID(QStringLiteral("B")), 2);
    EXPECT_EQ(back.Students_WithoutAnUpload_FindEntry_ByID(QStringLiteral("9")),
              back.Students_WithoutAnUpload()[1].get());
    EXPECT_EQ(back.Students_WhoHaveUploaded_FindIndex_ByID(QStringLiteral("9")), -1);
    EXPECT_EQ(back.Students_WhoHaveUploaded_FindEntry_ByID(QStringLiteral("bob")),
              back.Students_WhoHaveUploaded()[1].get());
    EXPECT_EQ(back.Students_WithoutAnUpload_FindEntry_ByID(QStringLiteral("Ann")), nullptr);
    EXPECT_EQ(back.Students_WhoHaveUploaded_AddEntry(nullptr), -1);
}

// Adds a temporary folder with a data folder inside it. Being derived from EventTest, it keeps the
// resetting of clock and random source. The folder and all that was stored in it disappear when
// the fixture is destroyed.
class BuildUploadsTest : public EventTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps gtest from running the test body, so no test works with a
        // folder that does not exist.
        ASSERT_TRUE(tmp.isValid());
        data = tmp.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));
        code = ExchangeCode();
    }
    // Stores one upload with five bytes of data as the server does.
    void Store(const QString& folder, const QString& student, const QString& file)
    {
        auto u = Upload(student, QStringLiteral("55"), At(2024, 3, 6, 11, 0));
        // The bytes are there to be left out: after the uploads are listed, a size of zero shows
        // that the data was dropped and not merely absent from the file.
        u->FileData()->Write(QByteArray("12345"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The file is enciphered with the exchange code, so the same code has to be passed when
        // the uploads are built from disk.
        ASSERT_TRUE(u->SaveTo_File(QDir(folder).filePath(file), code));
    }
    void AddStudents(TDO_Event& e)
    {
        // Three students, so that a test can have some with uploads and some without. The IDs are
        // the ones the stored files refer to.
        for (const char* id : {"1001", "1002", "1003"})
            e.Students()->AddEntry(Student(QString::fromUtf8(id)));
    }

    QTemporaryDir tmp;
    QString data;
    QString code;
};

TEST_F(BuildUploadsTest, LoadsTheEventsStoredUploads)
{
    // This must match what the event derives from its ID: the code in capitals, then UploadedDocs.
    // The test sets the ID in small letters and relies on the setter to reach the same folder.
    const QString folder = data + QStringLiteral("/ABC123/UploadedDocs");
    Store(folder, QStringLiteral("1001"), QStringLiteral("1001_55_1.xml"));
    Store(folder, QStringLiteral("1001"), QStringLiteral("1001_55_2.xml"));
    Store(folder, QStringLiteral("1003"), QStringLiteral("1003_55_1.txt"));          // not *.xml
    Store(folder + QStringLiteral("/sub"), QStringLiteral("1003"), QStringLiteral("x.xml"));  // not directly inside
    {
        // The inner block ends the life of the file object, which closes the file and writes its
        // content out before the folder is read.
        QFile junk(folder + QStringLiteral("/junk.xml"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a document");
    }
    TDO_Event_WithUploadedList ul;
    ul.SetID(QStringLiteral("abc123"));
    AddStudents(ul);
    // The unreadable junk.xml is passed over: it neither stops the other files from being loaded
    // nor turns the result into false.
    EXPECT_TRUE(ul.BuildUploadsFromDisk(data, code));
    ASSERT_EQ(ul.Uploads().size(), 2u);
    for (const auto& u : ul.Uploads()) {
        EXPECT_EQ(S(u->StudentID()), "1001");
        EXPECT_EQ(u->FileData()->Size(), 0);   // the list carries no file data
        EXPECT_EQ(S(u->Filename()), "a.pdf");
    }
    // Two uploads from one student give a single entry in this list. Student 1003 counts as having
    // none, because both files stored under that ID were ignored.
    ASSERT_EQ(ul.Students_WhoHaveUploaded().size(), 1u);
    EXPECT_EQ(S(ul.Students_WhoHaveUploaded()[0]->ID()), "1001");
    ASSERT_EQ(ul.Students_WithoutAnUpload().size(), 2u);
    EXPECT_EQ(S(ul.Students_WithoutAnUpload()[1]->ID()), "1003");

    // Without an upload folder the students are still split.
    TDO_Event_WithUploadedList none;
    none.SetID(QStringLiteral("XYZ9"));
    AddStudents(none);
    // False only tells that there was no folder to read. The split is still made, with all three
    // students in the list of those without an upload.
    EXPECT_FALSE(none.BuildUploadsFromDisk(data + QLatin1Char('/'), code));
    EXPECT_TRUE(none.Uploads().empty());
    EXPECT_EQ(none.Students_WithoutAnUpload().size(), 3u);
}

TEST_F(BuildUploadsTest, AnUnsafeIDReadsNothing)
{
    // Stored uploads that a hostile ID could reach: beside the data folder and in it.
    Store(tmp.filePath(QStringLiteral("x/UploadedDocs")), QStringLiteral("1001"), QStringLiteral("a.xml"));
    // An empty ID would lead to this folder if its empty storage name were simply joined to the
    // data folder.
    Store(data + QStringLiteral("/UploadedDocs"), QStringLiteral("1001"), QStringLiteral("b.xml"));
    Store(data, QStringLiteral("1001"), QStringLiteral("c.xml"));
    for (const char* id : {"../x", "A/B", "", ".."}) {
        SCOPED_TRACE(id);
        TDO_Event_WithUploadedList ul;
        // The ID is loaded and not set, so that it reaches the storage check as raw text.
        ASSERT_TRUE(ul.LoadFrom_String(Doc(QStringLiteral(R"(<event_with_uploaded_list id="%1"/>)")
                                               .arg(QString::fromUtf8(id))), QString()));
        AddStudents(ul);
        EXPECT_FALSE(ul.BuildUploadsFromDisk(data, code));
        EXPECT_TRUE(ul.Uploads().empty());
        EXPECT_TRUE(ul.Students_WhoHaveUploaded().empty());
        // This differs from a missing upload folder, where the students are still split. With an
        // ID that gives no storage name the method stops earlier and leaves this list empty too,
        // although the event has three students.
        EXPECT_TRUE(ul.Students_WithoutAnUpload().empty());
    }
}

TEST_F(EventTest, QuestionDocumentFromAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("exam.pdf"));
    {
        // The file object lives only in this block, so the content is written out and the file
        // closed before it is read through the link.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.7 question");
    }
    const QString link = dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(path, link));

    TDO_Event_Quorvel q;
    ASSERT_TRUE(q.SetResourceFileNameAndData(link));   // a link is followed
    // The name comes from the path that was given, the bytes from the file the link points to.
    EXPECT_EQ(S(q.ResourceFilename()), "link.pdf");
    EXPECT_EQ(q.ResourceFileData()->Data(), QByteArray("%PDF-1.7 question"));
    ASSERT_TRUE(q.SetResourceFileNameAndData(path));
    EXPECT_EQ(S(q.ResourceFilename()), "exam.pdf");

    for (const QString& bad : {dir.filePath(QStringLiteral("missing.pdf")), dir.path()}) {
        // A good file is loaded first each time, so the checks below show that a failure clears
        // the earlier name and data and does not leave the old document in place. A folder fails
        // in the same way as a missing file.
        ASSERT_TRUE(q.SetResourceFileNameAndData(path));
        EXPECT_FALSE(q.SetResourceFileNameAndData(bad)) << S(bad);
        EXPECT_TRUE(q.ResourceFilename().isEmpty());
        EXPECT_EQ(q.ResourceFileData()->Size(), 0);
    }
}

} // namespace
