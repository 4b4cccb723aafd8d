// The document a record saves is, byte for byte, the tree its WriteToNode builds put through
// the tree writer: for records that write themselves straight into the document and for the
// ones that still build a tree, with every kind of text, time, number and bulk data.
#include "foundation/Zolt_DateTime.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace {

// The record's element written into a tree under the root and the tree written out.
QByteArray TreeDocument(const TDOX_Base& record)
{
    // The expected side of the comparisons: the record's own element must sit directly under a
    // Tovra root, because the saved document it is checked against has that shape too.
    pugi::xml_document doc;
    // pugixml copies the name into the document, so the temporary TXmlName only has to last until
    // the end of this statement.
    PXMLNode own = doc.append_child("Tovra").append_child(TXmlName(record.NodeName()).c_str());
    record.WriteToNode(own);
    return ZoltXml::DocumentToUtf8(doc, false);
}

QByteArray Saved(const TDOX_BaseCorvantis& record)
{
    TMemoryStream s;
    // EXPECT rather than ASSERT, as a function that returns a value can't use ASSERT. A failed
    // save is reported and whatever reached the stream is still returned and compared.
    EXPECT_TRUE(record.SaveTo_Stream(&s, QString()));
    return s.Data();
}

// Makes pseudo-random records from one seeded generator. Each value uses up draws, so the order of
// the calls decides the contents: adding, removing or moving a draw changes everything made after
// it for that seed. Within one build the same seed and calls give the same records, which lets a
// failing seed be run again.
class TRecordMaker {
public:
    explicit TRecordMaker(unsigned seed) : FRng(seed) {}

    QString Text()
    {
        // fromUtf16 takes a leading byte order mark as a sign of byte order and drops it, so the
        // mark is doubled here to leave one in the text.
        static const char16_t* const pool[] = {
            u"", u"abc", u"  spaced  ", u"a&b<c>d\"e'f", u"tab\tlf\ncr\rcrlf\r\n", u"\u00e9\u20ac\U0001F600",
            u"\uFEFF\uFEFFbom", u"%1", u"]]>", u"x\u0001y\u001Fz", u"\uFFFE\uFFFF", u"\u0000nul",
            u"S000123", u"ends with blanks \t ", u"\u00A0nbsp\u00A0"};
        QString t = QString::fromUtf16(pool[Pick(int(std::size(pool)))]);
        // The range D800 to DFFF takes in both high and low halves. It goes last, after pool texts
        // that never end in a high half, so nothing pairs with it.
        if (Pick(8) == 0)
            t += QChar(char16_t(0xD800 + Pick(0x800)));   // a lone surrogate
        if (Pick(10) == 0)
            t = QString(300 + Pick(40), QChar(u'a' + Pick(26))) + t;   // longer than a short buffer
        return t;
    }

    TDateTime Time()
    {
        // NaN never equals itself, so the tests compare written documents and not the times
        // themselves.
        static const std::array<TDateTime, 9> special = {
            0, -1.25, 45357.586909722224, 2958465.999988426, -693593, 0.99999999999, 1e12, -0.5,
            std::numeric_limits<double>::quiet_NaN()};
        if (Pick(3) == 0)
            return special[size_t(Pick(int(special.size())))];
        // Runs from 40000 to just under 52628. Dividing by 7919 leaves fractions that seldom fall
        // on a round time of day, so rounding gets exercised.
        return 40000 + double(FRng() % 100000000) / 7919.0;
    }

    qint32 Number()
    {
        static const std::array<qint32, 5> special = {0, -1, std::numeric_limits<qint32>::min(),
                                                      std::numeric_limits<qint32>::max(), 1000};
        // Half the calls take a boundary value; the others take a raw 32-bit draw, where values
        // above the signed maximum turn negative.
        return Pick(2) ? special[size_t(Pick(int(special.size())))] : qint32(FRng());
    }

    QByteArray Bytes()
    {
        static const std::array<int, 8> sizes = {0, 1, 2, 3, 56, 57, 58, 171};
        // The bytes start out uninitialized, so the loop below has to fill them all. Sizes are a
        // listed one or 0 to 399, and empty data is among them.
        QByteArray b(Pick(2) ? sizes[size_t(Pick(8))] : Pick(400), Qt::Uninitialized);
        for (char& c : b)
            c = char(FRng());
        return b;
    }

    void Fill(TquilPayment_Data_ChargeSuccessful& c)
    {
        c.SetCreatedUTC(Time());
        c.SetID(Text());
        c.SetAmount(Number());
        c.SetReceiptUrl(Text());
    }

    std::unique_ptr<TDO_Event_StudentEntry> Student()
    {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(Text());
        s->SetPassword(Text());
        s->SetAccomodation_Time_InMinutes(Number());
        s->SetCheckedOutUTC(Time());
        s->SetAvailabilityStartUTC(Time());
        s->SetAvailabilityStopUTC(Time());
        return s;
    }

    void Fill(TDO_UploadedFile& u)
    {
        u.SetCreatedUTC(Time());
        u.SetEventID(Text());
        u.SetStudentID(Text());
        u.SetProtectedInfo(Text());
        u.SetCopyNumber(Number());
        u.SetFilename(Text());
        u.FileData()->Write(Bytes());
        // The + 1 lets the position land on the end as well: 3 bytes give positions 0 to 3, and
        // empty data gives only 0.
        if (Pick(2))
            u.FileData()->SetPosition(Pick(int(u.FileData()->Size()) + 1));   // written whole all the same
        Fill(*u.PaymentCharge());
        u.SetCheckedOutUTC(Time());
        u.SetSubmitDueUTC(Time());
    }

    void Fill(TDO_Event& e)
    {
        e.SetCreatedUTC(Time());
        e.SetID(Text());
        e.SetName(Text());
        e.SetPassword(Text());
        e.SetAccommPIN(Text());
        TDO_Event_Quorvel* q = e.Quorvel();
        q->SetResourceFilename(Text());
        q->ResourceFileData()->Write(Bytes());
        q->SetResourceAllowSave(Pick(2));
        q->SetAvailabilityStartUTC(Time());
        q->SetAvailabilityStopUTC(Time());
        q->SetSubmissionDeadlineUTC(Time());
        q->SetDurationLimit_InMinutes(Number());
        // Pick runs once, in the initializer, so the count is fixed before the loop starts. In the
        // condition it would be drawn anew on each pass.
        for (int i = Pick(4); i > 0; --i)
            q->UploadFileExtenstions() << Text();
        q->SetUploadKilobyteLimit(Number());
        q->SetUploadCountLimit(Number());
        for (int i = Pick(5); i > 0; --i)
            e.Students()->AddEntry(Student());
        Fill(*e.PaymentCharge());
    }

    void Fill(TDO_Event_WithUploadedList& e)
    {
        // Without the cast this overload would choose itself and recurse without end.
        Fill(static_cast<TDO_Event&>(e));
        for (int i = Pick(5); i > 0; --i) {
            auto u = std::make_unique<TDO_UploadedFile>();
            Fill(*u);
            e.Upload_AddEntry(std::move(u));
        }
        for (int i = Pick(3); i > 0; --i)
            e.Students_WhoHaveUploaded_AddEntry(Student());
        for (int i = Pick(3); i > 0; --i)
            e.Students_WithoutAnUpload_AddEntry(Student());
    }

private:
    std::mt19937 FRng;
    // Gives 0 to n - 1. For n of zero or less it returns 0 without drawing, so the sequence
    // doesn't move on; Pick(1) also returns 0 but uses up a draw.
    int Pick(int n) { return n <= 0 ? 0 : int(FRng() % unsigned(n)); }
};

} // namespace

TEST(RecordWriting, SavedDocumentsAreTheTreesTheRecordsBuild)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        TRecordMaker make(seed);
        TDO_Event_WithUploadedList withUploads;
        make.Fill(withUploads);
        EXPECT_EQ(Saved(withUploads), TreeDocument(withUploads));

        TDO_Event event;
        make.Fill(event);
        EXPECT_EQ(Saved(event), TreeDocument(event));

        // Records that build their tree as before, one of them holding records that write
        // themselves.
        TDO_Event_Request request;
        make.Fill(request);
        // Fill leaves the action and this password alone, so they are set separately.
        request.SetAction(TDO_Event_Request::raUpdateFromQuorvel);
        request.SetAuthPassword(make.Text());
        EXPECT_EQ(Saved(request), TreeDocument(request));

        TDO_UploadedFile upload;
        make.Fill(upload);
        EXPECT_EQ(Saved(upload), TreeDocument(upload));

        TDO_UploadedFile_Request uploadRequest;
        make.Fill(uploadRequest);
        uploadRequest.SetPassword(make.Text());
        EXPECT_EQ(Saved(uploadRequest), TreeDocument(uploadRequest));
    }
}

TEST(RecordWriting, AWrittenDocumentReadsBackTheSame)
{
    for (unsigned seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        TRecordMaker make(seed);
        TDO_Event_WithUploadedList original;
        make.Fill(original);
        const QByteArray saved = Saved(original);
        // Compared below with its own tree and not with the original, since reading may reorder
        // entries and writing may drop characters.
        TDO_Event_WithUploadedList back;
        TMemoryStream s(saved);
        ASSERT_TRUE(back.LoadFrom_Stream(&s, QString()));
        // What reading sorts and what writing drops aside, the second save is the first.
        EXPECT_EQ(Saved(back), TreeDocument(back));
        // A second round trip must change nothing more: whatever the first one normalized has to
        // stay as it is.
        TDO_Event_WithUploadedList again;
        TMemoryStream s2(Saved(back));
        ASSERT_TRUE(again.LoadFrom_Stream(&s2, QString()));
        EXPECT_EQ(Saved(again), Saved(back));
    }
}

// A request read where it lies holds what the tree of its document gives it: every part,
// the transaction too, written back the same.
TEST(RecordWriting, ARequestReadsTheSameEitherWay)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        TRecordMaker make(seed);
        TDO_Event_Request original;
        make.Fill(original);
        // Seeds 1 to 60 give the values 0 to 6, each eight or nine times.
        original.SetAction(TDO_Event_Request::TAction(seed % 7));
        original.SetCustomerID(make.Text());
        original.SetCardToken(make.Text());
        original.SetStudentID(make.Text());
        original.SetStudentPassword(make.Text());
        original.SetStudentProtectedInfo(make.Text());
        original.SetAuthPassword(make.Text());
        original.CouponTransaction()->SetToken(make.Text());
        original.CouponTransaction()->SetCreatedUTC(make.Time());
        const QByteArray saved = Saved(original);

        pugi::xml_document doc;
        ASSERT_TRUE(ZoltXml::ParseUtf8(saved.constData(), size_t(saved.size()), doc));
        TDO_Event_Request fromTree;
        // The document element is the root, and the request is its child, so the name here must
        // match the one the save writes.
        fromTree.ReadFromNode(ZoltXml::FindChildElement(doc.document_element(), "event_request"));

        TDO_Event_Request inPlace;
        TMemoryStream s(saved);
        ASSERT_TRUE(inPlace.LoadFrom_Stream(&s, QString()));
        // Both checks share one expected document. If this one fails, the two ways of reading
        // differ; if only the next fails, the difference lies in the writing.
        EXPECT_EQ(TreeDocument(inPlace), TreeDocument(fromTree));
        EXPECT_EQ(Saved(inPlace), TreeDocument(fromTree));
    }
}
