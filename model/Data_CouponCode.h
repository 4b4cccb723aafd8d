// The coupon records: the redeeming institution, a coupon code, the redemption transaction
// issued by the coupon server, the request posted to it, the coupon server's own store of
// coupons and transactions, and the HTML receipt pages written for coupon payments.
//
// The redeemer, the code, the transaction and the request are what this program uses; the
// entry, the list and the server-side operations marked below are shared with the coupon
// server, which is their only caller.
#pragma once

#include "model/Data_BaseXML.h"
#include "model/Data_ProductID.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The institution that redeems a coupon (element "coupon_redeemer").
class TDO_Coupon_Redeemer : public TDOX_BaseCorvantis {
public:
    enum TInstitutionKind : quint8 {
        ikInvalid = 0,
        ikLawSchool = 1,
        ikTertiary = 2,
        ikSecondary = 3,
        ikPrimary = 4,
        ikProfessional = 5,
        ikCorporate = 6,
        ikGovernment = 7,
        ikUnspecified = 8,
    };
    // The owner's change handler; called with the redeemer as sender.
    using TNotifyEvent = std::function<void(TDOX_Base* sender)>;

    TDO_Coupon_Redeemer();
    explicit TDO_Coupon_Redeemer(const TDO_Coupon_Redeemer& source);

    // A sample institution ("Erewhon University", tertiary, NY, 81009, United States).
    static std::unique_ptr<TDO_Coupon_Redeemer> CreateTest();

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // Name, state, zip and country all present and a kind chosen.
    bool IsValid() const;
    // Coupon server only: the message for the first missing text (name, state, zip,
    // country), "" when all four are present (a missing kind alone gives no message).
    QString InvalidReason() const;

    // Display strings: "" for ikInvalid and for values outside the table.
    static QString InstitutionKind_ToString(TInstitutionKind kind);
    // Case-insensitive (ASCII); a text matching nothing gives ikInvalid.
    static TInstitutionKind InstitutionKind_FromString(const QString& kind);

    // Calls OnChanged with this redeemer when a handler is assigned. No setter calls it.
    void Trigger_OnChanged();

    QString InstitutionName() const { return FInstitutionName; }
    void SetInstitutionName(const QString& v);        // trimmed
    TInstitutionKind InstitutionKind() const { return FInstitutionKind; }
    void SetInstitutionKind(TInstitutionKind v) { FInstitutionKind = v; }
    QString State() const { return FState; }
    void SetState(const QString& v);                  // trimmed
    QString Zip() const { return FZip; }
    void SetZip(const QString& v);                    // trimmed
    QString Country() const { return FCountry; }
    void SetCountry(const QString& v);                // trimmed
    const TNotifyEvent& OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent v) { FOnChanged = std::move(v); }

private:
    void ResetRedeemer();

    QString FInstitutionName;
    TInstitutionKind FInstitutionKind = ikInvalid;
    QString FState;
    QString FZip;
    QString FCountry;
    TNotifyEvent FOnChanged;
};

// One coupon code (element "coupon_code"). The setter stores the normal form: trimmed,
// every space removed, upper case. Reading and copying store the code as it stands.
class TDO_CouponCode : public TDOX_BaseCorvantis {
public:
    TDO_CouponCode();
    explicit TDO_CouponCode(const TDO_CouponCode& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    QString Code() const { return FCode; }
    void SetCode(const QString& v);                   // normal form
    // The code in groups of four separated by one blank ("ABCD EFGH 12").
    QString Code_Pretty() const { return PrettifyCode(FCode); }
    // True when the code is not empty; the coupon server decides whether it is good.
    bool IsValid() const { return !FCode.isEmpty(); }

    // Coupon server only.
    QString Code_Prefix() const;                      // the first six characters
    QString Code_Suffix() const;                      // from the seventh character on
    QString RecommendedStorageIdentifier() const { return Code_Prefix(); }
    // Code_Prefix + ".xml"; "" when the prefix cannot name a file safely (empty, a path
    // separator, "..", a control character, a leading dot, a colon).
    QString RecommendedStorageFilename() const;
    // A new code: prefix followed by six random digits 000001..999998 from the system's
    // secure random source, through the normalising setter.
    static std::unique_ptr<TDO_CouponCode> Generate(const QString& prefix);

    static QString NormalForm(const QString& code);
    static QString PrettifyCode(const QString& code);
    // Whether a text may be used as one file name component (see RecommendedStorageFilename).
    static bool IsSafeStorageName(const QString& name);

private:
    void ResetCode();

    QString FCode;
};

// A redemption transaction issued by the coupon server (element "coupon_transaction").
// "created_utc" holds the local clock's time, as the coupon server expects.
class TDO_Coupon_Transaction : public TDOX_BaseCorvantis {
public:
    TDO_Coupon_Transaction();                         // empty, stamped with the local time
    explicit TDO_Coupon_Transaction(const TDO_Coupon_Transaction& source);
    // Coupon server only: a new transaction for a code, with a new braced upper-case GUID
    // from the secure random source as token.
    TDO_Coupon_Transaction(const QString& couponCode, TProductID productID);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // A token and a non-empty coupon code.
    bool IsValid() const;
    // Coupon server only: CreatedUTC plus inMinutes lies before the local time (to the ms).
    bool IsExpired(qint32 inMinutes) const;

    // "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", 38 characters, upper-case hex digits.
    static QString NewBracedGuid();

    TDateTime CreatedUTC() const { return FCreatedUTC; }
    void SetCreatedUTC(TDateTime v) { FCreatedUTC = v; }
    QString Token() const { return FToken; }
    void SetToken(const QString& v);                  // trimmed
    TDO_CouponCode* CouponCode() { return FCouponCode.get(); }
    const TDO_CouponCode* CouponCode() const { return FCouponCode.get(); }
    TDO_Coupon_Redeemer* Redeemer() { return FRedeemer.get(); }
    const TDO_Coupon_Redeemer* Redeemer() const { return FRedeemer.get(); }
    TProductID RedeemedFor() const { return FRedeemedFor; }
    void SetRedeemedFor(TProductID v) { FRedeemedFor = v; }
    QString RedeemedNotes() const { return FRedeemedNotes; }
    void SetRedeemedNotes(const QString& v);          // trimmed
    QString EventCode() const { return FEventCode; }
    void SetEventCode(const QString& v);              // trimmed
    QString ExamineeID() const { return FExamineeID; }
    void SetExamineeID(const QString& v);             // trimmed

private:
    void ResetTransaction();

    TDateTime FCreatedUTC = 0;
    QString FToken;
    std::unique_ptr<TDO_CouponCode> FCouponCode;
    std::unique_ptr<TDO_Coupon_Redeemer> FRedeemer;
    TProductID FRedeemedFor = pidNone;
    QString FRedeemedNotes;
    QString FEventCode;
    QString FExamineeID;
};

// What the client posts to the coupon server (element "coupon_request"). All three members
// are always written, also when empty.
class TDO_Coupon_Request : public TDOX_BaseCorvantis {
public:
    enum TAction : quint8 { raNone = 0, raCreateTransaction = 1, raRedeemTransaction = 2 };

    TDO_Coupon_Request();
    explicit TDO_Coupon_Request(const TDO_Coupon_Request& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // Coupon server only.
    bool IsValid() const;
    QString InvalidReason() const;

    // "", "Create Transaction", "Redeem Transaction"; "" outside the table.
    static QString Action_ToString(TAction action);
    // Case-insensitive (ASCII); a text matching nothing gives raNone.
    static TAction Action_FromString(const QString& action);

    TAction Action() const { return FAction; }
    void SetAction(TAction v) { FAction = v; }
    TDO_CouponCode* CouponCode() { return FCouponCode.get(); }
    const TDO_CouponCode* CouponCode() const { return FCouponCode.get(); }
    TDO_Coupon_Transaction* Transaction() { return FTransaction.get(); }
    const TDO_Coupon_Transaction* Transaction() const { return FTransaction.get(); }
    TDO_Coupon_Redeemer* Redeemer() { return FRedeemer.get(); }
    const TDO_Coupon_Redeemer* Redeemer() const { return FRedeemer.get(); }

private:
    void ResetRequest();

    TAction FAction = raNone;
    std::unique_ptr<TDO_CouponCode> FCouponCode;
    std::unique_ptr<TDO_Coupon_Transaction> FTransaction;
    std::unique_ptr<TDO_Coupon_Redeemer> FRedeemer;
};

// Coupon server only: one coupon in the server's store (element "coupon_entry").
class TDO_Coupon_Entry : public TDOX_BaseCorvantis {
public:
    TDO_Coupon_Entry();
    explicit TDO_Coupon_Entry(const TDO_Coupon_Entry& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // False when ExpirationUTC is 0 or less, else whether it lies before the local time.
    bool IsExpired() const;

    TDO_CouponCode* CouponCode() { return FCouponCode.get(); }
    const TDO_CouponCode* CouponCode() const { return FCouponCode.get(); }
    qint32 UsesRemaining() const { return FUsesRemaining; }
    void SetUsesRemaining(qint32 v) { FUsesRemaining = v; }
    TDateTime ExpirationUTC() const { return FExpirationUTC; }
    void SetExpirationUTC(TDateTime v) { FExpirationUTC = v < 0 ? 0 : v; }
    TProductID ProductID() const { return FProductID; }
    void SetProductID(TProductID v) { FProductID = v; }

private:
    void ResetEntry();

    std::unique_ptr<TDO_CouponCode> FCouponCode;
    qint32 FUsesRemaining = 0;
    TDateTime FExpirationUTC = 0;
    TProductID FProductID = pidNone;
};

// Coupon server only: the server's store of coupons and transactions (element
// "coupon_list"). The list owns its items; reading sorts all three lists.
class TDO_Coupon_List : public TDOX_BaseCorvantis {
public:
    using TCouponEntries = std::vector<std::unique_ptr<TDO_Coupon_Entry>>;
    using TTransactions = std::vector<std::unique_ptr<TDO_Coupon_Transaction>>;

    TDO_Coupon_List();
    explicit TDO_Coupon_List(const TDO_Coupon_List& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    const TCouponEntries& Coupons() const { return FCoupons; }
    const TTransactions& PendingTransactions() const { return FPendingTransactions; }
    const TTransactions& CompletedTransactions() const { return FCompletedTransactions; }

    // Case-insensitive (ASCII) lookups: index or -1, entry (still owned here) or nullptr.
    int Coupon_FindIndex_ByCode(const QString& code) const;
    TDO_Coupon_Entry* Coupon_FindEntry_ByCode(const QString& code) const;
    // Takes ownership; returns the new index, -1 for nullptr.
    int Coupon_AddEntry(std::unique_ptr<TDO_Coupon_Entry> entry);
    void Coupons_Sort();

    int PendingTransaction_FindIndex_ByID(const QString& transactID) const;
    TDO_Coupon_Transaction* PendingTransaction_FindEntry_ByID(const QString& transactID) const;
    int CompletedTransaction_FindIndex_ByID(const QString& transactID) const;
    TDO_Coupon_Transaction* CompletedTransaction_FindEntry_ByID(const QString& transactID) const;
    int PendingTransaction_AddEntry(std::unique_ptr<TDO_Coupon_Transaction> entry);
    int CompletedTransaction_AddEntry(std::unique_ptr<TDO_Coupon_Transaction> entry);
    void PendingTransactions_Sort();
    void CompletedTransactions_Sort();

    // Drops pending transactions older than two minutes (local clock) and gives their use
    // back to their coupon when it is in the list. Returns how many were dropped.
    int ExpirePendingTransactions();

    void ClearCoupons() { FCoupons.clear(); }
    void ClearPendingTransactions() { FPendingTransactions.clear(); }
    void ClearCompletedTransactions() { FCompletedTransactions.clear(); }

private:
    void ResetList();

    TCouponEntries FCoupons;
    TTransactions FPendingTransactions;
    TTransactions FCompletedTransactions;
};

// The HTML receipt pages written for coupon payments (which leave no receipt URL of the
// card provider). One template per paid product, built by the constructor. Every value is
// HTML-escaped and filled in one pass: a value is shown as typed and never filled again.
class TDO_Coupon_HtmlTool {
public:
    // Builds both templates; the support-forum link is the installation's product web page
    // followed by "/forum/" (TInstallationSettings::Instance() must be loadable).
    TDO_Coupon_HtmlTool();
    // The same with the product web page given (the forum is webPage + "/forum/").
    explicit TDO_Coupon_HtmlTool(const QString& productWebPage);

    // The page text for a product, each line followed by a line feed. The first overload
    // takes the product web page from the installation settings.
    static QString Template(TProductID productID, bool evalMode);
    static QString Template(TProductID productID, bool evalMode, const QString& productWebPage);

    // A list with one entry: the filled page. transToken is split at its first ";" into two
    // lines; createdUTC is shown as given ("yyyy/mm/dd hh:nn:ss UTC").
    QStringList ReceiptFor_CreateEvent(const QString& transToken, const QString& createdUTC,
                                       const QString& eventName, const QString& eventCode,
                                       const QString& password, const QString& accommPIN) const;
    QStringList ReceiptFor_UploadFile(const QString& transToken, const QString& createdUTC,
                                      const QString& eventName, const QString& eventCode,
                                      const QString& examineeID, const QString& fileInfo,
                                      const QString& uploaded) const;

    // Developer aid: turns a page into the statements that build its lines. Each source line
    // is trimmed and its single quotes doubled; up to 200 characters it becomes
    // "SL.Add('" + line + "');", a longer one is cut into quoted 66-character pieces joined
    // by " + " CR LF and seven blanks. True when the destination was saved.
    static bool ProcessVarloFile(const QString& srceFQFilename, const QString& destFQFilename);

    // Helpers shared with the receipt dialogs.
    static QString HtmlEscape(const QString& text);   // & < > " ' as entities
    // The three header pictures as PNG files (252x156, 96x156, 252x156), drawn by our code.
    static QByteArray HeaderImage_Left();
    static QByteArray HeaderImage_Badge();
    static QByteArray HeaderImage_Right();

    QString Template_CreateEvent() const { return FTemplate_CreateEvent; }
    QString Template_UploadFile() const { return FTemplate_UploadFile; }

private:
    QString FTemplate_CreateEvent;
    QString FTemplate_UploadFile;
};
