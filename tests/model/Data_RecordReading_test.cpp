// What the records read from documents that are not the ones they write: attributes in any
// order, missing or given twice, names that are near misses, every date form the reader
// takes, and Base64 bulk data broken into other lines or holding bad characters. The
// expected values are what reading has always given; any faster way of reading must agree.
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_XML_WellFormed.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// Puts the record one level below the root, where the loaders look for it. The text is joined in
// unescaped, so a caller passes finished markup and writes its own references for characters such
// as & or <.
QString Doc(const QString& record)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?><Tovra>)") + record
        + QStringLiteral("</Tovra>");
}

// A date-time as its exact value (enough digits to tell any two doubles apart).
QString D(TDateTime v)
{
    return QString::number(v, 'g', 17);
}

// Dumps are built by concatenation: values may hold anything, "%1" included.
QString Dump(const TquilPayment_Data_ChargeSuccessful& c)
{
    return QStringLiteral("charge(") + D(c.CreatedUTC()) + u',' + c.ID() + u',' + QString::number(c.Amount()) + u','
        + c.ReceiptUrl() + u')';
}

QString Dump(const TDO_UploadedFile& u)
{
    // Brackets make an empty value and outer blanks visible. The file's bytes go out as hex, so a
    // zero or a non-text byte can be compared too. The charge is printed even when the document
    // had none, and then shows its defaults as charge(0,,0,).
    return QStringLiteral("created=") + D(u.CreatedUTC()) + QStringLiteral(" event=[") + u.EventID()
        + QStringLiteral("] student=[") + u.StudentID() + QStringLiteral("] info=[") + u.ProtectedInfo()
        + QStringLiteral("] copy=") + QString::number(u.CopyNumber()) + QStringLiteral(" file=[") + u.Filename()
        + QStringLiteral("] data=") + QString::fromLatin1(u.FileData()->Data().toHex()) + u' '
        + Dump(*u.PaymentCharge()) + QStringLiteral(" out=") + D(u.CheckedOutUTC()) + QStringLiteral(" due=")
        + D(u.SubmitDueUTC());
}

QString Dump(const TDO_Event_StudentEntry& s)
{
    // The three times print as day numbers through D, where 0 is the default of a missing or
    // refused date. The expected strings of the student tests depend on this exact order and these
    // labels.
    return QStringLiteral("id=[") + s.ID() + QStringLiteral("] pw=[") + s.Password() + QStringLiteral("] accomm=")
        + QString::number(s.Accomodation_Time_InMinutes()) + QStringLiteral(" out=") + D(s.CheckedOutUTC())
        + QStringLiteral(" start=") + D(s.AvailabilityStartUTC()) + QStringLiteral(" stop=")
        + D(s.AvailabilityStopUTC());
}

// Prints the whole event with one line for each list entry, in the order the record holds them.
// Two records therefore compare equal only if their lists agree in order and length as well as in
// content.
QString Dump(const TDO_Event_WithUploadedList& e)
{
    // Dereferenced without a test: the event has to hold this object even when its element was
    // left out, as TDocMaker does in about three of four documents, and also after a failed read.
    const TDO_Event_Quorvel& q = *e.Quorvel();
    // The extensions are joined with a bar so that the way the element's text was split shows: two
    // entries print as a|b, while one entry holding a line break would keep the break.
    QString r = QStringLiteral("event created=") + D(e.CreatedUTC()) + QStringLiteral(" id=[") + e.ID()
        + QStringLiteral("] name=[") + e.Name() + QStringLiteral("] pw=[") + e.Password() + QStringLiteral("] pin=[")
        + e.AccommPIN() + QStringLiteral("]\nquorvel file=[") + q.ResourceFilename() + QStringLiteral("] save=")
        + QString::number(q.ResourceAllowSave()) + QStringLiteral(" data=")
        + QString::fromLatin1(q.ResourceFileData()->Data().toHex()) + QStringLiteral(" start=")
        + D(q.AvailabilityStartUTC()) + QStringLiteral(" stop=") + D(q.AvailabilityStopUTC())
        + QStringLiteral(" deadline=") + D(q.SubmissionDeadlineUTC()) + QStringLiteral(" duration=")
        + QString::number(q.DurationLimit_InMinutes()) + QStringLiteral(" kb=")
        + QString::number(q.UploadKilobyteLimit()) + QStringLiteral(" count=") + QString::number(q.UploadCountLimit())
        + QStringLiteral(" extensions=[") + q.UploadFileExtenstions().join(u'|') + QStringLiteral("]\n")
        + Dump(*e.PaymentCharge()) + u'\n';
    for (const auto& s : e.Students()->Entries())
        r += QStringLiteral("student ") + Dump(*s) + u'\n';
    for (const auto& u : e.Uploads())
        r += QStringLiteral("upload ") + Dump(*u) + u'\n';
    // This list and the next hold the same kind of entry as the students above. The different
    // label in front makes an entry that ended up in the wrong list change the dump.
    for (const auto& s : e.Students_WhoHaveUploaded())
        r += QStringLiteral("uploaded ") + Dump(*s) + u'\n';
    for (const auto& s : e.Students_WithoutAnUpload())
        r += QStringLiteral("without ") + Dump(*s) + u'\n';
    return r;
}

// Loads a record from a well-formed document; the result and what the record then holds.
template <class T>
QString LoadAndDump(const QString& element)
{
    T record;
    // The result is kept and the record is dumped either way, because a failed load may leave some
    // values set. The Base64 cases below check exactly what remains after a failure.
    const bool ok = record.LoadFrom_String(Doc(element), QString());
    return (ok ? QStringLiteral("ok ") : QStringLiteral("failed ")) + Dump(record);
}

// Reads a record from an element that pugixml parsed without our check (so that an
// attribute may stand twice, which no document that loads can hold).
template <class T>
QString ReadUnchecked(const char* element)
{
    pugi::xml_document doc;
    // A fatal ASSERT cannot be used here, since it returns without a value and this function
    // returns a string. A failed parse is therefore recorded and the reading goes on.
    EXPECT_TRUE(doc.load_string(element)) << element;
    T record;
    // The parsed element is itself the root here, without the wrapper that Doc adds, so its node
    // goes straight to the record. No success flag comes back, which is why expected texts for
    // this helper start without "ok" or "failed".
    record.ReadFromNode(doc.document_element());
    return Dump(record);
}

// A row of UTF-8 texts. In three tests element is a complete element; in the date and Base64 tests
// it is just the attribute value or the element text, which the loop puts into a fixed element.
struct TCase {
    const char* element;
    const char* expected;
};

} // namespace

TEST(RecordReading, UploadAttributesInAnyOrderMissingOrNearMisses)
{
    // Dates print as days since 1899/12/30 with the time as a fraction: 2:05:09 PM is 50709 of
    // 86400 seconds, so 2024/03/06 gives 45357.5869. The copy number defaults to 1, not 0, so a
    // missing or empty one prints 1 while a written "0" stays 0. An amount of 2147483648 is one
    // beyond the 32-bit range and reads as the default 0; it is not cut to the largest value.
    const TCase cases[] = {
        // as written
        {R"(<uploadedfile created_utc="2024/03/06 - 2:05:09 PM" event_id="ABC123" examinee_id="1001" protected_info="55" copy_number="3" checked_out_utc="2024/03/06 - 12:00:00 PM" submit_due_utc="2024/03/06 - 1:30:00 PM"><filedata name="a.pdf">SGVsbG8=</filedata><payment_charge_succssful created_utc="2024/03/06 - 2:00:00 PM" id="ch_1" amount="250" receipt_url="https://r/1"/></uploadedfile>)",
         "ok created=45357.586909722224 event=[ABC123] student=[1001] info=[55] copy=3 file=[a.pdf] data=48656c6c6f charge(45357.583333333336,ch_1,250,https://r/1) out=45357.5 due=45357.5625"},
        // reversed, and the children the other way round
        {R"(<uploadedfile submit_due_utc="2024/03/06 - 1:30:00 PM" checked_out_utc="2024/03/06 - 12:00:00 PM" copy_number="3" protected_info="55" examinee_id="1001" event_id="ABC123" created_utc="2024/03/06 - 2:05:09 PM"><payment_charge_succssful receipt_url="https://r/1" amount="250" id="ch_1" created_utc="2024/03/06 - 2:00:00 PM"/><filedata name="a.pdf">SGVsbG8=</filedata></uploadedfile>)",
         "ok created=45357.586909722224 event=[ABC123] student=[1001] info=[55] copy=3 file=[a.pdf] data=48656c6c6f charge(45357.583333333336,ch_1,250,https://r/1) out=45357.5 due=45357.5625"},
        // shuffled, with attributes of other records and unknown ones in between
        {R"(<uploadedfile copy_number="3" x="1" examinee_id="1001" submit_due_utc="2024/03/06 - 1:30:00 PM" id="zz" created_utc="2024/03/06 - 2:05:09 PM" name="n" protected_info="55" checked_out_utc="2024/03/06 - 12:00:00 PM" event_id="ABC123"><other/><filedata x="y" name="a.pdf">SGVsbG8=</filedata></uploadedfile>)",
         "ok created=45357.586909722224 event=[ABC123] student=[1001] info=[55] copy=3 file=[a.pdf] data=48656c6c6f charge(0,,0,) out=45357.5 due=45357.5625"},
        // nothing at all: every default
        {R"(<uploadedfile/>)", "ok created=0 event=[] student=[] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        // only some
        {R"(<uploadedfile examinee_id="  spaced  " copy_number="0"><filedata/></uploadedfile>)", "ok created=0 event=[] student=[  spaced  ] info=[] copy=0 file=[] data= charge(0,,0,) out=0 due=0"},
        // names that are near misses: longer, shorter, other letter case, a prefix of a real one
        {R"(<uploadedfile examinee_id2="a" examinee_i="b" EXAMINEE_ID="c" examinee="d" event_idx="e" event_i="f" created="2024/03/06 - 2:05:09 PM" copy_numbers="9" copy_number_="8"><FILEDATA name="x">SGVsbG8=</FILEDATA><filedata2 name="y"/></uploadedfile>)",
         "ok created=0 event=[] student=[] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        // empty values
        {R"(<uploadedfile created_utc="" event_id="" examinee_id="" protected_info="" copy_number="" checked_out_utc="" submit_due_utc=""><filedata name="">  </filedata><payment_charge_succssful created_utc="" id="" amount="" receipt_url=""/></uploadedfile>)",
         "ok created=0 event=[] student=[] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        // values with references, characters beyond ASCII, and a leading U+FEFF kept
        {"<uploadedfile event_id=\"&#xFEFF;&#xFEFF;A&amp;B\" examinee_id=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" protected_info=\"&lt;&gt;&quot;&apos;\" copy_number=\" 7\"><filedata name=\"a&#10;b&#9;c&#13;\"/></uploadedfile>",
         "ok created=0 event=[\357\273\277\357\273\277A&B] student=[\303\251\342\202\254\360\237\230\200] info=[<>\"'] copy=7 file=[a\012b\011c\015] data= charge(0,,0,) out=0 due=0"},
        // the second of two filedata elements and two charges are not read
        {R"(<uploadedfile><filedata name="first">QQ==</filedata><filedata name="second">Qg==</filedata><payment_charge_succssful id="one"/><payment_charge_succssful id="two"/></uploadedfile>)",
         "ok created=0 event=[] student=[] info=[] copy=1 file=[first] data=41 charge(0,one,0,) out=0 due=0"},
        // integers at and beyond their range
        {R"(<uploadedfile copy_number="-2147483648"><payment_charge_succssful amount="2147483648"/></uploadedfile>)", "ok created=0 event=[] student=[] info=[] copy=-2147483648 file=[] data= charge(0,,0,) out=0 due=0"},
        {R"(<uploadedfile copy_number="+12"><payment_charge_succssful amount="-0"/></uploadedfile>)", "ok created=0 event=[] student=[] info=[] copy=12 file=[] data= charge(0,,0,) out=0 due=0"},
    };
    // Both sides are compared as UTF-8 std::string, so a mismatch prints readable text, and the
    // element is added to show which row failed.
    for (const TCase& c : cases)
        EXPECT_EQ(LoadAndDump<TDO_UploadedFile>(QString::fromUtf8(c.element)).toStdString(), c.expected) << c.element;
}

TEST(RecordReading, StudentAttributesInAnyOrderMissingOrNearMisses)
{
    // Values are kept with their blanks: " S 1 " comes back unchanged. A name counts only as a
    // whole, so passwords and pass leave the password empty, and accomodation_time_in_minute, one
    // letter short, leaves the minutes at 0.
    const TCase cases[] = {
        {R"(<event_student_entry exam_id="S1" password="pw" accomodation_time_in_minutes="30" checked_out_utc="2024/03/06 - 12:00:00 PM" availability_start_utc="2024/03/06 - 8:00:00 AM" availability_stop_utc="2024/03/06 - 11:00:00 AM"/>)",
         "ok id=[S1] pw=[pw] accomm=30 out=45357.5 start=45357.333333333336 stop=45357.458333333336"},
        {R"(<event_student_entry availability_stop_utc="2024/03/06 - 11:00:00 AM" availability_start_utc="2024/03/06 - 8:00:00 AM" checked_out_utc="2024/03/06 - 12:00:00 PM" accomodation_time_in_minutes="30" password="pw" exam_id="S1"/>)",
         "ok id=[S1] pw=[pw] accomm=30 out=45357.5 start=45357.333333333336 stop=45357.458333333336"},
        {R"(<event_student_entry password="pw" availability_start_utc="2024/03/06 - 8:00:00 AM" exam_id="S1"/>)", "ok id=[S1] pw=[pw] accomm=0 out=0 start=45357.333333333336 stop=0"},
        {R"(<event_student_entry exam_id=" S 1 " passwords="x" pass="y" exam_ids="z" availability_start="2024/03/06 - 8:00:00 AM" accomodation_time_in_minute="5"/>)",
         "ok id=[ S 1 ] pw=[] accomm=0 out=0 start=0 stop=0"},
        {R"(<event_student_entry/>)", "ok id=[] pw=[] accomm=0 out=0 start=0 stop=0"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LoadAndDump<TDO_Event_StudentEntry>(QString::fromUtf8(c.element)).toStdString(), c.expected) << c.element;
}

// XML forbids a repeated attribute, so these elements go through ReadUnchecked. The first one wins
// even when it is empty: examinee_id="" followed by "second" gives an empty student, so a reader
// must not take an empty value as a sign to look further.
TEST(RecordReading, AnAttributeGivenTwiceReadsItsFirstValue)
{
    const TCase uploads[] = {
        {R"(<uploadedfile examinee_id="first" copy_number="2" examinee_id="second" copy_number="5" created_utc="2024/03/06 - 2:05:09 PM" created_utc="2025/01/01 - 1:00:00 AM"><filedata name="a" name="b">QQ==</filedata></uploadedfile>)",
         "created=45357.586909722224 event=[] student=[first] info=[] copy=2 file=[a] data=41 charge(0,,0,) out=0 due=0"},
        {R"(<uploadedfile examinee_id="" examinee_id="second"/>)", "created=0 event=[] student=[] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
    };
    for (const TCase& c : uploads)
        EXPECT_EQ(ReadUnchecked<TDO_UploadedFile>(c.element).toStdString(), c.expected) << c.element;
    // The same rule for a value that cannot be converted: the first accomodation_time_in_minutes
    // is "x", which gives the default 0, and the usable 9 behind it is not tried.
    const TCase students[] = {
        {R"(<event_student_entry exam_id="A" password="p1" exam_id="B" password="p2" accomodation_time_in_minutes="x" accomodation_time_in_minutes="9"/>)",
         "id=[A] pw=[p1] accomm=0 out=0 start=0 stop=0"},
    };
    for (const TCase& c : students)
        EXPECT_EQ(ReadUnchecked<TDO_Event_StudentEntry>(c.element).toStdString(), c.expected) << c.element;
}

// Pins the reader's date grammar. 9:04:07 PM is 75847 of 86400 seconds, hence 43895.8778588 for
// 2020/03/05. Digits after the point count as milliseconds, so .5 adds 5 ms and not half a second.
// Before 1899/12/30 the time is taken away from the day number: 12/29 at 6:00 AM is -1 - 0.25 =
// -1.25. Midnight of 1899/12/30 is itself 0, the same as the default.
TEST(RecordReading, EveryDateFormTheReaderTakes)
{
    // Each text as the checked-out time of a student; the value read, or the default 0.
    const TCase cases[] = {
        {"2020/03/05 - 9:04:07 PM", "43895.877858796295"},
        {"2020/03/05 - 09:04:07 PM", "43895.877858796295"},
        {"2020/3/5 - 9:04:07 PM", "43895.877858796295"},
        {"2020/03/05 - 9:04:07 pm", "43895.877858796295"},
        {"2020/03/05 - 9:04:07 aM", "43895.377858796295"},
        {"2020/03/05 - 9:04:07PM", "43895.877858796295"},
        {"2020/03/05 - 9:04:07   PM", "43895.877858796295"},
        {"2020/03/05 - 9:04 PM", "43895.87777777778"},
        {"2020/03/05 - 21:04:07", "43895.877858796295"},
        {"2020/03/05 - 21:04", "43895.87777777778"},
        {"2020/03/05 21:04:07", "43895.877858796295"},
        {"2020/03/05 9:04:07 PM", "43895.877858796295"},
        {"  2020/03/05 - 9:04:07 PM  ", "43895.877858796295"},
        {"2020/03/05  -  9:04:07 PM", "43895.877858796295"},
        {"2020/03/05 -9:04:07 PM", "0"},
        {"2020/03/05- 9:04:07 PM", "0"},
        {"2020/03/05 - 9:04:07.250 PM", "43895.877861689813"},
        {"2020/03/05 - 21:04:07.250", "43895.877861689813"},
        {"2020/03/05 - 21:04:07.5", "43895.877858854168"},
        {"2020/03/05 - 21:04:07.", "0"},
        {"2020/03/05 - 12:00:00 AM", "43895"},
        {"2020/03/05 - 12:00:00 PM", "43895.5"},
        {"2020/03/05 - 12:30:00 am", "43895.020833333336"},
        {"2020/03/05 - 0:00:00 AM", "43895"},
        {"2020/03/05 - 0:00:00", "43895"},
        {"2020/03/05 - 13:00:00 PM", "0"},
        {"2020/03/05 - 23:59:59", "43895.999988425923"},
        {"2020/03/05 - 24:00:00", "0"},
        {"2020/03/05 - 9:60:00 PM", "0"},
        {"2020/03/05 - 9:04:60 PM", "0"},
        {"2020/03/05 - 123:04:07", "0"},
        {"2020/02/29 - 1:00:00 AM", "43890.041666666664"},
        {"2021/02/29 - 1:00:00 AM", "0"},
        {"2020/04/31 - 1:00:00 AM", "0"},
        {"2020/00/10 - 1:00:00 AM", "0"},
        {"2020/13/10 - 1:00:00 AM", "0"},
        {"0001/01/01 - 12:00:00 AM", "-693593"},
        {"9999/12/31 - 11:59:59 PM", "2958465.999988426"},
        {"10000/01/01 - 1:00:00 AM", "0"},
        {"1899/12/30 - 12:00:00 AM", "0"},
        {"1899/12/29 - 6:00:00 AM", "-1.25"},
        {"1800/01/01 - 6:00:00 PM", "-36522.75"},
        {"0100/01/01 - 1:00:00 AM", "-657434.04166666663"},
        {"100/01/01 - 1:00:00 AM", "-657434.04166666663"},
        {"05/03/2020 - 9:04:07 PM", "0"},
        {"2020-03-05 - 9:04:07 PM", "0"},
        {"2020/03/05", "0"},
        {"9:04:07 PM", "0"},
        {"", "0"},
        {" - ", "0"},
        {"2020/03/05 - ", "0"},
        {"2020/03/05 - 9:04:07 XM", "0"},
        {"2020/03/05 - 9:04:07 AM PM", "0"},
        {"2020/03/05 - 9:04:07 PM x", "0"},
        {"2020/03/05 - 9:04:07 P M", "0"},
        {"+2020/03/05 - 9:04:07 PM", "0"},
        {"2020/+3/05 - 9:04:07 PM", "0"},
        {"2020/03/05 - -9:04:07 PM", "0"},
        {"2020/03/05 - 9:-4:07 PM", "0"},
        {"2020/03/05 - 9::07 PM", "0"},
        {"2020/03/05 - 9:04:07:01 PM", "0"},
        {"2020/03/05 - 9:4:7 PM", "43895.877858796295"},
        {"2020/003/05 - 9:04:07 PM", "0"},
        {"2020/03/005 - 9:04:07 PM", "0"},
        {"2020/03/05 - 009:04:07 PM", "0"},
        {"2020/03/05 - 9:04:07.2500", "0"},
        {"2020/03/05&#9;-&#9;9:04:07 PM", "0"},
        {"2020/03/05 - 9:04:07&#10;PM", "43895.877858796295"},
        {"&#10;2020/03/05 - 9:04:07 PM&#13;", "43895.877858796295"},
        {"2020/03/05 - 9:04:07 PM\x01", "43895.877858796295"},
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x90/03/05 - 9:04:07 PM", "0"},
        {"2020/03/05 \xC2\xA0 9:04:07 PM", "0"},
        {"2020/03/05 - 9:04:07 \xEF\xBC\xB0M", "0"},
        {"2020/03/05 - 1:00:00 AM", "43895.041666666664"},
        {"2020/03/05 - 1:00:00 PM", "43895.541666666664"},
        {"2020/03/05 - 11:59:59 AM", "43895.499988425923"},
        {"2020/03/05 - 11:59:59 PM", "43895.999988425923"},
    };
    for (const TCase& c : cases) {
        // The text goes into the attribute as it stands, so a case that needs a real tab or line
        // feed writes it as a reference: by XML's rules a raw one in an attribute would be read as
        // a blank.
        const QString element =
            QStringLiteral(R"(<event_student_entry checked_out_utc="%1"/>)").arg(QString::fromUtf8(c.element));
        // A new entry for each text, so that a refused date shows the default 0 and not the time
        // left by the case before it.
        TDO_Event_StudentEntry s;
        // A date that cannot be read is not a fault of the document: loading has to succeed for
        // every row, the refused ones included, and just the field stays at its default.
        ASSERT_TRUE(s.LoadFrom_String(Doc(element), QString())) << c.element;
        EXPECT_EQ(D(s.CheckedOutUTC()).toStdString(), c.expected) << c.element;
    }
}

// Blanks and line breaks may stand anywhere in the data, even between single characters, but
// padding is strict: "SGVsbG8=" gives the five bytes of Hello, while "SGVsbG8" without its =
// fails. The - and _ of the URL alphabet fail as well. The 100-byte run is 136 characters, laid
// out in lines of 76, in one line, and in lines of 80.
TEST(RecordReading, Base64LineLengthsAndBadCharacters)
{
    // "Hello, world! 0123456789" (24 bytes) and a 100-byte run, in several layouts.
    const TCase cases[] = {
        {"SGVsbG8sIHdvcmxkISAwMTIzNDU2Nzg5", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f2c20776f726c64212030313233343536373839 charge(0,,0,) out=0 due=0"},
        {"SGVs\nbG8s\nIHdv\ncmxk\nISAw\nMTIz\nNDU2\nNzg5", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f2c20776f726c64212030313233343536373839 charge(0,,0,) out=0 due=0"},
        {"SGVsbG8sIHdvcmxk\r\nISAwMTIzNDU2Nzg5", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f2c20776f726c64212030313233343536373839 charge(0,,0,) out=0 due=0"},
        {"SGVsbG8sIHdvcmxk&#13;&#10;ISAwMTIzNDU2Nzg5", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f2c20776f726c64212030313233343536373839 charge(0,,0,) out=0 due=0"},
        {"  SGVsbG8sIHdv cmxkISAw\tMTIzNDU2Nzg5  \n", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f2c20776f726c64212030313233343536373839 charge(0,,0,) out=0 due=0"},
        {"S G V s b G 8 s I H d v c m x k I S A w M T I z N D U 2 N z g 5", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f2c20776f726c64212030313233343536373839 charge(0,,0,) out=0 due=0"},
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
         "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==",
         "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60616263 charge(0,,0,) out=0 due=0"},
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==",
         "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60616263 charge(0,,0,) out=0 due=0"},
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7\n"
         "PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==",
         "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60616263 charge(0,,0,) out=0 due=0"},
        {"SGVsbG8=", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c6f charge(0,,0,) out=0 due=0"},
        {"SGVsbA==", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data=48656c6c charge(0,,0,) out=0 due=0"},
        {"SGVsbG8", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVsbA", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVsbA=", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVs=G8=", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVsbG8=SGVs", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVsbG8==", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"S===", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"====", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"=", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVs*G8=", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVs-G8_", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVs\xC3\xA9G8=", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVsbG8sIHdvcmxkISAwMTIzNDU2Nzg5!", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"!SGVsbG8sIHdvcmxkISAwMTIzNDU2Nzg5", "failed created=0 event=[] student=[s] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"SGVsbG8sIHdvcmxkISAwMTIz&#1;NDU2Nzg5", "failed created=0 event=[] student=[] info=[] copy=1 file=[] data= charge(0,,0,) out=0 due=0"},
        {"", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data= charge(0,,0,) out=0 due=0"},
        {"   ", "ok created=0 event=[] student=[s] info=[] copy=1 file=[f] data= charge(0,,0,) out=0 due=0"},
    };
    for (const TCase& c : cases) {
        // The student and file names show how far a failed read got. Bad Base64 leaves student=[s]
        // but no file name, so the name is not kept without its data. The row with &#1; leaves
        // even the student empty, because that reference makes the whole document refused before a
        // record is read.
        const QString element = QStringLiteral(R"(<uploadedfile examinee_id="s"><filedata name="f">%1</filedata></uploadedfile>)")
                                    .arg(QString::fromUtf8(c.element));
        EXPECT_EQ(LoadAndDump<TDO_UploadedFile>(element).toStdString(), c.expected) << c.element;
    }
}

// ---------------------------------------------------------------------------------------
// Documents of other writers, made at random: every way of reading a record gives what the
// document model gives for the same element, and refuses what it refuses.

namespace {

// Makes one random event document from a seed. Event puts the tree together, Element and FileData
// write tags, Attribute escapes values, and Value, Date and Data pick the contents, good and bad.
// Within one build a seed gives the same document again. Another toolchain may give a different
// one, since std::shuffle and the evaluation order of the operands of + are not fixed by the
// language.
class TDocMaker {
public:
    explicit TDocMaker(unsigned seed) : FRng(seed) {}

    // Collects finished child elements, sometimes mixes their order, and wraps them in the event's
    // element. Readers must therefore find a child by name and not by position, and cope with one
    // that is absent.
    std::string Event()
    {
        std::vector<std::string> children;
        if (Chance(4))
            children.push_back(Quorvel());
        // The students sit two levels deep, in entries within event_students. The other three
        // lists are direct children of the event, which is why they pass a null outer name.
        children.push_back(Container("event_students", "entries", [&] { return Student(); }));
        if (Chance(3))
            children.push_back(Charge());
        children.push_back(Container(nullptr, "uploads", [&] { return Upload(); }));
        children.push_back(Container(nullptr, "students_who_have_uploaded", [&] { return Student(); }));
        if (Chance(2))
            children.push_back(Container(nullptr, "students_without_an_upload", [&] { return Student(); }));
        // A repeated container with a recognizable student name. If one way of reading took the
        // entries of both containers, or of a different one than the document model takes, the
        // dumps would differ.
        if (Chance(3))
            children.push_back("<uploads><uploadedfile examinee_id=\"second container\"/></uploads>");
        Shuffle(children, 5);
        return Element("event_with_uploaded_list",
                       {{"created_utc", Date()}, {"id", Value()}, {"name", Value()}, {"password", Value()},
                        {"accommodation_pin", Value()}},
                       children);
    }

private:
    // Shared by all the draws below, so each choice depends on those before it. Adding or removing
    // a single draw changes the rest of the document for every seed.
    std::mt19937 FRng;

    // Gives 0 to n - 1, and n must be above zero. The remainder is taken unsigned, as a large draw
    // converted to int first could give a negative index.
    int Pick(int n) { return int(FRng() % unsigned(n)); }
    // True about once in oneIn draws; Chance(1) is true each time.
    bool Chance(int oneIn) { return Pick(oneIn) == 0; }

    template <class T>
    void Shuffle(std::vector<T>& v, int oneIn)
    {
        // Most calls leave the order as it was, so the usual layout is tested along with mixed
        // ones.
        if (Chance(oneIn))
            std::shuffle(v.begin(), v.end(), FRng);
    }

    std::string Value()
    {
        // Now and then a character XML cannot hold, as other writers leave it: the document
        // is then read as a tree, with such characters dropped from values.
        if (Chance(150))
            return "ctl\x01\x1F" "chars";
        // This pool also fills number and flag attributes, which is why it holds signed numbers,
        // "true" in two letter cases and 2147483648, one beyond the 32-bit range. The literal
        // before "bom" is split because its b would otherwise be taken as a further digit of the
        // escape \xBF.
        static const char* const pool[] = {
            "", "abc", "  spaced  ", "a&b", "<tag>", "q\"uote", "ap'os", "tab\there", "line\nfeed",
            "cr\rhere", "crlf\r\nx", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xEF\xBB\xBF\xEF\xBB\xBF" "bom",
            "%1 %2", "S000123", "1234", "-5", "+7", "2147483648", "true", "TRUE", "x>y", "]]>", "a  b\t\tc"};
        return pool[Pick(int(std::size(pool)))];
    }

    std::string Date()
    {
        // Accepted and refused forms are mixed. The entry with tabs can go both ways: Attribute
        // may write a tab raw, which XML reads as a blank, or as a reference, which stays a tab,
        // and the date table above refuses tabs around the dash.
        static const char* const pool[] = {
            "2024/03/06 - 2:05:09 PM", "2024/03/06 - 12:00:00 AM", "1899/12/30 - 12:00:00 AM", "2024/3/6 - 2:05 PM",
            "2024/03/06 14:05:09", " 2024/03/06 - 2:05:09 PM ", "2024/03/06 - 14:05:09.250", "2021/02/29 - 1:00:00 AM",
            "2024/03/06", "", "garbage", "2024/03/06\t-\t2:05:09 PM", "0001/01/01 - 12:00:00 AM"};
        return pool[Pick(int(std::size(pool)))];
    }

    // An attribute value as another writer may put it: references for some characters, the
    // other quote, blanks raw or as references.
    std::string Attribute(const std::string& name, const std::string& value)
    {
        // With the apostrophe as delimiter a double quote in the value may stand raw, and the
        // other way round. Only the delimiter itself has to be escaped below.
        const char q = Chance(4) ? '\'' : '"';
        std::string out = name + "=" + q;
        // Read as unsigned bytes, so that parts of UTF-8 sequences count as 0x80 and above. These
        // are copied unchanged: a reference names a whole character, and writing the two bytes of
        // an é as two references would give two other characters.
        for (unsigned char c : value) {
            // One draw decides the spelling of this character. An & or < is escaped whatever comes
            // out, since raw it would break the document; an & becomes &#38; for 0, &#x26; for 1
            // and &amp; otherwise. A > may stand raw in an attribute.
            const int how = Pick(4);
            if (c == '&')
                out += how == 0 ? "&#38;" : how == 1 ? "&#x26;" : "&amp;";
            else if (c == '<')
                out += how == 0 ? "&#60;" : "&lt;";
            else if (c == char(q))
                out += q == '"' ? (how == 0 ? "&#34;" : "&quot;") : (how == 0 ? "&#39;" : "&apos;");
            else if ((c == '\t' || c == '\n' || c == '\r') && how == 0)
                out += "&#" + std::to_string(c) + ";";
            else if (c < 0x80 && c > ' ' && how == 0 && Chance(4))
                out += Chance(2) ? "&#" + std::to_string(c) + ";" : "&#x" + Hex(c) + ";";
            else if (c == '>' && how == 1)
                out += "&gt;";
            else
                out += char(c);
        }
        return out + q;
    }

    static std::string Hex(unsigned v)
    {
        static const char* const digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
        // Builds the digits from the lowest up, each put in front. The lowest bit of what is left
        // picks the letter case, so both cases occur: 0x6F gives "6F" and 0x6E gives "6e". Zero
        // would give an empty string, but the one caller passes characters above the blank.
        std::string h;
        for (; v; v >>= 4)
            h.insert(h.begin(), digits[v & 1][v & 15]);
        return h;
    }

    std::string Between()
    {
        // Three of the eight draws give something that carries no data: blanks, a comment or a
        // processing instruction. A reader has to step over these between elements without losing
        // its place.
        switch (Pick(8)) {
        case 0: return " \n\t ";
        case 1: return "<!-- note -->";
        case 2: return "<?pi data?>";
        default: return "";
        }
    }

    // Writes one element. Attribute values are plain text and are escaped on the way out, while
    // children are finished markup and go in untouched.
    std::string Element(const std::string& name, std::vector<std::pair<std::string, std::string>> attributes,
                        std::vector<std::string> children)
    {
        // Some attributes left out, others of no meaning put in, and the order shuffled.
        std::vector<std::pair<std::string, std::string>> kept;
        // Each attribute is dropped about once in six, so any record can arrive with fields
        // missing and must then show the same defaults whichever way it is read.
        for (auto& a : attributes)
            if (!Chance(6))
                kept.push_back(a);
        // Added at most once. A second attribute of the same name would make the document
        // ill-formed, and it would be refused before any record was compared.
        if (Chance(4))
            kept.push_back({"unknown", Value()});
        Shuffle(kept, 3);
        std::string out = "<" + name;
        for (const auto& a : kept)
            out += (Chance(5) ? "\n  " : " ") + Attribute(a.first, a.second);
        // Without children, half of the elements close themselves. The rest get a start and an end
        // tag, perhaps with blanks or a comment between them, and have to read the same as the
        // short form.
        if (children.empty() && Chance(2))
            return out + (Chance(3) ? " />" : "/>");
        out += ">";
        for (const auto& c : children)
            out += Between() + c;
        return out + Between() + "</" + name + ">";
    }

    // Writes a list of up to four entries, and puts it into a further element when outer is not
    // null. The item function is called once per entry, so the entries differ from each other.
    template <class F>
    std::string Container(const char* outer, const char* name, F item)
    {
        std::vector<std::string> items;
        for (int i = Pick(5); i > 0; --i)
            items.push_back(item());
        // An element of no meaning after the entries: it must neither become an entry nor end the
        // reading of what follows the list.
        if (Chance(5))
            items.push_back("<other/>");
        std::string c = Element(name, {}, items);
        return outer ? Element(outer, {}, {c}) : c;
    }

    std::string Student()
    {
        // The attribute names are spelled as the reader looks them up. Changing a spelling here
        // would turn the field into an unknown attribute, and it would drop out of the comparison
        // unnoticed. The minutes come from Value, so they are often no number at all.
        return Element("event_student_entry",
                       {{"exam_id", Value()}, {"password", Value()}, {"accomodation_time_in_minutes", Value()},
                        {"checked_out_utc", Date()}, {"availability_start_utc", Date()},
                        {"availability_stop_utc", Date()}},
                       {});
    }

    std::string Charge()
    {
        // The element's name, too, is the one the reader looks for, as the upload cases above
        // show, and has to stay exactly as spelled. The amount is drawn from Value and so is often
        // not a number.
        return Element("payment_charge_succssful",
                       {{"created_utc", Date()}, {"id", Value()}, {"amount", Value()}, {"receipt_url", Value()}}, {});
    }

    // Base64 text as other writers lay it out, now and then with markup, references or a
    // fault in it.
    std::string Data()
    {
        QByteArray bytes;
        // Up to 129 bytes of any value. No bytes at all is possible and gives an empty text, which
        // the cases below have to allow for.
        for (int i = Pick(130); i > 0; --i)
            bytes.append(char(FRng()));
        std::string b64 = bytes.toBase64().toStdString();
        std::string text;
        // The widths are multiples of four, so a break falls between Base64 groups. 129 bytes make
        // 172 characters, so a width of 1000 means a single line.
        const int width = std::array<int, 4>{76, 64, 4, 1000}[size_t(Pick(4))];
        const char* const breaks[] = {"\n", "\r\n", " ", "\t\n"};
        const char* br = breaks[Pick(4)];
        // The break goes in front of every piece but the first, so the text has none at its end
        // and its last character is a Base64 one, which the shortening below relies on.
        for (size_t i = 0; i < b64.size(); i += size_t(width))
            text += (i ? br : "") + b64.substr(i, size_t(width));
        // Four of the twelve draws leave the text as it is. For the others no result is laid down
        // here, even where a comment or a CDATA section splits the text: the test asks just that
        // each way of reading does what the document model does.
        switch (Pick(12)) {
        // The length tests here and below keep substr from starting beyond the end, which would
        // throw on an empty or very short text.
        case 0: return text.size() > 8 ? text.substr(0, 4) + "<!--c-->" + text.substr(4) : text;
        case 1: return "<![CDATA[" + text + "]]>";
        case 2: return text.size() > 8 ? text.substr(0, 4) + "<![CDATA[" + text.substr(4, 4) + "]]>" + text.substr(8) : text;
        // Writes the first character as a reference: a text starting with S starts with &#83;
        // instead, which is the same data to an XML reader.
        case 3: return text.empty() ? text : "&#" + std::to_string(int(text[0])) + ";" + text.substr(1);
        case 4: return "  \n ";
        case 5: return text + "*";
        // An asterisk is not in the Base64 alphabet, so even an otherwise complete text, or an
        // empty one, becomes a fault that makes the load fail.
        case 6: return text.size() > 4 ? text.substr(0, text.size() - 1) : text;
        // One character short, so the length is no longer a multiple of four: "SGVsbG8=" would
        // become "SGVsbG8", which the Base64 cases above show refused.
        case 7: return "\n" + text + "\n";
        default: return text;
        }
    }

    // Written by hand and not through Element, because the body is text: Element would put
    // comments and blanks around it, while here Data alone decides what the body holds.
    std::string FileData(const char* name, std::vector<std::pair<std::string, std::string>> attributes)
    {
        std::string out = "<" + std::string(name);
        for (const auto& a : attributes)
            if (!Chance(5))
                out += " " + Attribute(a.first, a.second);
        // A self-closed element has no text node at all, which is a different case from an element
        // with empty text between its tags.
        if (Chance(6))
            return out + "/>";
        return out + ">" + Data() + "</" + name + ">";
    }

    std::string Upload()
    {
        // The file data and the charge are in each upload, and either may come twice. As the
        // mixing happens after that, the one named "second" can stand first in the document; it is
        // then the one to be read, since position counts and not the name.
        std::vector<std::string> children = {FileData("filedata", {{"name", Value()}}), Charge()};
        if (Chance(4))
            children.push_back(FileData("filedata", {{"name", "second"}}));
        if (Chance(4))
            children.push_back(Charge());
        if (Chance(5))
            children.push_back("<unknown>text</unknown>");
        Shuffle(children, 2);
        return Element("uploadedfile",
                       {{"created_utc", Date()}, {"event_id", Value()}, {"examinee_id", Value()},
                        {"protected_info", Value()}, {"copy_number", Value()}, {"checked_out_utc", Date()},
                        {"submit_due_utc", Date()}},
                       children);
    }

    std::string Quorvel()
    {
        // Finished markup, unlike the values of an attribute: it goes into the element without
        // escaping, so references, CDATA and a comment take effect. The entries vary the line
        // ends, outer blanks and empty lines that splitting into extensions has to deal with.
        static const char* const extensions[] = {
            ".pdf\n.doc", " .pdf \r\n.rtf ", ".pdf&#13;&#10;.odt", "<![CDATA[.pdf\n.x]]>", "", ".a<!--c-->.b",
            "\n\n", ".pdf&amp;\r.doc"};
        std::vector<std::string> children = {
            FileData("resource_filedata", {{"name", Value()}, {"allow_save", Chance(2) ? "true" : Value()}}),
            std::string("<upload_file_extensions>") + extensions[Pick(int(std::size(extensions)))]
                + "</upload_file_extensions>"};
        Shuffle(children, 2);
        return Element("event_quorvel",
                       {{"availability_start_utc", Date()}, {"availability_stop_utc", Date()},
                        {"submission_deadline_utc", Date()}, {"duration_limit_in_minutes", Value()},
                        {"upload_kilobyte_limit", Value()}, {"upload_count_limit", Value()}},
                       children);
    }
};

// The element read by the document model itself, as records were always read.
QString ReadAsTree(const std::string& document, bool& read)
{
    // The yardstick for the other ways of reading. The record lives outside the try block, so that
    // after a fault its partly filled state is still dumped and the others are held to the same
    // leftovers.
    TDO_Event_WithUploadedList record;
    pugi::xml_document doc;
    // Cleared first, because three outcomes leave it so: text that does not parse, no event
    // element below the root, and a fault while the record is read.
    read = false;
    if (ZoltXml::ParseUtf8(document.data(), document.size(), doc)) {
        const PXMLNode own = ZoltXml::FindChildElement(doc.document_element(), "event_with_uploaded_list");
        try {
            if (own) {
                record.ReadFromNode(own);
                // Reached only when ReadFromNode returns normally. An EZoltError, such as bad file
                // data may raise, skips this line and counts as a refusal; other exceptions are
                // not caught and end the test.
                read = true;
            }
        } catch (const EZoltError&) {
        }
    }
    return Dump(record);
}

} // namespace

// Feeds each document to three loaders, from text, bytes and a stream, and compares result and
// contents with ReadAsTree. A faster reader may replace any of them as long as this agreement
// holds, for refused documents too.
TEST(RecordReading, EveryWayOfReadingAgreesWithTheDocumentModel)
{
    int read = 0;
    int dropped = 0;
    // Fixed seeds, so a failure can be repeated by running its seed alone; the message gives the
    // seed and, for the text loader, the document itself.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        TDocMaker maker(seed);
        // Put together as UTF-8 bytes and not with Doc, because the tree parser and two of the
        // three loaders take bytes.
        const std::string document =
            std::string(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?><Tovra>)") + maker.Event() + "</Tovra>";
        bool treeRead = false;
        const QString expected = ReadAsTree(document, treeRead);
        read += treeRead;
        // Counts the documents that are well-formed once forbidden characters are dropped, so the
        // test can show that this path was really taken.
        dropped += ZoltXml::CheckDocument(document.data(), document.size()) == ZoltXml::TDocumentCheck::WellFormedWhenDropped;

        TDO_Event_WithUploadedList fromText;
        const bool textRead = fromText.LoadFrom_String(QString::fromUtf8(document), QString());
        // The result is compared apart from the dump, since a failed load and a good one can leave
        // equal contents: a document refused at once dumps like an event without any values.
        EXPECT_EQ(textRead, treeRead) << "seed " << seed << "\n" << document;
        EXPECT_EQ(Dump(fromText).toStdString(), expected.toStdString()) << "seed " << seed << "\n" << document;

        // Each loader gets a new record and its own copy of the document, so nothing left by the
        // one before can hide a difference.
        TDO_Event_WithUploadedList fromBytes;
        QByteArray bytes(document.data(), qsizetype(document.size()));
        EXPECT_EQ(fromBytes.LoadFrom_Bytes(bytes, QString()), treeRead) << "seed " << seed;
        EXPECT_EQ(Dump(fromBytes).toStdString(), expected.toStdString()) << "seed " << seed;

        TDO_Event_WithUploadedList fromStream;
        TMemoryStream stream(QByteArray(document.data(), qsizetype(document.size())));
        EXPECT_EQ(fromStream.LoadFrom_Stream(&stream, QString()), treeRead) << "seed " << seed;
        EXPECT_EQ(Dump(fromStream).toStdString(), expected.toStdString()) << "seed " << seed;
        EXPECT_EQ(stream.Data(), QByteArray(document.data(), qsizetype(document.size())));   // left as it was
    }
    // The documents are mostly ones a reader takes: the comparison is not one of refusals;
    // some hold characters XML cannot hold.
    EXPECT_GT(read, 200);
    // Both bounds are loose floors and not exact counts. If a change to the odds in TDocMaker
    // brings a count below its floor, the readers may still agree, but the documents no longer
    // test enough.
    EXPECT_GT(dropped, 20);
}
