/*
 * Holds an uploaded answer file with its identity, dates and charge, and the request that wraps
 * one with an action, payment data and a password. One pair of field templates serves XML trees as
 * well as the direct writer and element reader, so both forms stay alike. The direct paths handle
 * only the exact upload class; a request is passed on to the base class there, since its own
 * fields are handled in WriteToNode and ReadFromNode. Copying goes through Duplicate, level by
 * level, and each level takes only what the source's real type has.
 */
#include "model/Data_UploadedFile.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_CouponCode.h"
#include "model/Payment_Data.h"

#include <QFileInfo>

#include <typeinfo>

namespace {

const char* const kNodeUploadedFile = "uploadedfile";
const char* const kNodeUploadedFileRequest = "uploadedfile_request";

using ZoltTime::RoundedMs;

// One shared text for the element name: uploads are made by the thousand when a list is read.
const QString& UploadedFileNodeName()
{
    // Static text: copies of it count no references.
    static const QString name = QStringLiteral("uploadedfile");
    return name;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDO_UploadedFile

TDO_UploadedFile::TDO_UploadedFile() : TDO_UploadedFile(UploadedFileNodeName()) {}

// The members' own initial values are those ResetUploadedFile sets.
TDO_UploadedFile::TDO_UploadedFile(const QString& nodeName) : TDOX_BaseCorvantis(nodeName) {}

// Runs the default constructor first, so a copy made from a request is still a plain
// "uploadedfile" record. Duplicate is virtual, but during construction the version of this class
// is the one called.
TDO_UploadedFile::TDO_UploadedFile(const TDO_UploadedFile& source) : TDO_UploadedFile()
{
    Duplicate(&source);
}

TDO_UploadedFile::~TDO_UploadedFile() = default;

void TDO_UploadedFile::ResetUploadedFile()
{
    FCreatedUTC = 0;
    FEventID.clear();
    FStudentID.clear();
    FProtectedInfo.clear();
    FCopyNumber = 1;
    FFilename.clear();
    FFileData.Clear();
    FPaymentCharge.Initialize();
    FCheckedOutUTC = 0;
    FSubmitDueUTC = 0;
}

void TDO_UploadedFile::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetUploadedFile();
}

void TDO_UploadedFile::Duplicate(const TDOX_Base* obj)
{
    // Needed because copying the file data empties the target first, which on a self-copy would
    // destroy the source.
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_UploadedFile*>(obj)) {
        FCreatedUTC = src->FCreatedUTC;
        FEventID = src->FEventID;
        FStudentID = src->FStudentID;
        FProtectedInfo = src->FProtectedInfo;
        FCopyNumber = src->FCopyNumber;
        FFilename = src->FFilename;
        Duplicate_FileData(&src->FFileData);
        FPaymentCharge.Duplicate(&src->FPaymentCharge);
        FCheckedOutUTC = src->FCheckedOutUTC;
        FSubmitDueUTC = src->FSubmitDueUTC;
    }
    RestoreNodeName();
}

// The record's own attributes come before the first child element, because a writer that emits
// text in order cannot return to the start tag. Keep new attributes above the "filedata" element,
// and add them to ReadFields as well.
template <class W>
void TDO_UploadedFile::WriteFields(W& out) const
{
    out.Attribute_AsDateTime("created_utc", FCreatedUTC);
    out.Attribute("event_id", FEventID);
    out.Attribute("examinee_id", FStudentID);
    out.Attribute("protected_info", FProtectedInfo);
    out.Attribute_AsInteger("copy_number", FCopyNumber);
    out.Attribute_AsDateTime("checked_out_utc", FCheckedOutUTC);
    out.Attribute_AsDateTime("submit_due_utc", FSubmitDueUTC);
    out.Open("filedata");
    out.Attribute("name", FFilename);
    out.Base64(FFileData.Data());
    out.Close();
    out.Record(&FPaymentCharge);
}

template <class N>
void TDO_UploadedFile::ReadFields(const N& node, bool isNew)
{
    const auto a = AttributesOf(node);
    FCreatedUTC = a.DateTime("created_utc", FCreatedUTC);
    FEventID = a.String("event_id", FEventID);
    FStudentID = a.String("examinee_id", FStudentID);
    FProtectedInfo = a.String("protected_info", FProtectedInfo);
    FCopyNumber = a.Integer("copy_number", FCopyNumber);
    // Stays an empty handle unless the call below finds the element; without one the file name
    // keeps its value.
    N data;
    ChildNode_Read_AsBinary(node, "filedata", &FFileData, data);
    if (data)
        FFilename = AttributesOf(data).String("name", FFilename);
    if (isNew)
        ChildNode_FindAndReadNew(node, &FPaymentCharge);
    else
        ChildNode_FindAndRead(node, &FPaymentCharge);
    FCheckedOutUTC = a.DateTime("checked_out_utc", FCheckedOutUTC);
    FSubmitDueUTC = a.DateTime("submit_due_utc", FSubmitDueUTC);
}

void TDO_UploadedFile::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    TXmlTreeWriter out(node);
    WriteFields(out);
}

void TDO_UploadedFile::WriteToXml(TXmlWriter& out) const
{
    // A request writes what its own WriteToNode writes.
    if (typeid(*this) != typeid(TDO_UploadedFile)) {
        TDOX_BaseCorvantis::WriteToXml(out);
        return;
    }
    out.Open(TXmlName(FNodeName));
    WriteFields(out);
    out.Close();
}

void TDO_UploadedFile::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);
    ReadFields(node);
}

void TDO_UploadedFile::ReadFromElement(const TXmlElement& element)
{
    // Compares the exact dynamic type; a dynamic_cast would also accept a request, and ReadFields
    // alone would leave its action, payment data and password unread.
    if (typeid(*this) != typeid(TDO_UploadedFile)) {
        TDOX_BaseCorvantis::ReadFromElement(element);
        return;
    }
    TDOX_BaseCorvantis::ReadFromNode(PXMLNode());   // resets the record, as for a tree
    ReadFields(element);
}

// Skips the reset that ReadFromElement does, so the record must still hold its initial values;
// otherwise fields of an earlier read could survive.
void TDO_UploadedFile::ReadNewFromElement(const TXmlElement& element)
{
    if (typeid(*this) != typeid(TDO_UploadedFile)) {
        ReadFromElement(element);
        return;
    }
    ReadFields(element, true);
}

// Text made only of blanks becomes empty, which IsValid then refuses.
void TDO_UploadedFile::SetStudentID(const QString& v) { FStudentID = Zolt::Trim(v); }
void TDO_UploadedFile::SetProtectedInfo(const QString& v) { FProtectedInfo = Zolt::Trim(v); }

void TDO_UploadedFile::Duplicate_FileData(TStream* s)
{
    FFileData.LoadFromStream(s);
}

bool TDO_UploadedFile::SetFileNameAndData(const QString& fqFilename)
{
    // Cleared before loading, so a failed load cannot leave an old name beside missing data.
    FFilename.clear();
    if (!FFileData.LoadFromFile(fqFilename))
        return false;
    FFilename = QFileInfo(fqFilename).fileName();
    return true;
}

bool TDO_UploadedFile::IsValid(bool andHasData) const
{
    bool result = !FEventID.isEmpty() && !FStudentID.isEmpty() && !FProtectedInfo.isEmpty()
                  && !FFilename.isEmpty();
    if (andHasData)
        result = result && FFileData.Size() > 0;
    return result;
}

bool TDO_UploadedFile::IsLate() const
{
    return RoundedMs(FSubmitDueUTC) < RoundedMs(FCreatedUTC);
}

qint32 TDO_UploadedFile::MinutesLate() const
{
    if (!IsLate())
        return 0;
    const qint64 ms = RoundedMs(FCreatedUTC) - RoundedMs(FSubmitDueUTC);
    // Integer division drops the started minute: 119999 ms gives 1 and 59999 ms gives 0. So 0 does
    // not prove that the upload was on time; IsLate decides that.
    return static_cast<qint32>(ms / 60000);
}

QString TDO_UploadedFile::FormattedUniqueIdentifier() const
{
    if (FCopyNumber == 1)
        return FStudentID + QStringLiteral(" (") + FProtectedInfo + QStringLiteral(")");
    return FStudentID + QStringLiteral(" (") + FProtectedInfo + QLatin1Char('-')
           + QString::number(FCopyNumber) + QLatin1Char(')');
}

QString TDO_UploadedFile::RecommendedStorageIdentifier() const
{
    // Copy 1 keeps its number here, as in "Ann_1234_1", whereas the formatted identifier leaves it
    // out.
    return FStudentID + QLatin1Char('_') + FProtectedInfo + QLatin1Char('_')
           + QString::number(FCopyNumber);
}

QString TDO_UploadedFile::RecommendedStorageFilename() const
{
    return RecommendedStorageIdentifier() + QStringLiteral(".xml");
}

void TDO_UploadedFile::SetPaymentChargeFromCoupon(const QString& couponCode,
                                                  const QString& couponTransaction)
{
    FPaymentCharge.Initialize();
    FPaymentCharge.SetCreatedUTC(ZoltTime::NowLocal());
    FPaymentCharge.SetID(QStringLiteral("Coupon Code: ") + couponCode
                          + QStringLiteral("; Transaction ID: ") + couponTransaction);
}

// ---------------------------------------------------------------------------------------
// TDO_UploadedFile_Request

TDO_UploadedFile_Request::TDO_UploadedFile_Request()
    : TDO_UploadedFile(QString::fromLatin1(kNodeUploadedFileRequest))
{
    // Base classes are built before this body runs, so the coupon transaction that ResetPayment
    // uses already exists.
    ResetRequest();
}

// Duplicate looks at the object's real type: a request passed as a plain upload brings its request
// fields along too.
TDO_UploadedFile_Request::TDO_UploadedFile_Request(const TDO_UploadedFile& source)
    : TDO_UploadedFile_Request()
{
    Duplicate(&source);
}

// TRequestPayment forbids copying, so the compiler could not supply this constructor; the copy
// gets a transaction of its own and then takes over the source's contents.
TDO_UploadedFile_Request::TDO_UploadedFile_Request(const TDO_UploadedFile_Request& source)
    : TDO_UploadedFile_Request()
{
    Duplicate(&source);
}

TDO_UploadedFile_Request::~TDO_UploadedFile_Request() = default;

void TDO_UploadedFile_Request::ResetRequest()
{
    FAction = ufaNone;
    ResetPayment();
    FPassword.clear();
}

void TDO_UploadedFile_Request::Initialize()
{
    TDO_UploadedFile::Initialize();
    ResetRequest();
}

void TDO_UploadedFile_Request::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDO_UploadedFile::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_UploadedFile_Request*>(obj)) {
        FAction = src->FAction;
        DuplicatePayment(*src);
        FPassword = src->FPassword;
    }
    RestoreNodeName();
}

void TDO_UploadedFile_Request::WriteToNode(PXMLNode node) const
{
    TDO_UploadedFile::WriteToNode(node);
    Attribute_Write_AsString(node, "action", Action_ToString(FAction));
    WritePayment(node);   // the transaction is the last child element
    // Setting an attribute after child elements works because node is a tree, not text written in
    // order.
    Attribute_Write_AsString(node, "password", FPassword);
}

void TDO_UploadedFile_Request::ReadFromNode(PXMLNode node)
{
    TDO_UploadedFile::ReadFromNode(node);
    // The current action goes in as text and the result is parsed back, so an unknown word gives
    // ufaNone.
    FAction = Action_FromString(Attribute_Read_AsString(node, "action", Action_ToString(FAction)));
    ReadPayment(node);
    FPassword = Attribute_Read_AsString(node, "password", FPassword);
}

void TDO_UploadedFile_Request::SetPassword(const QString& v) { FPassword = Zolt::Trim(v); }

bool TDO_UploadedFile_Request::IsValid(bool andHasData) const
{
    // A submit may come without a password: the event may let its students in without one,
    // and the server checks the examinee's own password against the student list. A
    // download is the instructor's and always carries the event password.
    if (!TDO_UploadedFile::IsValid(andHasData) || ClientVersion().isEmpty())
        return false;
    // ufaNone ends in the default case, so a request whose action was never set is refused even
    // with every field filled.
    switch (FAction) {
    case ufaSubmit: return true;
    case ufaDownload: return !FPassword.isEmpty();
    default: return false;
    }
}

QString TDO_UploadedFile_Request::Action_ToString(TAction action)
{
    switch (action) {
    case ufaSubmit: return QStringLiteral("Submit");
    case ufaDownload: return QStringLiteral("Download");
    default: return QString();
    }
}

TDO_UploadedFile_Request::TAction TDO_UploadedFile_Request::Action_FromString(const QString& action)
{
    // ufaNone is left out because its text is "": empty input then falls through to the final
    // return like an unknown word, while "submit" matches "Submit".
    for (TAction a : {ufaSubmit, ufaDownload}) {
        if (QString::compare(action, Action_ToString(a), Qt::CaseInsensitive) == 0)
            return a;
    }
    return ufaNone;
}
