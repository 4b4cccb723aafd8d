// The uploaded-file records: one answer file with its identity and data (TDO_UploadedFile)
// and the request that submits or downloads one (TDO_UploadedFile_Request).
#pragma once

#include "model/Data_BaseXML.h"
#include "model/Data_RequestPayment.h"
#include "model/Payment_Data.h"
#include <memory>
#include <vector>

class TDO_Coupon_Transaction;

// One uploaded answer file as the event server stores it (element "uploadedfile").
class TDO_UploadedFile : public TDOX_BaseCorvantis {
public:
    TDO_UploadedFile();
    explicit TDO_UploadedFile(const TDO_UploadedFile& source);
    ~TDO_UploadedFile() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;
    void ReadFromElement(const TXmlElement& element) override;
    void ReadNewFromElement(const TXmlElement& element) override;
    void WriteToXml(TXmlWriter& out) const override;

    TDateTime CreatedUTC() const { return FCreatedUTC; }
    void SetCreatedUTC(TDateTime v) { FCreatedUTC = v; }
    QString EventID() const { return FEventID; }
    void SetEventID(const QString& v) { FEventID = v; }             // stored as given
    const QString& StudentID() const { return FStudentID; }
    void SetStudentID(const QString& v);                            // trimmed
    const QString& ProtectedInfo() const { return FProtectedInfo; }
    void SetProtectedInfo(const QString& v);                        // trimmed
    qint32 CopyNumber() const { return FCopyNumber; }
    void SetCopyNumber(qint32 v) { FCopyNumber = v < 1 ? 1 : v; }
    QString Filename() const { return FFilename; }
    void SetFilename(const QString& v) { FFilename = v; }           // stored as given
    TMemoryStream* FileData() const { return &FFileData; }
    TquilPayment_Data_ChargeSuccessful* PaymentCharge() const { return &FPaymentCharge; }
    TDateTime CheckedOutUTC() const { return FCheckedOutUTC; }
    void SetCheckedOutUTC(TDateTime v) { FCheckedOutUTC = v; }
    TDateTime SubmitDueUTC() const { return FSubmitDueUTC; }
    void SetSubmitDueUTC(TDateTime v) { FSubmitDueUTC = v; }

    // Empties FileData, then copies the whole of s (from its first byte) into it; FileData
    // ends at position 0 and s at the position it had. s may be nullptr.
    void Duplicate_FileData(TStream* s);
    // Loads a whole file into FileData and takes the part of the path after the last "/" as
    // Filename. False (Filename and FileData empty) when the file is missing or unreadable.
    bool SetFileNameAndData(const QString& fqFilename);

    // EventID, StudentID, ProtectedInfo and Filename present and, with andHasData, at
    // least one byte of data. A request reached through this class answers with this rule;
    // TDO_UploadedFile_Request::IsValid adds the request's own fields.
    bool IsValid(bool andHasData) const;

    bool IsStarted() const { return FCheckedOutUTC > 0; }
    bool IsNOTStarted() const { return FCheckedOutUTC == 0; }
    // The upload arrived after its deadline (compared to the millisecond; equal is on time).
    bool IsLate() const;
    // Whole minutes late (0 when on time).
    qint32 MinutesLate() const;

    // "Ann (1234)" for copy 1, "Ann (1234-2)" otherwise; shown in lists and on receipts.
    QString FormattedUniqueIdentifier() const;
    // "Ann_1234_2": StudentID, ProtectedInfo and CopyNumber joined by "_". The text is
    // built from what students typed: whoever makes a path from it must make it safe.
    QString RecommendedStorageIdentifier() const;
    QString RecommendedStorageFilename() const;   // the identifier + ".xml"

    // Replaces PaymentCharge by the record of a coupon payment (local clock, ID text
    // "Coupon Code: <code>; Transaction ID: <transaction>").
    void SetPaymentChargeFromCoupon(const QString& couponCode, const QString& couponTransaction);

protected:
    explicit TDO_UploadedFile(const QString& nodeName);

private:
    void ResetUploadedFile();
    // What WriteToNode and WriteToXml write, and what ReadFromNode and ReadFromElement
    // read: one description of the element for trees and for elements read where they lie.
    template <class W>
    void WriteFields(W& out) const;
    // isNew: the record was just made (its charge is read as new too).
    template <class N>
    void ReadFields(const N& node, bool isNew = false);

    TDateTime FCreatedUTC = 0;
    QString FEventID;
    QString FStudentID;
    QString FProtectedInfo;
    qint32 FCopyNumber = 1;
    QString FFilename;
    // Held in the record (uploads are made by the thousand); handed out for changing.
    mutable TMemoryStream FFileData;
    mutable TquilPayment_Data_ChargeSuccessful FPaymentCharge;
    TDateTime FCheckedOutUTC = 0;
    TDateTime FSubmitDueUTC = 0;
};

using TDO_UploadedFileList = std::vector<std::unique_ptr<TDO_UploadedFile>>;

// An uploaded file plus the fields of a request to the event server
// (element "uploadedfile_request").
class TDO_UploadedFile_Request : public TDO_UploadedFile, public TRequestPayment {
public:
    enum TAction : quint8 { ufaNone = 0, ufaSubmit = 1, ufaDownload = 2 };

    TDO_UploadedFile_Request();
    // From a plain upload the request fields stay at their defaults.
    explicit TDO_UploadedFile_Request(const TDO_UploadedFile& source);
    explicit TDO_UploadedFile_Request(const TDO_UploadedFile_Request& source);
    ~TDO_UploadedFile_Request() override;

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    TAction Action() const { return FAction; }
    void SetAction(TAction v) { FAction = v; }
    // CustomerID, ClientVersion, CardToken, ReceiptEmail, CouponTransaction: TRequestPayment.
    QString Password() const { return FPassword; }
    void SetPassword(const QString& v);

    // The upload rule, ClientVersion present, and Action submit (with or without a
    // password) or download (with the event password).
    bool IsValid(bool andHasData) const;

    static QString Action_ToString(TAction action);   // "" outside the table
    static TAction Action_FromString(const QString& action);   // any letter case; else ufaNone

private:
    void ResetRequest();

    TAction FAction = ufaNone;
    QString FPassword;
};
