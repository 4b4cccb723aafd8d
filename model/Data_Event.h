// The event records: an event's question document and schedule (TDO_Event_Quorvel), its
// students (TDO_Event_StudentList of TDO_Event_StudentEntry), the event itself (TDO_Event),
// an event with its uploaded answer files (TDO_Event_WithUploadedList) and a request to the
// event server about an event (TDO_Event_Request).
#pragma once

#include "model/Data_BaseXML.h"
#include "model/Data_RequestPayment.h"
#include "model/Data_UploadedFile.h"
#include <QStringList>
#include <memory>
#include <vector>

class TquilPayment_Data_ChargeSuccessful;
class TDO_Coupon_Transaction;

// The question document, schedule and upload rules of an event (element "event_quorvel").
// All times are UTC.
class TDO_Event_Quorvel : public TDOX_BaseCorvantis {
public:
    TDO_Event_Quorvel();
    explicit TDO_Event_Quorvel(const TDO_Event_Quorvel& source);
    ~TDO_Event_Quorvel() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;
    void ReadFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;

    QString ResourceFilename() const { return FResourceFilename; }
    void SetResourceFilename(const QString& v) { FResourceFilename = v; }
    TMemoryStream* ResourceFileData() const { return FResourceFileData.get(); }
    bool ResourceAllowSave() const { return FResourceAllowSave; }
    void SetResourceAllowSave(bool v) { FResourceAllowSave = v; }
    TDateTime AvailabilityStartUTC() const { return FAvailabilityStartUTC; }
    void SetAvailabilityStartUTC(TDateTime v) { FAvailabilityStartUTC = v; }
    TDateTime AvailabilityStopUTC() const { return FAvailabilityStopUTC; }
    void SetAvailabilityStopUTC(TDateTime v) { FAvailabilityStopUTC = v; }
    // Below 1 means no limit.
    qint32 DurationLimit_InMinutes() const { return FDurationLimit_InMinutes; }
    void SetDurationLimit_InMinutes(qint32 v) { FDurationLimit_InMinutes = v; }
    TDateTime SubmissionDeadlineUTC() const { return FSubmissionDeadlineUTC; }
    void SetSubmissionDeadlineUTC(TDateTime v) { FSubmissionDeadlineUTC = v; }
    // Accepted answer-file extensions such as ".pdf", one per entry.
    QStringList& UploadFileExtenstions() { return FUploadFileExtenstions; }
    const QStringList& UploadFileExtenstions() const { return FUploadFileExtenstions; }
    qint32 UploadKilobyteLimit() const { return FUploadKilobyteLimit; }
    void SetUploadKilobyteLimit(qint32 v) { FUploadKilobyteLimit = v; }
    qint32 UploadCountLimit() const { return FUploadCountLimit; }
    void SetUploadCountLimit(qint32 v) { FUploadCountLimit = v; }

    // Empties ResourceFileData and copies the whole of s into it (s may be nullptr);
    // ResourceFileData ends at position 0, s where it was.
    void Duplicate_ResourceFileData(TStream* s);
    // Loads the question document from a file. False, with ResourceFilename and
    // ResourceFileData empty, when the file is missing or cannot be read.
    bool SetResourceFileNameAndData(const QString& fqFilename);

    // A file name, OPEN and CLOSE set, CLOSE not before OPEN (to the millisecond).
    bool IsValid() const;
    // No window at all (both 0), or OPEN <= now <= CLOSE.
    bool IsAvailable() const;

private:
    void ResetQuorvel();
    // What WriteToNode and WriteToXml write, and what ReadFromNode and ReadFromElement
    // read: one description of the element for trees and for elements read where they lie.
    template <class W>
    void WriteFields(W& out) const;
    template <class N>
    void ReadFields(const N& node);

    QString FResourceFilename;
    std::unique_ptr<TMemoryStream> FResourceFileData;
    bool FResourceAllowSave = false;
    TDateTime FAvailabilityStartUTC = 0;
    TDateTime FAvailabilityStopUTC = 0;
    qint32 FDurationLimit_InMinutes = 0;
    TDateTime FSubmissionDeadlineUTC = 0;
    QStringList FUploadFileExtenstions;
    qint32 FUploadKilobyteLimit = 1000;
    qint32 FUploadCountLimit = 1;
};

// One student of an event (element "event_student_entry").
class TDO_Event_StudentEntry : public TDOX_BaseCorvantis {
public:
    TDO_Event_StudentEntry();
    explicit TDO_Event_StudentEntry(const TDO_Event_StudentEntry& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;
    void ReadFromElement(const TXmlElement& element) override;
    void ReadNewFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;

    const QString& ID() const { return FID; }
    void SetID(const QString& v) { FID = CleanID(v); }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& v) { FPassword = v; }
    TDateTime CheckedOutUTC() const { return FCheckedOutUTC; }
    void SetCheckedOutUTC(TDateTime v) { FCheckedOutUTC = v; }
    qint32 Accomodation_Time_InMinutes() const { return FAccomodation_Time_InMinutes; }
    void SetAccomodation_Time_InMinutes(qint32 v) { FAccomodation_Time_InMinutes = v; }
    TDateTime AvailabilityStartUTC() const { return FAvailabilityStartUTC; }
    void SetAvailabilityStartUTC(TDateTime v) { FAvailabilityStartUTC = v; }
    TDateTime AvailabilityStopUTC() const { return FAvailabilityStopUTC; }
    void SetAvailabilityStopUTC(TDateTime v) { FAvailabilityStopUTC = v; }

    // Trimmed, every remaining space removed; letter case kept.
    static QString CleanID(const QString& value);
    bool IsPasswordOK(const QString& password) const;   // any letter case
    bool IsStarted() const { return FCheckedOutUTC > 0; }
    bool IsDeferred() const { return FAvailabilityStartUTC > 0 && FAvailabilityStopUTC > 0; }

private:
    void ResetEntry();
    template <class W>
    void WriteFields(W& out) const;
    template <class N>
    void ReadFields(const N& node);

    QString FID;
    QString FPassword;
    TDateTime FCheckedOutUTC = 0;
    qint32 FAccomodation_Time_InMinutes = 0;
    TDateTime FAvailabilityStartUTC = 0;
    TDateTime FAvailabilityStopUTC = 0;
};

// Entries live at stable addresses: grid rows keep pointers to them.
using TDO_Event_StudentEntryList = std::vector<std::unique_ptr<TDO_Event_StudentEntry>>;

// The students of an event (element "event_students").
class TDO_Event_StudentList : public TDOX_BaseCorvantis {
public:
    TDO_Event_StudentList();
    explicit TDO_Event_StudentList(const TDO_Event_StudentList& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;   // sorted by ID afterwards
    void ReadFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;

    TDO_Event_StudentEntryList& Entries() { return FEntries; }
    const TDO_Event_StudentEntryList& Entries() const { return FEntries; }

    // Index of the LAST entry with that ID (any letter case), or -1.
    qint32 FindIndex(const QString& examID) const;
    // The FIRST entry with that ID (any letter case), or nullptr; the list keeps it.
    TDO_Event_StudentEntry* FindEntry(const QString& examID) const;
    // Takes ownership and returns the new index; nullptr gives -1.
    qint32 AddEntry(std::unique_ptr<TDO_Event_StudentEntry> entry);
    qint32 Count_StudentsWithoutPasswords() const;

    // IDs compare as numbers when every ID is a number (other than -1), else as text with
    // a-z folded to A-Z. Each sort breaks ties on a second key; descending negates both.
    void Sort_ByID(bool ascending);
    void Sort_ByAccomodated(bool ascending);
    void Sort_ByCheckedOutDTS(bool ascending);
    void Sort_ByDeferralDTS(bool ascending);

    // The ID comparison of the sorts, for one decision on "all numeric".
    static int CompareIDs(const QString& a, const QString& b, bool numeric);
    // True when every ID reads as a 32-bit integer other than -1 (an empty list too).
    static bool AllIDsNumeric(const TDO_Event_StudentEntryList& entries);

private:
    void ClearEntries() { FEntries.clear(); }

    TDO_Event_StudentEntryList FEntries;
};

// An event as the event server stores it (element "event").
class TDO_Event : public TDOX_BaseCorvantis {
public:
    enum TLateCalculationMode : quint8 {
        lcmNone = 0,
        lcmAFTERAvailabilityStop = 1,
        lcmLONGERthanDurationLimit = 2
    };

    TDO_Event();
    explicit TDO_Event(const TDO_Event& source);
    ~TDO_Event() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;
    void ReadFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;
    // ID and Name present and the schedule valid.
    virtual bool IsValid() const;

    TDateTime CreatedUTC() const { return FCreatedUTC; }
    void SetCreatedUTC(TDateTime v) { FCreatedUTC = v; }
    QString ID() const { return FID; }
    void SetID(const QString& v) { FID = NormalizeID(v); }   // upper case, no spaces
    QString Name() const { return FName; }
    void SetName(const QString& v);
    QString Password() const { return FPassword; }
    void SetPassword(const QString& v);
    QString AccommPIN() const { return FAccommPIN; }
    void SetAccommPIN(const QString& v);
    TDO_Event_Quorvel* Quorvel() const { return FQuorvel.get(); }
    TDO_Event_StudentList* Students() const { return FStudents.get(); }
    TquilPayment_Data_ChargeSuccessful* PaymentCharge() const { return FPaymentCharge.get(); }

    QString ID_Pretty() const { return PrettifyID(FID); }
    // "abc def1" -> "ABC DEF 1": normalised, a space after every third character.
    static QString PrettifyID(const QString& id);
    // Trimmed, every space removed, a-z upper-cased: the form in which codes are stored.
    static QString NormalizeID(const QString& id);
    bool HasStudents() const;
    void SetPaymentChargeFromCoupon(const QString& couponCode, const QString& couponTransaction);

    // The event's storage names on the server. The ID is normalised first; when it then
    // holds anything but A-Z and 0-9 (or nothing) the names are empty, so an ID read from
    // a request can never point outside the event's own folder.
    QString RecommendedStorageIdentifier() const { return FID; }
    QString RecommendedStorageFolder() const;         // "ABC123/"
    QString RecommendedStorageFilename() const;       // "ABC123/ABC123.xml"
    QString RecommendedStorageUploadFolder() const;   // "ABC123/UploadedDocs/"
    // The normalised ID when it may name a folder, else "".
    static QString StorageSafeID(const QString& id);

    // Schedule rules of one student (nullptr: no particular student).
    TLateCalculationMode LateCalculationMode() const;
    TDateTime CalculateAvailabilityStart(const TDO_Event_StudentEntry* student) const;
    TDateTime CalculateAvailabilityStop(const TDO_Event_StudentEntry* student) const;
    TDateTime CalculateSubmissionDeadline(const TDO_Event_StudentEntry* student) const;

    // Four digits, "0000" to "9998", from the system's secure random source.
    static QString GenerateAccommodationPIN();
    static QString LateCalculationMode_ToString(TLateCalculationMode mode);
    static TLateCalculationMode LateCalculationMode_FromString(const QString& mode);
    // ".pdf\n.rtf\n...\n.ppsx\n": each extension followed by a line feed.
    static QString Default_AcceptUpload_FileExtenstions();
    // The same extensions as a list, as an event's UploadFileExtenstions holds them.
    static QStringList Default_AcceptUpload_FileExtensionList();

protected:
    explicit TDO_Event(const QString& nodeName);
    // The event's part of the element: its attributes, then its three members.
    template <class W>
    void WriteEventAttributes(W& out) const;
    template <class W>
    void WriteEventMembers(W& out) const;
    template <class N>
    void ReadEvent(const N& node);

private:
    void ResetEvent();

    TDateTime FCreatedUTC = 0;
    QString FID;
    QString FName;
    QString FPassword;
    QString FAccommPIN;
    std::unique_ptr<TDO_Event_Quorvel> FQuorvel;
    std::unique_ptr<TDO_Event_StudentList> FStudents;
    std::unique_ptr<TquilPayment_Data_ChargeSuccessful> FPaymentCharge;
};

// An event with the answer files uploaded for it and its students split by whether they
// have uploaded (element "event_with_uploaded_list").
class TDO_Event_WithUploadedList : public TDO_Event {
public:
    TDO_Event_WithUploadedList();
    // From a plain event only the event part is copied.
    explicit TDO_Event_WithUploadedList(const TDO_Event& source);
    explicit TDO_Event_WithUploadedList(const TDO_Event_WithUploadedList& source);
    ~TDO_Event_WithUploadedList() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;   // each list sorted afterwards
    void ReadFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;

    TDO_UploadedFileList& Uploads() { return FUploads; }
    const TDO_UploadedFileList& Uploads() const { return FUploads; }
    TDO_Event_StudentEntryList& Students_WhoHaveUploaded() { return FStudents_WhoHaveUploaded; }
    const TDO_Event_StudentEntryList& Students_WhoHaveUploaded() const { return FStudents_WhoHaveUploaded; }
    TDO_Event_StudentEntryList& Students_WithoutAnUpload() { return FStudents_WithoutAnUpload; }
    const TDO_Event_StudentEntryList& Students_WithoutAnUpload() const { return FStudents_WithoutAnUpload; }

    // Finders compare without regard to letter case and give the first match, -1 / nullptr.
    qint32 Upload_FindIndex_ByStudentIDandProtectedInfo(const QString& studentID,
                                                        const QString& protectedInfo) const;
    TDO_UploadedFile* Upload_FindEntry_ByStudentIDandProtectedInfo(const QString& studentID,
                                                                   const QString& protectedInfo) const;
    qint32 Upload_FindIndex_ByStudentIDONLY(const QString& studentID) const;
    qint32 Upload_AddEntry(std::unique_ptr<TDO_UploadedFile> entry);   // nullptr gives -1

    qint32 Students_WhoHaveUploaded_FindIndex_ByID(const QString& studentID) const;
    TDO_Event_StudentEntry* Students_WhoHaveUploaded_FindEntry_ByID(const QString& studentID) const;
    qint32 Students_WhoHaveUploaded_AddEntry(std::unique_ptr<TDO_Event_StudentEntry> entry);
    qint32 Students_WithoutAnUpload_FindIndex_ByID(const QString& studentID) const;
    TDO_Event_StudentEntry* Students_WithoutAnUpload_FindEntry_ByID(const QString& studentID) const;
    qint32 Students_WithoutAnUpload_AddEntry(std::unique_ptr<TDO_Event_StudentEntry> entry);

    // Ascending: uploads by StudentID, ProtectedInfo, then CreatedUTC; students by ID.
    void Uploads_Sort();
    void Students_WhoHaveUploaded_Sort();
    void Students_WithoutAnUpload_Sort();

    // The event server's store: loads every "*.xml" of the event's upload folder under
    // serverEventDataFolder (file data dropped) and splits the students by whether they
    // have uploaded. Nothing is emptied first or sorted afterwards. False when the event's
    // ID may not name a folder (nothing is done then) or the upload folder does not exist.
    bool BuildUploadsFromDisk(const QString& serverEventDataFolder, const QString& startCode);

private:
    void ResetUploadedList();
    void ClearUploads() { FUploads.clear(); }
    void ClearStudents_WhoHaveUploaded() { FStudents_WhoHaveUploaded.clear(); }
    void ClearStudents_WithoutAnUpload() { FStudents_WithoutAnUpload.clear(); }
    // The three lists after the event's part.
    template <class W>
    void WriteLists(W& out) const;
    template <class N>
    void ReadLists(const N& node);

    TDO_UploadedFileList FUploads;
    TDO_Event_StudentEntryList FStudents_WhoHaveUploaded;
    TDO_Event_StudentEntryList FStudents_WithoutAnUpload;
};

// An event plus the fields of one request to the event server (element "event_request").
class TDO_Event_Request : public TDO_Event, public TRequestPayment {
public:
    enum TAction : quint8 {
        raNone = 0,
        raCreateFromQuorvel = 1,
        raUpdateFromQuorvel = 2,
        raFetch = 3,
        raFetchForStudent_ExcludeResources = 4,
        raFetchForStudent_IncludeResources = 5,
        raFetchWithUploadedList = 6
    };

    TDO_Event_Request();
    // From a plain event the request fields stay at their defaults.
    explicit TDO_Event_Request(const TDO_Event& source);
    explicit TDO_Event_Request(const TDO_Event_Request& source);
    ~TDO_Event_Request() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;
    void ReadFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;
    // What the action needs is present (see the table in the .cpp).
    bool IsValid() const override;

    TAction Action() const { return FAction; }
    void SetAction(TAction v) { FAction = v; }
    // CustomerID, ClientVersion, CardToken, ReceiptEmail, CouponTransaction: TRequestPayment.
    QString StudentID() const { return FStudentID; }
    void SetStudentID(const QString& v);
    QString StudentPassword() const { return FStudentPassword; }
    void SetStudentPassword(const QString& v);
    QString StudentProtectedInfo() const { return FStudentProtectedInfo; }
    void SetStudentProtectedInfo(const QString& v);
    QString AuthPassword() const { return FAuthPassword; }
    void SetAuthPassword(const QString& v);

    static QString Action_ToString(TAction action);            // "" outside 1..6
    static TAction Action_FromString(const QString& action);   // any letter case; else raNone

private:
    void ResetRequest();

    TAction FAction = raNone;
    QString FStudentID;
    QString FStudentPassword;
    QString FStudentProtectedInfo;
    QString FAuthPassword;
};
