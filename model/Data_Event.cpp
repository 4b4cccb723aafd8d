/*
 * Holds an event with its question document, student list and payment, carries it to and from XML,
 * and works out deadlines, storage paths and whether a request is complete. TDO_Event owns one
 * quorvel, one student list and one charge; the class with upload lists and the request class
 * extend it. Records are written and read two ways, through an XML tree or directly as elements,
 * mostly by shared templates so that both use the same field names. Reading into a used record
 * resets it first, then takes what the document holds and sorts the lists. Copies go through
 * Duplicate, which copies owned objects rather than sharing them. A time of 0 stands for "not set"
 * throughout.
 */
#include "model/Data_Event.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_CouponCode.h"
#include "model/Payment_Data.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <optional>
#include <typeinfo>

namespace {

// Element names of the saved documents. Changing one makes the matching elements of documents
// already saved impossible to find by name.
const char* const kNodeQuorvel = "event_quorvel";
const char* const kNodeStudentEntry = "event_student_entry";
const char* const kNodeStudentList = "event_students";
const char* const kNodeEvent = "event";
const char* const kNodeEventWithUploadedList = "event_with_uploaded_list";
const char* const kNodeEventRequest = "event_request";

// A TDateTime counts days, so a day's worth of milliseconds is kept as a double to give fractions
// of a day on division.
const qint64 kMsPerMinute = 60000;
const double kMsPerDay = 86400000.0;

using ZoltTime::RoundedMs;

// One shared text for the element name: entries are made by the thousand when a list is read.
const QString& StudentEntryNodeName()
{
    // Static text: copies of it count no references.
    static const QString name = QStringLiteral("event_student_entry");
    return name;
}

// Adds in whole milliseconds rather than in fractions of a day, so repeated additions do not
// gather rounding errors. Example: 0.5 (noon) is 43200000 ms; 30 minutes add 1800000, and 45000000
// / 86400000 gives 0.5208333, which is 12:30. Negative minutes go back in time.
TDateTime AddMinutes(TDateTime v, qint64 minutes)
{
    return static_cast<double>(RoundedMs(v) + minutes * kMsPerMinute) / kMsPerDay;
}

// Three-way result built from "<" alone. Subtracting the two would overflow for distant integers
// and would cut small differences of doubles to 0.
template <class T>
int CompareValues(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares at millisecond precision: two doubles that round to the same millisecond count as
// equal, even if their last bits differ after a trip through text.
int CompareDateTimes(TDateTime a, TDateTime b)
{
    return CompareValues(RoundedMs(a), RoundedMs(b));
}

// Text order of codes and IDs: UTF-16 code units with a-z folded to A-Z; a proper prefix
// sorts first.
int CompareTextFolded(const QString& a, const QString& b)
{
    // Only a-z is folded, by the fixed distance of 32 between 'a' (97) and 'A' (65). Accented and
    // other letters keep their own code, so the order does not depend on a locale.
    auto fold = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    // Units that are the same are the same folded: the common start goes four at a time
    // (IDs of one list share most of theirs).
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 x, y;
        // Copied with memcpy because the text is only sure to be aligned for 16-bit units, not for
        // a 64-bit read.
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        // A differing block does not settle the order yet: "abcd" and "ABCD" differ here but are
        // equal once folded. The loop below therefore goes on from the same i, unit by unit.
        if (x != y)
            break;
    }
    for (; i < n; ++i) {
        const char16_t ca = fold(pa[i]);
        const char16_t cb = fold(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return CompareValues(a.size(), b.size());
}

// Equality for look-ups. Qt folds case for all of Unicode here, while CompareTextFolded folds a-z
// only, so two texts that differ in the case of an accented letter are the same here but not in
// the sort order.
bool SameTextAnyCase(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// A text as a 32-bit integer the way the event server's own tooling reads numbers: optional
// leading blanks, an optional sign, then decimal digits, or hexadecimal digits after "$",
// "x" or "0x" (either case). Hexadecimal takes all 32 bits (so "$FFFFFFFF" is -1). Nothing
// may follow the digits.
std::optional<qint32> ParseInt32(const QString& s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    // Only an "x" after a leading zero makes it a prefix. "010" stays decimal and gives 10, and a
    // lone "0" is read as a digit below.
    bool hex = false;
    if (i < n && (s.at(i) == QLatin1Char('$') || s.at(i) == QLatin1Char('x') || s.at(i) == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s.at(i) == QLatin1Char('0')
               && (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Stops an empty or all-blank text, and a sign or prefix with no digit after it, such as "-",
    // "$" or "0x". Without this they would read as 0.
    if (i >= n)
        return std::nullopt;
    quint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<quint64>(digit);
        // Tested after each digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit sum cannot wrap, however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    // Hexadecimal digits are taken as a bit pattern, so no range test is needed. The negation is
    // done unsigned, as "-$80000000" would overflow in signed arithmetic; "-$1" gives -1.
    if (hex) {
        qint32 v = static_cast<qint32>(static_cast<quint32>(value));
        return negative ? static_cast<qint32>(0u - static_cast<quint32>(v)) : v;
    }
    if (negative) {
        // The negative range reaches one further than the positive: "-2147483648" is accepted,
        // "2147483648" is not. Negating in 64 bits keeps that lowest value representable.
        if (value > 2147483648ull)
            return std::nullopt;
        return static_cast<qint32>(-static_cast<qint64>(value));
    }
    if (value > 2147483647ull)
        return std::nullopt;
    return static_cast<qint32>(value);
}

// Sorts by a three-way comparison. Descending order turns the test round instead of reversing the
// list, so equal records compare as "not less" both ways, as std::sort requires. The tie-breakers
// inside cmp are turned round with it. Records for which cmp gives 0 end up in no promised order.
template <class T, class Cmp>
void SortList(std::vector<std::unique_ptr<T>>& list, bool ascending, Cmp cmp)
{
    const auto less = [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
        const int r = cmp(*a, *b);
        return ascending ? r < 0 : r > 0;
    };
    // Lists come back from a document in the order they were saved, already sorted: one
    // pass tells, and spares the sort.
    if (!std::is_sorted(list.begin(), list.end(), less))
        std::sort(list.begin(), list.end(), less);
}

// Takes over the entry and returns its index, or -1 for a null entry, which leaves the list
// unchanged. The entry goes to the end whatever the sort order, so the index holds only until the
// next sort or removal.
template <class T>
qint32 AddTo(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> entry)
{
    if (!entry)
        return -1;
    list.push_back(std::move(entry));
    return static_cast<qint32>(list.size() - 1);
}

// Walks the whole list instead of searching by halves, since the list may be unsorted after an add
// or sorted by another key. With duplicate IDs the first one wins.
qint32 FindStudentIndex(const TDO_Event_StudentEntryList& list, const QString& id)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (SameTextAnyCase(list[i]->ID(), id))
            return static_cast<qint32>(i);
    }
    return -1;
}

// Writes a container element holding one element per record, also when the list is empty.
// W: a TXmlTreeWriter or a TXmlWriter.
template <class W, class T>
void WriteContainer(W& out, const char* name, const std::vector<std::unique_ptr<T>>& list)
{
    out.Open(name);
    for (const auto& item : list)
        out.Record(item.get());
    out.Close();
}

// The container's elements that carry a name, in document order, for a tree and for an
// element read where it lies.
template <class F>
void ForEachChild(const PXMLNode& container, const char* name, F f)
{
    for (PXMLNode child : container.children(name))
        f(child);
}

template <class F>
void ForEachChild(const TXmlElement& container, const char* name, F f)
{
    const TXmlName n(name);
    for (TXmlElement child = container.FirstChild(n); child; child = child.NextSibling(n))
        f(child);
}

// Room for the records of a container read where it lies, made before they are read (one
// allocation in place of a growing list's).
template <class T>
void ReserveFor(const TXmlElement& container, std::vector<std::unique_ptr<T>>& list, const char* name)
{
    const TXmlName n(name);
    size_t count = 0;
    for (TXmlElement child = container.FirstChild(n); child; child = child.NextSibling(n))
        ++count;
    list.reserve(list.size() + count);
}
// The tree form needs this overload only so that ReadContainer can be written once for both
// sources; here the list grows as records arrive.
template <class T>
void ReserveFor(const PXMLNode&, std::vector<std::unique_ptr<T>>&, const char*)
{
}

// These overload pairs hide the difference between a tree node and an element read in place. The
// element form may use ReadNewFromElement, which can skip the reset, because ReadContainer passes
// in a record it has just constructed.
void ReadItem(TDOX_Base& item, const PXMLNode& node) { item.ReadFromNode(node); }
void ReadItem(TDOX_Base& item, const TXmlElement& element) { item.ReadNewFromElement(element); }
PXMLNode FirstChildNamed(const PXMLNode& node, const char* name) { return node.child(name); }
TXmlElement FirstChildNamed(const TXmlElement& element, const char* name) { return element.FirstChild(name); }

// Appends one new record per element of the container that carries the record's name.
template <class T, class N>
void ReadContainer(const N& node, const char* name, std::vector<std::unique_ptr<T>>& list)
{
    // A missing node or container is no error: the list stays as it was. Since records are
    // appended, callers reset the record before they read.
    if (!node)
        return;
    const N container = FirstChildNamed(node, name);
    if (!container)
        return;
    // The element name is asked of a default-built record, so it stays defined in the record's own
    // class. Children of the container with another name are passed over.
    const std::string itemName = ZoltXml::ToUtf8(T().NodeName());
    ReserveFor(container, list, itemName.c_str());
    ForEachChild(container, itemName.c_str(), [&](const N& child) {
        auto item = std::make_unique<T>();
        ReadItem(*item, child);
        list.push_back(std::move(item));
    });
}

// Makes a new record for each source record, so the two lists share nothing. It appends: what the
// target already holds stays in front. Source and target must be different lists, because pushing
// into the vector being walked would invalidate the loop.
template <class T>
void CopyList(const std::vector<std::unique_ptr<T>>& from, std::vector<std::unique_ptr<T>>& to)
{
    for (const auto& item : from)
        to.push_back(std::make_unique<T>(*item));
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDO_Event_Quorvel

TDO_Event_Quorvel::TDO_Event_Quorvel() : TDOX_BaseCorvantis(QString::fromLatin1(kNodeQuorvel))
{
    // Has to come before the reset, which clears the stream through this pointer. The stream then
    // lives as long as the record and only its content changes.
    FResourceFileData = std::make_unique<TMemoryStream>();
    ResetQuorvel();
}

// Delegates to the default constructor first, so the stream exists and all fields are set before
// Duplicate fills them.
TDO_Event_Quorvel::TDO_Event_Quorvel(const TDO_Event_Quorvel& source) : TDO_Event_Quorvel()
{
    Duplicate(&source);
}

TDO_Event_Quorvel::~TDO_Event_Quorvel() = default;

// These values are also the defaults for reading: a field absent from a document keeps what is set
// here.
void TDO_Event_Quorvel::ResetQuorvel()
{
    FResourceFilename.clear();
    FResourceFileData->Clear();
    FResourceAllowSave = false;
    FAvailabilityStartUTC = 0;
    FAvailabilityStopUTC = 0;
    FDurationLimit_InMinutes = 0;
    FSubmissionDeadlineUTC = 0;
    FUploadFileExtenstions.clear();
    // Both limits start at values that pass the "1 or more" test of an update request, unlike the
    // empty extension list, which has to be filled first.
    FUploadKilobyteLimit = 1000;
    FUploadCountLimit = 1;
}

void TDO_Event_Quorvel::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetQuorvel();
}

// The base part is copied from whatever record is given; the fields below are copied only if it is
// a TDO_Event_Quorvel. A new field has to be added here, in ResetQuorvel, in WriteFields and in
// ReadFields, or it is lost in one of them.
void TDO_Event_Quorvel::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Event_Quorvel*>(obj)) {
        FResourceFilename = src->FResourceFilename;
        Duplicate_ResourceFileData(src->FResourceFileData.get());
        FResourceAllowSave = src->FResourceAllowSave;
        FAvailabilityStartUTC = src->FAvailabilityStartUTC;
        FAvailabilityStopUTC = src->FAvailabilityStopUTC;
        FDurationLimit_InMinutes = src->FDurationLimit_InMinutes;
        FSubmissionDeadlineUTC = src->FSubmissionDeadlineUTC;
        FUploadFileExtenstions = src->FUploadFileExtenstions;
        FUploadKilobyteLimit = src->FUploadKilobyteLimit;
        FUploadCountLimit = src->FUploadCountLimit;
    }
    RestoreNodeName();
}

// One text for both writers, so tree and direct output carry the same names. The attributes come
// before the first Open because in XML they belong to the start tag, ahead of child elements.
template <class W>
void TDO_Event_Quorvel::WriteFields(W& out) const
{
    out.Attribute_AsDateTime("availability_start_utc", FAvailabilityStartUTC);
    out.Attribute_AsDateTime("availability_stop_utc", FAvailabilityStopUTC);
    out.Attribute_AsDateTime("submission_deadline_utc", FSubmissionDeadlineUTC);
    out.Attribute_AsInteger("duration_limit_in_minutes", FDurationLimit_InMinutes);
    out.Attribute_AsInteger("upload_kilobyte_limit", FUploadKilobyteLimit);
    out.Attribute_AsInteger("upload_count_limit", FUploadCountLimit);
    out.Open("resource_filedata");
    out.Attribute("name", FResourceFilename);
    out.Attribute_AsBoolean("allow_save", FResourceAllowSave);
    out.Base64(FResourceFileData->Data());
    out.Close();
    // One extension per line. The list ".pdf", ".txt" becomes ".pdf\n.txt\n", is written without
    // the last LF, and ReadFields splits it back into the same two entries.
    QString extensions;
    for (const QString& e : FUploadFileExtenstions)
        extensions += e + QLatin1Char('\n');
    out.Open("upload_file_extensions");
    out.Text(extensions);   // trims the last LF
    out.Close();
}

// Each read passes the current value as its fallback, so an absent attribute leaves the field as
// it is. That is why the callers reset the record first.
template <class N>
void TDO_Event_Quorvel::ReadFields(const N& node)
{
    N resource;
    ChildNode_Read_AsBinary(node, "resource_filedata", FResourceFileData.get(), resource);
    // Without a "resource_filedata" child there is no element to take attributes from; the file
    // name and the save flag then keep their reset values.
    if (resource) {
        const auto r = AttributesOf(resource);
        FResourceFilename = r.String("name", FResourceFilename);
        FResourceAllowSave = r.Boolean("allow_save", FResourceAllowSave);
    }
    const auto a = AttributesOf(node);
    FAvailabilityStartUTC = a.DateTime("availability_start_utc", FAvailabilityStartUTC);
    FAvailabilityStopUTC = a.DateTime("availability_stop_utc", FAvailabilityStopUTC);
    FSubmissionDeadlineUTC = a.DateTime("submission_deadline_utc", FSubmissionDeadlineUTC);
    FDurationLimit_InMinutes = a.Integer("duration_limit_in_minutes", FDurationLimit_InMinutes);
    const QString extensions = ChildNode_Read_AsString(node, "upload_file_extensions", QString());
    FUploadFileExtenstions.clear();
    // Splitting an empty text would give a list with one empty entry rather than an empty list,
    // and the test for "at least one extension" in TDO_Event_Request::IsValid would then pass.
    if (!extensions.isEmpty()) {
        // "\r\n" stands first in the alternatives: otherwise a CRLF would match as two line ends
        // and leave an empty entry between them. Static, so the pattern is built once.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
        FUploadFileExtenstions = extensions.split(lineEnd);
    }
    FUploadKilobyteLimit = a.Integer("upload_kilobyte_limit", FUploadKilobyteLimit);
    FUploadCountLimit = a.Integer("upload_count_limit", FUploadCountLimit);
}

void TDO_Event_Quorvel::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteFields(out);
}

// The direct way knows only this class's fields. An object of a derived class would lose its own
// fields here, so it is handed to the base, and only an exact TDO_Event_Quorvel goes on.
void TDO_Event_Quorvel::WriteToXml(TXmlWriter& out) const
{
    if (typeid(*this) != typeid(TDO_Event_Quorvel)) {
        TDOX_BaseCorvantis::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteFields(out);
    out.Close();
}

void TDO_Event_Quorvel::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    ReadFields(node);
}

// The same test as in WriteToXml: a derived class has fields that ReadFields does not know, so
// only an object of exactly this class is read in place.
void TDO_Event_Quorvel::ReadFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event_Quorvel)) {
        TDOX_BaseCorvantis::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    ReadFields(element);
}

void TDO_Event_Quorvel::Duplicate_ResourceFileData(TStream* s)
{
    FResourceFileData->LoadFromStream(s);
}

// The name is cleared before loading, so after a failed load the record has no file name and
// IsValid is false; the old name can never stand beside other data. Only the last part of the path
// is kept: "/tmp/questions.pdf" gives "questions.pdf".
bool TDO_Event_Quorvel::SetResourceFileNameAndData(const QString& fqFilename)
{
    FResourceFilename.clear();
    if (!FResourceFileData->LoadFromFile(fqFilename))
        return false;
    FResourceFilename = QFileInfo(fqFilename).fileName();
    return true;
}

// Needs a file name and both ends of the window. CLOSE may equal OPEN, compared to the
// millisecond. The file's size is not looked at here; an update request tests it separately.
bool TDO_Event_Quorvel::IsValid() const
{
    return !FResourceFilename.isEmpty() && FAvailabilityStartUTC > 0 && FAvailabilityStopUTC > 0
           && CompareDateTimes(FAvailabilityStopUTC, FAvailabilityStartUTC) >= 0;
}

// No window at all means open at any time. Otherwise both ends count as inside. With only the stop
// set, the event is open until then; with only the start set, the stop of 0 lies before any
// present time and the result is false. A student's own dates are not considered here.
bool TDO_Event_Quorvel::IsAvailable() const
{
    if (FAvailabilityStartUTC == 0 && FAvailabilityStopUTC == 0)
        return true;
    const TDateTime now = ZoltTime::NowUtc();
    return FAvailabilityStartUTC <= now && now <= FAvailabilityStopUTC;
}

// ---------------------------------------------------------------------------------------
// TDO_Event_StudentEntry

TDO_Event_StudentEntry::TDO_Event_StudentEntry()
    : TDOX_BaseCorvantis(StudentEntryNodeName())
{
    ResetEntry();
}

TDO_Event_StudentEntry::TDO_Event_StudentEntry(const TDO_Event_StudentEntry& source)
    : TDO_Event_StudentEntry()
{
    Duplicate(&source);
}

// Zero dates mean that the student has none of their own, and TDO_Event then falls back to the
// event's dates. An FCheckedOutUTC of 0 means not checked out yet.
void TDO_Event_StudentEntry::ResetEntry()
{
    FID.clear();
    FPassword.clear();
    FCheckedOutUTC = 0;
    FAccomodation_Time_InMinutes = 0;
    FAvailabilityStartUTC = 0;
    FAvailabilityStopUTC = 0;
}

void TDO_Event_StudentEntry::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetEntry();
}

void TDO_Event_StudentEntry::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Event_StudentEntry*>(obj)) {
        FID = src->FID;
        FPassword = src->FPassword;
        FCheckedOutUTC = src->FCheckedOutUTC;
        FAccomodation_Time_InMinutes = src->FAccomodation_Time_InMinutes;
        FAvailabilityStartUTC = src->FAvailabilityStartUTC;
        FAvailabilityStopUTC = src->FAvailabilityStopUTC;
    }
    // A source of another class must not rename the entry: a list reads back only
    // elements named "event_student_entry".
    RestoreNodeName();
}

// "accomodation" is spelled with one "m" here and in ReadFields, and documents already saved carry
// that spelling. Change one side alone and the extra minutes would silently read as the default.
template <class W>
void TDO_Event_StudentEntry::WriteFields(W& out) const
{
    out.Attribute("exam_id", FID);
    out.Attribute("password", FPassword);
    out.Attribute_AsInteger("accomodation_time_in_minutes", FAccomodation_Time_InMinutes);
    out.Attribute_AsDateTime("checked_out_utc", FCheckedOutUTC);
    out.Attribute_AsDateTime("availability_start_utc", FAvailabilityStartUTC);
    out.Attribute_AsDateTime("availability_stop_utc", FAvailabilityStopUTC);
}

template <class N>
void TDO_Event_StudentEntry::ReadFields(const N& node)
{
    const auto a = AttributesOf(node);
    FID = a.String("exam_id", FID);
    FPassword = a.String("password", FPassword);
    FAccomodation_Time_InMinutes = a.Integer("accomodation_time_in_minutes", FAccomodation_Time_InMinutes);
    FCheckedOutUTC = a.DateTime("checked_out_utc", FCheckedOutUTC);
    FAvailabilityStartUTC = a.DateTime("availability_start_utc", FAvailabilityStartUTC);
    FAvailabilityStopUTC = a.DateTime("availability_stop_utc", FAvailabilityStopUTC);
}

void TDO_Event_StudentEntry::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteFields(out);
}

// Only an exact TDO_Event_StudentEntry is written directly; a derived entry goes to the base so
// that fields of its own are not dropped.
void TDO_Event_StudentEntry::WriteToXml(TXmlWriter& out) const
{
    if (typeid(*this) != typeid(TDO_Event_StudentEntry)) {
        TDOX_BaseCorvantis::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteFields(out);
    out.Close();
}

void TDO_Event_StudentEntry::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    ReadFields(node);
}

void TDO_Event_StudentEntry::ReadFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event_StudentEntry)) {
        TDOX_BaseCorvantis::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    ReadFields(element);
}

// Skips the reset, which the constructor has just done, to save time on long lists. Call it only
// on a fresh record: on a used one, attributes missing from the element would keep their old
// values.
void TDO_Event_StudentEntry::ReadNewFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event_StudentEntry)) {
        ReadFromElement(element);
        return;
    }
    ReadFields(element);
}

// Removes blanks inside the ID as well as around it: " 12 34 " becomes "1234". The case is kept,
// since look-ups ignore it anyway.
QString TDO_Event_StudentEntry::CleanID(const QString& value)
{
    return Zolt::Trim(value).remove(QLatin1Char(' '));
}

// Ignores case but does not trim, so blanks around the given text count as part of it.
bool TDO_Event_StudentEntry::IsPasswordOK(const QString& password) const
{
    return SameTextAnyCase(FPassword, password);
}

// ---------------------------------------------------------------------------------------
// TDO_Event_StudentList

TDO_Event_StudentList::TDO_Event_StudentList()
    : TDOX_BaseCorvantis(QString::fromLatin1(kNodeStudentList))
{
}

TDO_Event_StudentList::TDO_Event_StudentList(const TDO_Event_StudentList& source)
    : TDO_Event_StudentList()
{
    Duplicate(&source);
}

// Clearing the entries matters for reading too, because ReadContainer adds to whatever the list
// holds.
void TDO_Event_StudentList::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ClearEntries();
}

void TDO_Event_StudentList::Duplicate(const TDOX_Base* obj)
{
    // Besides saving work, this keeps CopyList from appending to the very vector it is walking.
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Event_StudentList*>(obj))
        CopyList(src->FEntries, FEntries);
    RestoreNodeName();
}

void TDO_Event_StudentList::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteContainer(out, "entries", FEntries);
}

void TDO_Event_StudentList::WriteToXml(TXmlWriter& out) const
{
    if (typeid(*this) != typeid(TDO_Event_StudentList)) {
        TDOX_BaseCorvantis::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteContainer(out, "entries", FEntries);
    out.Close();
}

// Whatever order the list was saved in, it comes back sorted by ID, ascending. Indexes kept from
// before a save do not carry over.
void TDO_Event_StudentList::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    ReadContainer(node, "entries", FEntries);
    Sort_ByID(true);
}

void TDO_Event_StudentList::ReadFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event_StudentList)) {
        TDOX_BaseCorvantis::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    ReadContainer(element, "entries", FEntries);
    Sort_ByID(true);
}

// Searches from the end, so with duplicate IDs it gives the last one, while FindEntry gives the
// first. Do not take the index from one and the entry from the other if IDs may repeat.
qint32 TDO_Event_StudentList::FindIndex(const QString& examID) const
{
    for (qsizetype i = static_cast<qsizetype>(FEntries.size()) - 1; i >= 0; --i) {
        if (SameTextAnyCase(FEntries[i]->ID(), examID))
            return static_cast<qint32>(i);
    }
    return -1;
}

// The list keeps ownership of the entry. The pointer survives sorting and adding, since only the
// owning pointers move, but not removal of the entry or clearing of the list. Null if the ID is
// not found.
TDO_Event_StudentEntry* TDO_Event_StudentList::FindEntry(const QString& examID) const
{
    const qint32 i = FindStudentIndex(FEntries, examID);
    return i < 0 ? nullptr : FEntries[i].get();
}

// Does not sort and does not look for an entry with the same ID; callers that need either have to
// see to it themselves.
qint32 TDO_Event_StudentList::AddEntry(std::unique_ptr<TDO_Event_StudentEntry> entry)
{
    return AddTo(FEntries, std::move(entry));
}

qint32 TDO_Event_StudentList::Count_StudentsWithoutPasswords() const
{
    return static_cast<qint32>(std::count_if(FEntries.begin(), FEntries.end(),
                                             [](const auto& e) { return e->Password().isEmpty(); }));
}

// Decides the order for a whole list: a single ID that is not a number makes the list sort as
// text. -1 counts as not a number, so "-1" and "$FFFFFFFF" have the same effect. An empty list
// gives true, which changes nothing.
bool TDO_Event_StudentList::AllIDsNumeric(const TDO_Event_StudentEntryList& entries)
{
    for (const auto& e : entries) {
        const std::optional<qint32> v = ParseInt32(e->ID());
        if (!v || *v == -1)
            return false;
    }
    return true;
}

// As numbers "9" comes before "10", as text after it. In number order "007" and "7" are equal, so
// callers add a further key. If either ID cannot be read, the pair falls back to text order.
int TDO_Event_StudentList::CompareIDs(const QString& a, const QString& b, bool numeric)
{
    if (numeric) {
        const std::optional<qint32> va = ParseInt32(a);
        const std::optional<qint32> vb = ParseInt32(b);
        if (va && vb)
            return CompareValues(*va, *vb);
    }
    return CompareTextFolded(a, b);
}

void TDO_Event_StudentList::Sort_ByID(bool ascending)
{
    // Settled once for the list, not pair by pair. With a mixed list, "9" < "10" as numbers, but
    // "10" < "1A" and "1A" < "9" as text: a circle, for which std::sort has no defined behaviour.
    const bool numeric = AllIDsNumeric(FEntries);
    SortList(FEntries, ascending, [numeric](const TDO_Event_StudentEntry& a, const TDO_Event_StudentEntry& b) {
        const int r = CompareIDs(a.ID(), b.ID(), numeric);
        return r != 0 ? r : CompareValues(a.Accomodation_Time_InMinutes(), b.Accomodation_Time_InMinutes());
    });
}

// Most entries of a list may share the same extra minutes, so the ID decides among them and keeps
// the order repeatable.
void TDO_Event_StudentList::Sort_ByAccomodated(bool ascending)
{
    const bool numeric = AllIDsNumeric(FEntries);
    SortList(FEntries, ascending, [numeric](const TDO_Event_StudentEntry& a, const TDO_Event_StudentEntry& b) {
        const int r = CompareValues(a.Accomodation_Time_InMinutes(), b.Accomodation_Time_InMinutes());
        return r != 0 ? r : CompareIDs(a.ID(), b.ID(), numeric);
    });
}

// Students who have not checked out have the time 0 and so come first when ascending, in ID order
// among themselves.
void TDO_Event_StudentList::Sort_ByCheckedOutDTS(bool ascending)
{
    const bool numeric = AllIDsNumeric(FEntries);
    SortList(FEntries, ascending, [numeric](const TDO_Event_StudentEntry& a, const TDO_Event_StudentEntry& b) {
        const int r = CompareDateTimes(a.CheckedOutUTC(), b.CheckedOutUTC());
        return r != 0 ? r : CompareIDs(a.ID(), b.ID(), numeric);
    });
}

void TDO_Event_StudentList::Sort_ByDeferralDTS(bool ascending)
{
    const bool numeric = AllIDsNumeric(FEntries);
    SortList(FEntries, ascending, [numeric](const TDO_Event_StudentEntry& a, const TDO_Event_StudentEntry& b) {
        // An entry without a start of its own, or with a negative one, counts as 0. All such
        // entries form one group, first when ascending, and are ordered by ID within it.
        auto key = [](const TDO_Event_StudentEntry& e) {
            return e.AvailabilityStartUTC() > 0 ? e.AvailabilityStartUTC() : 0.0;
        };
        const int r = CompareDateTimes(key(a), key(b));
        return r != 0 ? r : CompareIDs(a.ID(), b.ID(), numeric);
    });
}

// ---------------------------------------------------------------------------------------
// TDO_Event

TDO_Event::TDO_Event() : TDO_Event(QString::fromLatin1(kNodeEvent)) {}

// Derived classes pass in their own element name here. The three owned objects have to exist
// before ResetEvent, which calls into each of them.
TDO_Event::TDO_Event(const QString& nodeName) : TDOX_BaseCorvantis(nodeName)
{
    FQuorvel = std::make_unique<TDO_Event_Quorvel>();
    FStudents = std::make_unique<TDO_Event_StudentList>();
    FPaymentCharge = std::make_unique<TquilPayment_Data_ChargeSuccessful>();
    ResetEvent();
}

// Gives a plain event even if the source is a derived one: the event's fields are copied, the
// extra ones are not, and the element name is "event".
TDO_Event::TDO_Event(const TDO_Event& source) : TDO_Event()
{
    Duplicate(&source);
}

TDO_Event::~TDO_Event() = default;

// Empties the owned objects instead of replacing them, so pointers to the quorvel, the student
// list or the charge stay valid through a reset or a read.
void TDO_Event::ResetEvent()
{
    FCreatedUTC = 0;
    FID.clear();
    FName.clear();
    FPassword.clear();
    FAccommPIN.clear();
    FQuorvel->Initialize();
    FStudents->Initialize();
    FPaymentCharge->Initialize();
}

void TDO_Event::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetEvent();
}

void TDO_Event::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Event*>(obj)) {
        FCreatedUTC = src->FCreatedUTC;
        FID = src->FID;
        FName = src->FName;
        FPassword = src->FPassword;
        FAccommPIN = src->FAccommPIN;
        // The owned objects are copied by content into the ones this event already has; the two
        // events share no data afterwards.
        FQuorvel->Duplicate(src->FQuorvel.get());
        FStudents->Duplicate(src->FStudents.get());
        FPaymentCharge->Duplicate(src->FPaymentCharge.get());
    }
    // Puts back this object's own element name. An event copied into a request must still be saved
    // as "event_request".
    RestoreNodeName();
}

// Kept apart from WriteEventMembers so that a request can put its own attributes between the two,
// before the first child element is opened.
template <class W>
void TDO_Event::WriteEventAttributes(W& out) const
{
    out.Attribute_AsDateTime("created_utc", FCreatedUTC);
    out.Attribute("id", FID);
    out.Attribute("name", FName);
    out.Attribute("password", FPassword);
    out.Attribute("accommodation_pin", FAccommPIN);
}

template <class W>
void TDO_Event::WriteEventMembers(W& out) const
{
    out.Record(FQuorvel.get());
    out.Record(FStudents.get());
    out.Record(FPaymentCharge.get());
}

// Fills the fields and the owned objects in place and does no reset of its own. Derived classes
// call it directly after resetting the base.
template <class N>
void TDO_Event::ReadEvent(const N& node)
{
    const auto a = AttributesOf(node);
    FCreatedUTC = a.DateTime("created_utc", FCreatedUTC);
    FID = a.String("id", FID);
    FName = a.String("name", FName);
    FPassword = a.String("password", FPassword);
    FAccommPIN = a.String("accommodation_pin", FAccommPIN);
    ChildNode_FindAndRead(node, FQuorvel.get());
    ChildNode_FindAndRead(node, FStudents.get());
    ChildNode_FindAndRead(node, FPaymentCharge.get());
}

void TDO_Event::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteEventAttributes(out);
    WriteEventMembers(out);
}

void TDO_Event::WriteToXml(TXmlWriter& out) const
{
    // A request writes what its own WriteToNode writes.
    if (typeid(*this) != typeid(TDO_Event)) {
        TDOX_BaseCorvantis::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteEventAttributes(out);
    WriteEventMembers(out);
    out.Close();
}

void TDO_Event::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    ReadEvent(node);
}

// Derived classes that read in place have their own version of this method; it calls ReadEvent and
// not this method, where the type test would send them to the base.
void TDO_Event::ReadFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event)) {
        TDOX_BaseCorvantis::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    ReadEvent(element);
}

// The least an event needs to be used. Password, PIN, students and payment are not part of this
// test; what a request needs is tested by TDO_Event_Request::IsValid.
bool TDO_Event::IsValid() const
{
    return !FID.isEmpty() && !FName.isEmpty() && FQuorvel->IsValid();
}

// The setters trim, but ReadEvent assigns the fields directly, so values from a document are kept
// as they were written.
void TDO_Event::SetName(const QString& v) { FName = Zolt::Trim(v); }
void TDO_Event::SetPassword(const QString& v) { FPassword = Zolt::Trim(v); }
void TDO_Event::SetAccommPIN(const QString& v) { FAccommPIN = Zolt::Trim(v); }

// The single form in which IDs are turned into paths: " abc 12d " becomes "ABC12D". PrettifyID
// starts from it too, so a prettified ID normalises back to the same code.
QString TDO_Event::NormalizeID(const QString& id)
{
    return Zolt::UpperAscii(Zolt::Trim(id).remove(QLatin1Char(' ')));
}

// Groups of three for reading: "abcdefg" gives "ABC DEF G". With a length divisible by three, as
// in "ABCDEF", the loop leaves a blank at the end, which the last Trim removes.
QString TDO_Event::PrettifyID(const QString& id)
{
    const QString code = NormalizeID(id);
    QString result;
    for (qsizetype i = 0; i < code.size(); ++i) {
        result += code.at(i);
        if ((i + 1) % 3 == 0)
            result += QLatin1Char(' ');
    }
    return Zolt::Trim(result);
}

bool TDO_Event::HasStudents() const
{
    return !FStudents->Entries().empty();
}

void TDO_Event::SetPaymentChargeFromCoupon(const QString& couponCode, const QString& couponTransaction)
{
    // Starts from an empty charge, so nothing of an earlier card payment stays beside the coupon's
    // ID text.
    FPaymentCharge->Initialize();
    FPaymentCharge->SetCreatedUTC(ZoltTime::NowLocal());
    FPaymentCharge->SetID(QStringLiteral("Coupon Code: ") + couponCode
                          + QStringLiteral("; Transaction ID: ") + couponTransaction);
}

// The gate between an ID and the file system: only A-Z and 0-9 may go into a path. "abc 123" gives
// "ABC123", while "AB/12" or "A.B" gives an empty text. An empty result means "no path", and the
// methods below pass it on instead of building a partial path.
QString TDO_Event::StorageSafeID(const QString& id)
{
    const QString code = NormalizeID(id);
    if (code.isEmpty())
        return QString();
    for (QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return QString();
    }
    return code;
}

// Relative to the server's data folder, with the slash at the end: "ABC123/". The file below
// becomes "ABC123/ABC123.xml" and the upload folder "ABC123/UploadedDocs/".
QString TDO_Event::RecommendedStorageFolder() const
{
    const QString code = StorageSafeID(FID);
    return code.isEmpty() ? QString() : code + QLatin1Char('/');
}

QString TDO_Event::RecommendedStorageFilename() const
{
    const QString code = StorageSafeID(FID);
    return code.isEmpty() ? QString() : RecommendedStorageFolder() + code + QStringLiteral(".xml");
}

QString TDO_Event::RecommendedStorageUploadFolder() const
{
    const QString folder = RecommendedStorageFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("UploadedDocs/");
}

// Derived from the duration limit, not stored: a limit of 60 gives the duration mode, 0 or less
// the fixed stop. lcmNone is never returned here.
TDO_Event::TLateCalculationMode TDO_Event::LateCalculationMode() const
{
    return FQuorvel->DurationLimit_InMinutes() <= 0 ? lcmAFTERAvailabilityStop : lcmLONGERthanDurationLimit;
}

// A student's own date replaces the event's; a null student or an unset date gives the event's
// date. The start and the stop are chosen separately, so a student may have only one of them
// deferred.
TDateTime TDO_Event::CalculateAvailabilityStart(const TDO_Event_StudentEntry* student) const
{
    if (student && student->AvailabilityStartUTC() > 0)
        return student->AvailabilityStartUTC();
    return FQuorvel->AvailabilityStartUTC();
}

TDateTime TDO_Event::CalculateAvailabilityStop(const TDO_Event_StudentEntry* student) const
{
    if (student && student->AvailabilityStopUTC() > 0)
        return student->AvailabilityStopUTC();
    return FQuorvel->AvailabilityStopUTC();
}

// Without a duration limit, the deadline is the end of the availability window, the student's own
// if set. With a limit, it runs from the moment the student began, and the end of the window plays
// no part for a listed student. Example: checked out at 10:00, limit 60, extra time 30 gives
// 11:30.
TDateTime TDO_Event::CalculateSubmissionDeadline(const TDO_Event_StudentEntry* student) const
{
    switch (LateCalculationMode()) {
    case lcmAFTERAvailabilityStop:
        if (student && student->AvailabilityStopUTC() > 0)
            return student->AvailabilityStopUTC();
        return FQuorvel->AvailabilityStopUTC();
    case lcmLONGERthanDurationLimit: {
        // An event without a student list has no check-out times to count from, so the end of the
        // window stands in.
        if (!HasStudents())
            return FQuorvel->AvailabilityStopUTC();
        // There is a list, but the caller has no student from it: the result is the start of the
        // window, with no minutes added.
        if (!student)
            return FQuorvel->AvailabilityStartUTC();
        TDateTime base;
        // The actual check-out comes first, then the student's deferred start, then the event's
        // start. Before check-out the result is therefore a forecast, which moves once the student
        // checks out.
        if (student->CheckedOutUTC() > 0)
            base = student->CheckedOutUTC();
        else if (student->AvailabilityStartUTC() > 0)
            base = student->AvailabilityStartUTC();
        else
            base = FQuorvel->AvailabilityStartUTC();
        if (base <= 0)
            base = student->CheckedOutUTC();
        TDateTime deadline = AddMinutes(base, FQuorvel->DurationLimit_InMinutes());
        // Extra time only ever lengthens the deadline; 0 and negative values are ignored.
        if (student->Accomodation_Time_InMinutes() >= 1)
            deadline = AddMinutes(deadline, student->Accomodation_Time_InMinutes());
        return deadline;
    }
    default:
        return 0;
    }
}

QString TDO_Event::GenerateAccommodationPIN()
{
    const auto pin = static_cast<qint64>(Zolt::SecureRandomBounded(9999));   // 0 .. 9998
    // Padded with zeros to four digits, so 7 becomes "0007" and each PIN has the same length.
    return QStringLiteral("%1").arg(pin, 4, 10, QLatin1Char('0'));
}

QString TDO_Event::LateCalculationMode_ToString(TLateCalculationMode mode)
{
    switch (mode) {
    case lcmNone: return QStringLiteral("None");
    case lcmAFTERAvailabilityStop: return QStringLiteral("AfterAvailabilityStop");
    case lcmLONGERthanDurationLimit: return QStringLiteral("LongerThanDurationLimit");
    default: return QString();
    }
}

// Looks for a part of the text, in any case, so both the written form "AfterAvailabilityStop" and
// a bare "availabilitystop" are recognised. The stop is tested first; a text with neither part
// gives lcmNone.
TDO_Event::TLateCalculationMode TDO_Event::LateCalculationMode_FromString(const QString& mode)
{
    if (mode.contains(QLatin1String("AvailabilityStop"), Qt::CaseInsensitive))
        return lcmAFTERAvailabilityStop;
    if (mode.contains(QLatin1String("DurationLimit"), Qt::CaseInsensitive))
        return lcmLONGERthanDurationLimit;
    return lcmNone;
}

QString TDO_Event::Default_AcceptUpload_FileExtenstions()
{
    return QStringLiteral(".pdf\n.rtf\n.txt\n.odt\n.doc\n.docx\n.ods\n.xls\n.xlsx\n.odp\n.pptx\n.ppsx\n");
}

// The text ends with a line feed, which would give an empty last entry; SkipEmptyParts drops it
// and leaves the twelve extensions.
QStringList TDO_Event::Default_AcceptUpload_FileExtensionList()
{
    return Default_AcceptUpload_FileExtenstions().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------------------------------
// TDO_Event_WithUploadedList

TDO_Event_WithUploadedList::TDO_Event_WithUploadedList()
    : TDO_Event(QString::fromLatin1(kNodeEventWithUploadedList))
{
}

// Accepts any event. The three lists come along only if the source really is a
// TDO_Event_WithUploadedList; from a plain event they start empty, ready for BuildUploadsFromDisk.
TDO_Event_WithUploadedList::TDO_Event_WithUploadedList(const TDO_Event& source)
    : TDO_Event_WithUploadedList()
{
    Duplicate(&source);
}

TDO_Event_WithUploadedList::TDO_Event_WithUploadedList(const TDO_Event_WithUploadedList& source)
    : TDO_Event_WithUploadedList()
{
    Duplicate(&source);
}

TDO_Event_WithUploadedList::~TDO_Event_WithUploadedList() = default;

// Empties the three lists that are added to by reading, copying and BuildUploadsFromDisk. Without
// it a second use of the object would double them.
void TDO_Event_WithUploadedList::ResetUploadedList()
{
    ClearUploads();
    ClearStudents_WhoHaveUploaded();
    ClearStudents_WithoutAnUpload();
}

void TDO_Event_WithUploadedList::Initialize()
{
    TDO_Event::Initialize();
    ResetUploadedList();
}

void TDO_Event_WithUploadedList::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    // Copies the event's part first. It also works for a plain TDO_Event as the source, for which
    // the cast below gives null and no lists are copied.
    TDO_Event::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Event_WithUploadedList*>(obj)) {
        CopyList(src->FUploads, FUploads);
        CopyList(src->FStudents_WhoHaveUploaded, FStudents_WhoHaveUploaded);
        CopyList(src->FStudents_WithoutAnUpload, FStudents_WithoutAnUpload);
    }
    RestoreNodeName();
}

template <class W>
void TDO_Event_WithUploadedList::WriteLists(W& out) const
{
    WriteContainer(out, "uploads", FUploads);
    WriteContainer(out, "students_who_have_uploaded", FStudents_WhoHaveUploaded);
    WriteContainer(out, "students_without_an_upload", FStudents_WithoutAnUpload);
}

// Sorts each list after reading it, so the order does not depend on how the document was made. The
// lists have to be empty beforehand, since ReadContainer appends.
template <class N>
void TDO_Event_WithUploadedList::ReadLists(const N& node)
{
    ReadContainer(node, "uploads", FUploads);
    Uploads_Sort();
    ReadContainer(node, "students_who_have_uploaded", FStudents_WhoHaveUploaded);
    Students_WhoHaveUploaded_Sort();
    ReadContainer(node, "students_without_an_upload", FStudents_WithoutAnUpload);
    Students_WithoutAnUpload_Sort();
}

void TDO_Event_WithUploadedList::WriteToNode(PXMLNode node) const
{
    TDO_Event::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteLists(out);
}

void TDO_Event_WithUploadedList::WriteToXml(TXmlWriter& out) const
{
    // For a further derived class, TDO_Event::WriteToXml makes its own type test, fails it as
    // well, and passes the object on to the base.
    if (typeid(*this) != typeid(TDO_Event_WithUploadedList)) {
        TDO_Event::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteEventAttributes(out);
    WriteEventMembers(out);
    WriteLists(out);
    out.Close();
}

void TDO_Event_WithUploadedList::ReadFromNode(PXMLNode node)
{
    TDO_Event::ReadFromNode(node);
    ReadLists(node);
}

void TDO_Event_WithUploadedList::ReadFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event_WithUploadedList)) {
        TDO_Event::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    // The parts are read one by one instead of through TDO_Event::ReadFromElement, whose type test
    // would turn this object away to the base's way of reading.
    ReadEvent(element);
    ReadLists(element);
}

// A student may have several uploads, so the protected info is needed to tell them apart. Both are
// compared without regard to case; the first match is given, or -1.
qint32 TDO_Event_WithUploadedList::Upload_FindIndex_ByStudentIDandProtectedInfo(
    const QString& studentID, const QString& protectedInfo) const
{
    for (size_t i = 0; i < FUploads.size(); ++i) {
        if (SameTextAnyCase(FUploads[i]->StudentID(), studentID)
            && SameTextAnyCase(FUploads[i]->ProtectedInfo(), protectedInfo))
            return static_cast<qint32>(i);
    }
    return -1;
}

TDO_UploadedFile* TDO_Event_WithUploadedList::Upload_FindEntry_ByStudentIDandProtectedInfo(
    const QString& studentID, const QString& protectedInfo) const
{
    const qint32 i = Upload_FindIndex_ByStudentIDandProtectedInfo(studentID, protectedInfo);
    return i < 0 ? nullptr : FUploads[i].get();
}

// Answers whether the student has uploaded anything at all. With several uploads it gives the
// first in the list's current order, not the newest.
qint32 TDO_Event_WithUploadedList::Upload_FindIndex_ByStudentIDONLY(const QString& studentID) const
{
    for (size_t i = 0; i < FUploads.size(); ++i) {
        if (SameTextAnyCase(FUploads[i]->StudentID(), studentID))
            return static_cast<qint32>(i);
    }
    return -1;
}

qint32 TDO_Event_WithUploadedList::Upload_AddEntry(std::unique_ptr<TDO_UploadedFile> entry)
{
    return AddTo(FUploads, std::move(entry));
}

qint32 TDO_Event_WithUploadedList::Students_WhoHaveUploaded_FindIndex_ByID(const QString& studentID) const
{
    return FindStudentIndex(FStudents_WhoHaveUploaded, studentID);
}

// The list keeps ownership of the entry; null if the ID is not in it. This is a copy of the
// student, so changes to it do not reach the event's own student list.
TDO_Event_StudentEntry* TDO_Event_WithUploadedList::Students_WhoHaveUploaded_FindEntry_ByID(
    const QString& studentID) const
{
    const qint32 i = Students_WhoHaveUploaded_FindIndex_ByID(studentID);
    return i < 0 ? nullptr : FStudents_WhoHaveUploaded[i].get();
}

qint32 TDO_Event_WithUploadedList::Students_WhoHaveUploaded_AddEntry(std::unique_ptr<TDO_Event_StudentEntry> entry)
{
    return AddTo(FStudents_WhoHaveUploaded, std::move(entry));
}

qint32 TDO_Event_WithUploadedList::Students_WithoutAnUpload_FindIndex_ByID(const QString& studentID) const
{
    return FindStudentIndex(FStudents_WithoutAnUpload, studentID);
}

TDO_Event_StudentEntry* TDO_Event_WithUploadedList::Students_WithoutAnUpload_FindEntry_ByID(
    const QString& studentID) const
{
    const qint32 i = Students_WithoutAnUpload_FindIndex_ByID(studentID);
    return i < 0 ? nullptr : FStudents_WithoutAnUpload[i].get();
}

qint32 TDO_Event_WithUploadedList::Students_WithoutAnUpload_AddEntry(std::unique_ptr<TDO_Event_StudentEntry> entry)
{
    return AddTo(FStudents_WithoutAnUpload, std::move(entry));
}

// Groups the uploads by student, then by protected info, the oldest first within a group. IDs are
// compared as text here, so "10" comes before "9".
void TDO_Event_WithUploadedList::Uploads_Sort()
{
    SortList(FUploads, true, [](const TDO_UploadedFile& a, const TDO_UploadedFile& b) {
        int r = CompareTextFolded(a.StudentID(), b.StudentID());
        if (r == 0)
            r = CompareTextFolded(a.ProtectedInfo(), b.ProtectedInfo());
        if (r == 0)
            r = CompareDateTimes(a.CreatedUTC(), b.CreatedUTC());
        return r;
    });
}

// Plain text order even if all IDs are numbers, unlike TDO_Event_StudentList::Sort_ByID. The same
// students can therefore stand in a different order in the two lists.
void TDO_Event_WithUploadedList::Students_WhoHaveUploaded_Sort()
{
    SortList(FStudents_WhoHaveUploaded, true, [](const TDO_Event_StudentEntry& a, const TDO_Event_StudentEntry& b) {
        return CompareTextFolded(a.ID(), b.ID());
    });
}

void TDO_Event_WithUploadedList::Students_WithoutAnUpload_Sort()
{
    SortList(FStudents_WithoutAnUpload, true, [](const TDO_Event_StudentEntry& a, const TDO_Event_StudentEntry& b) {
        return CompareTextFolded(a.ID(), b.ID());
    });
}

// Lists the uploads stored for this event, then divides the students by whether one was found. It
// adds to the three lists without clearing or sorting them, so start from empty lists and sort
// afterwards if order matters. False means either an unusable ID, with nothing changed, or a
// missing folder, with the students still divided.
bool TDO_Event_WithUploadedList::BuildUploadsFromDisk(const QString& serverEventDataFolder,
                                                      const QString& startCode)
{
    // An ID that may not name a folder must never lead the listing elsewhere (an empty
    // upload folder would list the data folder itself).
    const QString uploadFolder = RecommendedStorageUploadFolder();
    if (uploadFolder.isEmpty())
        return false;

    QString dataFolder = serverEventDataFolder;
    // The data folder may be given with or without its closing slash; without one, its name and
    // the event's code would run together.
    if (!dataFolder.endsWith(QLatin1Char('/')))
        dataFolder += QLatin1Char('/');
    const QString folder = dataFolder + uploadFolder;

    bool listed = false;
    if (QFileInfo(dataFolder).isDir() && QFileInfo(folder).isDir()) {
        listed = true;
        const QDir dir(folder);
        const QStringList files =
            dir.entryList(QStringList{QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            auto upload = std::make_unique<TDO_UploadedFile>();
            // A file that cannot be loaded is left out without stopping the listing. If it was the
            // student's only upload, that student goes to the list without one.
            if (upload->LoadFrom_File(dir.filePath(name), startCode)) {
                // Keeps the upload's details but drops the document's bytes, so listing an event
                // with many large uploads does not hold them all in memory.
                upload->FileData()->Clear();
                FUploads.push_back(std::move(upload));
            }
        }
    }

    // Each student goes into exactly one of the two lists, as a copy, while the event's own list
    // stays whole. If no folder was listed and FUploads was empty, all of them count as having no
    // upload.
    for (const auto& student : Students()->Entries()) {
        auto copy = std::make_unique<TDO_Event_StudentEntry>(*student);
        if (Upload_FindIndex_ByStudentIDONLY(student->ID()) >= 0)
            FStudents_WhoHaveUploaded.push_back(std::move(copy));
        else
            FStudents_WithoutAnUpload.push_back(std::move(copy));
    }
    return listed;
}

// ---------------------------------------------------------------------------------------
// TDO_Event_Request

TDO_Event_Request::TDO_Event_Request() : TDO_Event(QString::fromLatin1(kNodeEventRequest))
{
    ResetRequest();
}

// Turns an event into a request to send: the event's fields are copied, while the action, payment
// and student fields keep their reset values unless the source is itself a request.
TDO_Event_Request::TDO_Event_Request(const TDO_Event& source) : TDO_Event_Request()
{
    Duplicate(&source);
}

TDO_Event_Request::TDO_Event_Request(const TDO_Event_Request& source) : TDO_Event_Request()
{
    Duplicate(&source);
}

TDO_Event_Request::~TDO_Event_Request() = default;

// Starts with the action raNone, for which IsValid is false, so a request whose action was never
// set does not pass.
void TDO_Event_Request::ResetRequest()
{
    FAction = raNone;
    ResetPayment();
    FStudentID.clear();
    FStudentPassword.clear();
    FStudentProtectedInfo.clear();
    FAuthPassword.clear();
}

void TDO_Event_Request::Initialize()
{
    TDO_Event::Initialize();
    ResetRequest();
}

void TDO_Event_Request::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDO_Event::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Event_Request*>(obj)) {
        FAction = src->FAction;
        // The payment fields are copied by their own method, as they are reset, written and read
        // by their own methods elsewhere in this class.
        DuplicatePayment(*src);
        FStudentID = src->FStudentID;
        FStudentPassword = src->FStudentPassword;
        FStudentProtectedInfo = src->FStudentProtectedInfo;
        FAuthPassword = src->FAuthPassword;
    }
    RestoreNodeName();
}

void TDO_Event_Request::WriteToNode(PXMLNode node) const
{
    TDO_Event::WriteToNode(node);
    // The action is stored as its text, not as its number, so documents do not depend on the order
    // of the enumeration.
    Attribute_Write_AsString(node, "action", Action_ToString(FAction));
    WritePayment(node);   // the transaction is the last child element
    Attribute_Write_AsString(node, "examinee_id", FStudentID);
    Attribute_Write_AsString(node, "examinee_password", FStudentPassword);
    Attribute_Write_AsString(node, "examinee_protected_info", FStudentProtectedInfo);
    Attribute_Write_AsString(node, "auth_password", FAuthPassword);
}

void TDO_Event_Request::WriteToXml(TXmlWriter& out) const
{
    // In the order of the document WriteToNode's tree makes: every attribute, then the
    // event's members and the transaction.
    if (typeid(*this) != typeid(TDO_Event_Request)) {
        TDOX_BaseCorvantis::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteEventAttributes(out);
    out.Attribute("action", Action_ToString(FAction));
    // Only the payment's attributes go out here; its transaction is a child element and has to
    // wait until all attributes are written.
    WritePaymentAttributes(out);
    out.Attribute("examinee_id", FStudentID);
    out.Attribute("examinee_password", FStudentPassword);
    out.Attribute("examinee_protected_info", FStudentProtectedInfo);
    out.Attribute("auth_password", FAuthPassword);
    WriteEventMembers(out);
    out.Record(CouponTransaction());
    out.Close();
}

void TDO_Event_Request::ReadFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_Event_Request)) {
        TDOX_BaseCorvantis::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    // Called directly for the same reason as in the class with uploaded lists:
    // TDO_Event::ReadFromElement serves exact TDO_Event objects only.
    ReadEvent(element);
    const TXmlElementAttributes a(element);
    // The fallback is the present action turned into text and back, so a document without this
    // attribute leaves the action as the reset set it. A text that is not recognised gives raNone.
    FAction = Action_FromString(a.String("action", Action_ToString(FAction)));
    ReadPayment(element);
    FStudentID = a.String("examinee_id", FStudentID);
    FStudentPassword = a.String("examinee_password", FStudentPassword);
    FStudentProtectedInfo = a.String("examinee_protected_info", FStudentProtectedInfo);
    FAuthPassword = a.String("auth_password", FAuthPassword);
}

void TDO_Event_Request::ReadFromNode(PXMLNode node)
{
    TDO_Event::ReadFromNode(node);
    FAction = Action_FromString(Attribute_Read_AsString(node, "action", Action_ToString(FAction)));
    ReadPayment(node);
    FStudentID = Attribute_Read_AsString(node, "examinee_id", FStudentID);
    FStudentPassword = Attribute_Read_AsString(node, "examinee_password", FStudentPassword);
    FStudentProtectedInfo = Attribute_Read_AsString(node, "examinee_protected_info", FStudentProtectedInfo);
    FAuthPassword = Attribute_Read_AsString(node, "auth_password", FAuthPassword);
}

// What each action needs:
//   none                       never valid
//   create                     client version, password, and a card (token and receipt
//                              e-mail) or a valid coupon transaction
//   update                     client version, authorising password, ID, name, password,
//                              a question document with its name and at least one byte,
//                              OPEN and CLOSE set with CLOSE not before OPEN, at least one
//                              upload extension, both upload limits 1 or more
//   fetch, fetch with uploads  client version, ID, password
//   student fetches            client version, ID
bool TDO_Event_Request::IsValid() const
{
    const TDO_Event_Quorvel* q = Quorvel();
    // Looks only at the request's own fields. Whether the ID exists or a password matches is not
    // decided here.
    switch (FAction) {
    case raCreateFromQuorvel: {
        const bool card = !CardToken().isEmpty() && !ReceiptEmail().isEmpty();
        return !ClientVersion().isEmpty() && !Password().isEmpty()
               && (card || CouponTransaction()->IsValid());
    }
    case raUpdateFromQuorvel:
        return !ClientVersion().isEmpty() && !FAuthPassword.isEmpty() && !ID().isEmpty()
               && !Name().isEmpty() && !Password().isEmpty() && !q->ResourceFilename().isEmpty()
               && q->ResourceFileData()->Size() >= 1 && q->AvailabilityStartUTC() != 0
               && q->AvailabilityStopUTC() != 0
               && CompareDateTimes(q->AvailabilityStopUTC(), q->AvailabilityStartUTC()) >= 0
               && !q->UploadFileExtenstions().isEmpty() && q->UploadKilobyteLimit() >= 1
               && q->UploadCountLimit() >= 1;
    case raFetch:
    case raFetchWithUploadedList:
        return !ClientVersion().isEmpty() && !ID().isEmpty() && !Password().isEmpty();
    case raFetchForStudent_ExcludeResources:
    case raFetchForStudent_IncludeResources:
        return !ClientVersion().isEmpty() && !ID().isEmpty();
    // Covers raNone, and any new action until a case is added for it above.
    default:
        return false;
    }
}

// Trims what is entered, so a stray blank does not spoil a later comparison. Values read from a
// document do not pass through these setters.
void TDO_Event_Request::SetStudentID(const QString& v) { FStudentID = Zolt::Trim(v); }
void TDO_Event_Request::SetStudentPassword(const QString& v) { FStudentPassword = Zolt::Trim(v); }
void TDO_Event_Request::SetStudentProtectedInfo(const QString& v) { FStudentProtectedInfo = Zolt::Trim(v); }
void TDO_Event_Request::SetAuthPassword(const QString& v) { FAuthPassword = Zolt::Trim(v); }

// These texts are the stored form of the action, and Action_FromString compares against them.
// Changing one makes requests written with the old text read as raNone.
QString TDO_Event_Request::Action_ToString(TAction action)
{
    switch (action) {
    case raCreateFromQuorvel: return QStringLiteral("Create from Quorvel");
    case raUpdateFromQuorvel: return QStringLiteral("Update from Quorvel");
    case raFetch: return QStringLiteral("Fetch");
    case raFetchForStudent_ExcludeResources: return QStringLiteral("Fetch for Examinee (exclude resources)");
    case raFetchForStudent_IncludeResources: return QStringLiteral("Fetch for Examinee (include resources)");
    case raFetchWithUploadedList: return QStringLiteral("Fetch with Uploaded List");
    default: return QString();
    }
}

// Tries each action between the two ends of the enumeration, in any case of letters. A new action
// has to lie within that range and have its text in Action_ToString, or it will not be read back.
TDO_Event_Request::TAction TDO_Event_Request::Action_FromString(const QString& action)
{
    for (int a = raCreateFromQuorvel; a <= raFetchWithUploadedList; ++a) {
        const auto value = static_cast<TAction>(a);
        if (SameTextAnyCase(action, Action_ToString(value)))
            return value;
    }
    return raNone;
}
