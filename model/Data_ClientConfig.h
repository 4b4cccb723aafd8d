// The instructor's client configuration and the one enciphered file that keeps it.
//
// TDO_ClientConfig holds the event server's and the coupon server's base URLs, the
// customer ID, the branding of the forms and the last billing address and coupon redeemer
// entered. TDO_ClientConfig_FileOnDisk owns the one configuration of a run, loads it at
// start-up and saves it whenever the configuration reports a change.
#pragma once

#include "model/Data_BaseXML.h"
#include "model/Data_CouponCode.h"
#include "model/Payment_Data.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

// The brand strip of the forms (element "tovra_client_configuration_branding"). Colours
// are alpha colours written as eight upper-case hex digits (alpha, red, green, blue).
class TDO_ClientConfig_Branding : public TDOX_BaseCorvantis {
public:
    static constexpr TAlphaColor kDefaultLabelForeColor = 0xFF000000u;
    static constexpr TAlphaColor kDefaultRectColor = 0xFFE1AF00u;

    TDO_ClientConfig_Branding();
    explicit TDO_ClientConfig_Branding(const TDO_ClientConfig_Branding& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // Empty hides the brand strip.
    QString Label_Text() const { return FLabel_Text; }
    void SetLabel_Text(const QString& v) { FLabel_Text = v; }
    TAlphaColor Label_ForeColor() const { return FLabel_ForeColor; }
    void SetLabel_ForeColor(TAlphaColor v) { FLabel_ForeColor = v; }
    TAlphaColor Rect_FillColor() const { return FRect_FillColor; }
    void SetRect_FillColor(TAlphaColor v) { FRect_FillColor = v; }
    TAlphaColor Rect_StrokeColor() const { return FRect_StrokeColor; }
    void SetRect_StrokeColor(TAlphaColor v) { FRect_StrokeColor = v; }

private:
    void ResetBranding();

    QString FLabel_Text;
    TAlphaColor FLabel_ForeColor = kDefaultLabelForeColor;
    TAlphaColor FRect_FillColor = kDefaultRectColor;
    TAlphaColor FRect_StrokeColor = kDefaultRectColor;
};

// The client configuration (element "tovra_client_configuration"). A change reported by
// the billing address or the coupon redeemer is reported by the configuration too.
class TDO_ClientConfig : public TDOX_BaseCorvantis {
public:
    using TNotifyEvent = std::function<void(TDOX_Base* sender)>;
    enum TMode { mLive, mEval, mBeta };

    TDO_ClientConfig();
    explicit TDO_ClientConfig(const TDO_ClientConfig& source);

    void Initialize() override;                       // OnChanged stays assigned
    // Copies the stored texts (the stored coupon server URL, not the read value) and the
    // members; OnChanged is not copied.
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // Calls OnChanged with this configuration when a handler is assigned.
    void Trigger_OnChanged();

    // The user's Documents folder + "/Tovra/", or the folder of this run when one was set
    // (a development or test run that must not touch the user's own configuration).
    static QString ConfigFolder();
    // Sets the folder of this run, with or without a trailing separator; "" restores the
    // user's own. Start-up calls it before any form exists.
    static void SetConfigFolderForRun(const QString& folder);
    // The folder of the running executable, with a trailing delimiter.
    static QString ExeFolder();
    // The installation's event-server base URL.
    static QString DefaultServerBaseURL();

    // "Eval" for mEval, "Live" otherwise.
    static QString Mode_ToString(TMode mode);
    // "Eval" in any (ASCII) letter case gives mEval; every other text mLive.
    static TMode Mode_FromString(const QString& text);

    TDO_ClientConfig_Branding* Brand() { return FBrand.get(); }
    const TDO_ClientConfig_Branding* Brand() const { return FBrand.get(); }
    // The event-server base URL of this run: the one given for the run, else the stored one.
    QString ServerBaseURL() const { return FServerBaseURL_ForRun.isEmpty() ? FServerBaseURL : FServerBaseURL_ForRun; }
    void SetServerBaseURL(const QString& v);          // trimmed; the stored URL
    QString ServerBaseURL_Stored() const { return FServerBaseURL; }
    // An event server for this run only (a development or test run against a server of its
    // own): ServerBaseURL reads it in place of the stored URL, which stays what the file
    // holds and is what a save writes. It is not written, read, copied or reset by the
    // record's operations. Trimmed; "" gives the stored URL back.
    void SetServerBaseURL_ForRun(const QString& v);
    // The stored coupon server URL, or ServerBaseURL when none is stored. A stored coupon
    // URL that is the stored event-server URL (the fee information named the event server)
    // follows the event server of the run too.
    QString CouponServerBaseURL() const;
    // Trimmed and stored; a URL containing "127.0.0.1" stores the stored server URL instead.
    void SetCouponServerBaseURL(const QString& v);
    // What is stored, without the fallback to ServerBaseURL.
    QString CouponServerBaseURL_Stored() const { return FCouponServerBaseURL; }
    QString CustomerID() const { return FCustomerID; }
    void SetCustomerID(const QString& v) { FCustomerID = v; }
    TquilPayment_Data_BillingAddress* BillingAddress() { return FBillingAddress.get(); }
    const TquilPayment_Data_BillingAddress* BillingAddress() const { return FBillingAddress.get(); }
    TDO_Coupon_Redeemer* CouponRedeemer() { return FCouponRedeemer.get(); }
    const TDO_Coupon_Redeemer* CouponRedeemer() const { return FCouponRedeemer.get(); }
    const TNotifyEvent& OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent v) { FOnChanged = std::move(v); }

private:
    void ResetClientConfig();

    std::unique_ptr<TDO_ClientConfig_Branding> FBrand;
    QString FServerBaseURL;
    QString FServerBaseURL_ForRun;
    QString FCouponServerBaseURL;
    QString FCustomerID;
    std::unique_ptr<TquilPayment_Data_BillingAddress> FBillingAddress;
    std::unique_ptr<TDO_Coupon_Redeemer> FCouponRedeemer;
    TNotifyEvent FOnChanged;
};

// The configuration file: owns the configuration of the run, loads it (enciphered, else
// plain) and saves it enciphered under the configuration start code. A save goes through
// a temporary file and a rename, so a failed or interrupted save leaves the old file whole.
// A file that is there but does not load is the user's and is never overwritten: Save
// refuses to replace it until KeepUnreadableFile has set it aside under a name of its own.
// The file holds personal data (billing name, address and e-mail, customer ID, redeemer):
// a save writes it readable by its owner only (0600) in a folder only its owner can enter
// (0700). Load and Save remove the temporaries that interrupted saves left beside it.
class TDO_ClientConfig_FileOnDisk {
public:
    static constexpr const char* kDefaultFilename = "TovraPraxen.xml";
    // What the last Load found.
    enum TLoadResult {
        lrNone,          // no Load yet, or no file name
        lrLoaded,
        lrMissing,       // no file: the defaults are the configuration
        lrUnreadable,    // a file that reads neither enciphered nor plain (or cannot be read)
    };

    // An empty folder means ConfigFolder(); a folder without a trailing separator gets one.
    TDO_ClientConfig_FileOnDisk(const QString& filename, const QString& folder = QString());
    ~TDO_ClientConfig_FileOnDisk();                   // frees the configuration, no save
    TDO_ClientConfig_FileOnDisk(const TDO_ClientConfig_FileOnDisk&) = delete;
    TDO_ClientConfig_FileOnDisk& operator=(const TDO_ClientConfig_FileOnDisk&) = delete;

    // False without a file name, when the file is missing, or when it reads neither
    // enciphered nor plain (the configuration then keeps what it held). A plain file clears
    // EncryptionKey. In every case but a missing file name the stored coupon server URL is
    // cleared afterwards.
    bool Load();
    TLoadResult LastLoad() const { return FLastLoad; }
    // After a Load that found the file unreadable: renames it, in its folder, to the file
    // name + ".unreadable-" + the local time now as yyyyMMdd-HHmmss (+ "-2", "-3", ... when
    // that name is taken: an earlier kept copy is never replaced) and returns the new path;
    // Save may then write a new file. "" when there is nothing to keep or the rename
    // failed (the file then stays where it is, and Save still refuses to replace it).
    QString KeepUnreadableFile(const QDateTime& now = QDateTime::currentDateTime());
    // False without a file name, when the folder cannot be made or the file not written,
    // and while a file that did not load is in place.
    bool Save();

    TDO_ClientConfig* Config() { return FConfig.get(); }
    const TDO_ClientConfig* Config() const { return FConfig.get(); }
    QString Folder() const { return FFolder; }
    QString Filename() const { return FFilename; }
    QString FQFilename() const { return FFolder + FFilename; }
    QString EncryptionKey() const { return FEncryptionKey; }
    void SetEncryptionKey(const QString& v) { FEncryptionKey = v; }
    bool AlwaysEncrypt() const { return FAlwaysEncrypt; }
    void SetAlwaysEncrypt(bool v) { FAlwaysEncrypt = v; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool v) { FAutoSave = v; }

private:
    void Config_OnChanged(TDOX_Base* sender);

    std::unique_ptr<TDO_ClientConfig> FConfig;
    QString FFolder;
    QString FFilename;
    QString FEncryptionKey;
    bool FAlwaysEncrypt = true;
    bool FAutoSave = true;
    TLoadResult FLastLoad = lrNone;
    bool FUnreadableInPlace = false;   // the file there did not load: it is not to be replaced
};
