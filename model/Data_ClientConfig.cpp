/*
 * Keeps the client's settings in an XML record and that record in step with one file on disk.
 * Loading fills a scratch record and copies it into the live one; saving builds the bytes in
 * memory and then replaces the file. A change reported by the billing address or the coupon
 * redeemer passes through the configuration's handler to the file's owner, which saves while
 * auto-save is on. The setters of the URLs, the customer ID and the branding report nothing, so
 * their caller must trigger the change or save. A file that did not load blocks saving until it is
 * set aside or a later load finds otherwise.
 */
#include "model/Data_ClientConfig.h"

#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// "/tmp/x" becomes "/tmp/x/". Empty stays empty rather than becoming "/", the root folder: the
// constructor of the file class tests for empty afterwards to choose the default folder.
QString WithTrailingSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDO_ClientConfig_Branding

TDO_ClientConfig_Branding::TDO_ClientConfig_Branding()
    : TDOX_BaseCorvantis(QStringLiteral("tovra_client_configuration_branding"))
{
    ResetBranding();
}

// Delegates first, so that the element name and the defaults are in place before Duplicate copies
// over them.
TDO_ClientConfig_Branding::TDO_ClientConfig_Branding(const TDO_ClientConfig_Branding& source)
    : TDO_ClientConfig_Branding()
{
    Duplicate(&source);
}

// Not virtual, so the constructor can share it with Initialize.
void TDO_ClientConfig_Branding::ResetBranding()
{
    FLabel_Text.clear();
    FLabel_ForeColor = kDefaultLabelForeColor;
    FRect_FillColor = kDefaultRectColor;
    FRect_StrokeColor = kDefaultRectColor;
}

void TDO_ClientConfig_Branding::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    ResetBranding();
}

void TDO_ClientConfig_Branding::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    // A source of another type fails the cast and passes on only what the base copies; the
    // branding here then keeps its values.
    if (const auto* src = dynamic_cast<const TDO_ClientConfig_Branding*>(obj)) {
        FLabel_Text = src->FLabel_Text;
        FLabel_ForeColor = src->FLabel_ForeColor;
        FRect_FillColor = src->FRect_FillColor;
        FRect_StrokeColor = src->FRect_StrokeColor;
    }
    RestoreNodeName();
}

void TDO_ClientConfig_Branding::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("label_text"), FLabel_Text);
    Attribute_Write_AsAlphaColor(node, QStringLiteral("label_fore_color"), FLabel_ForeColor);
    Attribute_Write_AsAlphaColor(node, QStringLiteral("rect_fill_color"), FRect_FillColor);
    Attribute_Write_AsAlphaColor(node, QStringLiteral("rect_stroke_color"), FRect_StrokeColor);
}

void TDO_ClientConfig_Branding::ReadFromNode(PXMLNode node)
{
    // Has to come first: the base resets the record through Initialize, and the reads below pass
    // the current values as their defaults. A node without "rect_fill_color" thus gives
    // 0xFFE1AF00, not the colour held before the load.
    TDOX_BaseCorvantis::ReadFromNode(node);
    FLabel_Text = Attribute_Read_AsString(node, QStringLiteral("label_text"), FLabel_Text);
    FLabel_ForeColor = Attribute_Read_AsAlphaColor(node, QStringLiteral("label_fore_color"), FLabel_ForeColor);
    FRect_FillColor = Attribute_Read_AsAlphaColor(node, QStringLiteral("rect_fill_color"), FRect_FillColor);
    FRect_StrokeColor = Attribute_Read_AsAlphaColor(node, QStringLiteral("rect_stroke_color"), FRect_StrokeColor);
}

// ---------------------------------------------------------------------------------------
// TDO_ClientConfig

TDO_ClientConfig::TDO_ClientConfig()
    : TDOX_BaseCorvantis(QStringLiteral("tovra_client_configuration"))
    , FBrand(std::make_unique<TDO_ClientConfig_Branding>())
    , FBillingAddress(std::make_unique<TquilPayment_Data_BillingAddress>())
    , FCouponRedeemer(std::make_unique<TDO_Coupon_Redeemer>())
{
    // A change reported by either member is reported by the configuration. The members
    // live exactly as long as this record, which cannot be copied or moved.
    FBillingAddress->SetOnChanged([this](TDOX_Base*) { Trigger_OnChanged(); });
    FCouponRedeemer->SetOnChanged([this](TDOX_Base*) { Trigger_OnChanged(); });
    ResetClientConfig();
}

TDO_ClientConfig::TDO_ClientConfig(const TDO_ClientConfig& source)
    : TDO_ClientConfig()
{
    Duplicate(&source);
}

// Covers only the stored texts; Initialize resets the three owned records itself.
void TDO_ClientConfig::ResetClientConfig()
{
    FServerBaseURL = DefaultServerBaseURL();
    FCouponServerBaseURL.clear();
    FCustomerID.clear();
}

void TDO_ClientConfig::Initialize()
{
    TDOX_BaseCorvantis::Initialize();
    FBrand->Initialize();
    ResetClientConfig();
    FBillingAddress->Initialize();
    FCouponRedeemer->Initialize();
}

void TDO_ClientConfig::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_BaseCorvantis::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_ClientConfig*>(obj)) {
        // The owned records are copied into, never replaced, so pointers obtained from Brand(),
        // BillingAddress() or CouponRedeemer() stay valid.
        FBrand->Duplicate(src->FBrand.get());
        FServerBaseURL = src->FServerBaseURL;
        FCouponServerBaseURL = src->FCouponServerBaseURL;
        FCustomerID = src->FCustomerID;
        FBillingAddress->Duplicate(src->FBillingAddress.get());
        FCouponRedeemer->Duplicate(src->FCouponRedeemer.get());
    }
    RestoreNodeName();
}

void TDO_ClientConfig::WriteToNode(PXMLNode node) const
{
    TDOX_BaseCorvantis::WriteToNode(node);
    ChildNode_AddAndWrite(node, FBrand.get());
    // Writes the fields, not ServerBaseURL() and CouponServerBaseURL(), whose fallbacks would
    // otherwise turn into stored values.
    ChildNode_Write_AsString(node, QStringLiteral("server_base_url"), FServerBaseURL);
    ChildNode_Write_AsString(node, QStringLiteral("coupon_server_base_url"), FCouponServerBaseURL);
    ChildNode_Write_AsString(node, QStringLiteral("customer_id"), FCustomerID);
    ChildNode_AddAndWrite(node, FBillingAddress.get());
    ChildNode_AddAndWrite(node, FCouponRedeemer.get());
}

void TDO_ClientConfig::ReadFromNode(PXMLNode node)
{
    TDOX_BaseCorvantis::ReadFromNode(node);   // resets everything through Initialize
    ChildNode_FindAndRead(node, FBrand.get());
    FServerBaseURL = ChildNode_Read_AsString(node, QStringLiteral("server_base_url"), FServerBaseURL);
    FCouponServerBaseURL = ChildNode_Read_AsString(node, QStringLiteral("coupon_server_base_url"),
                                                   FCouponServerBaseURL);
    FCustomerID = ChildNode_Read_AsString(node, QStringLiteral("customer_id"), FCustomerID);
    ChildNode_FindAndRead(node, FBillingAddress.get());
    ChildNode_FindAndRead(node, FCouponRedeemer.get());
}

void TDO_ClientConfig::Trigger_OnChanged()
{
    // Calling an empty std::function would throw, hence the test.
    if (FOnChanged)
        FOnChanged(this);
}

namespace {
QString g_runConfigFolder;   // written at start-up only, before any other thread exists
}

void TDO_ClientConfig::SetConfigFolderForRun(const QString& folder)
{
    g_runConfigFolder = folder.isEmpty() ? QString() : WithTrailingSeparator(folder);
}

QString TDO_ClientConfig::ConfigFolder()
{
    if (!g_runConfigFolder.isEmpty())
        return g_runConfigFolder;
    // Qt returns an empty string when it cannot determine the location; the home folder then
    // serves. "/home/me/Documents" gives "/home/me/Documents/Tovra/". Nothing is created here:
    // Save makes the folder.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return WithTrailingSeparator(documents) + QStringLiteral("Tovra/");
}

QString TDO_ClientConfig::ExeFolder()
{
    // Needs the application object to exist already.
    return WithTrailingSeparator(QCoreApplication::applicationDirPath());
}

QString TDO_ClientConfig::DefaultServerBaseURL()
{
    return TInstallationSettings::Instance().EventServerBaseUrl;
}

// mBeta does not survive a round trip: it is written as "Live", which reads back as mLive.
QString TDO_ClientConfig::Mode_ToString(TMode mode)
{
    return mode == mEval ? QStringLiteral("Eval") : QStringLiteral("Live");
}

TDO_ClientConfig::TMode TDO_ClientConfig::Mode_FromString(const QString& text)
{
    return Zolt::UpperAscii(text) == QLatin1String("EVAL") ? mEval : mLive;
}

void TDO_ClientConfig::SetServerBaseURL(const QString& v)
{
    FServerBaseURL = Zolt::Trim(v);
}

void TDO_ClientConfig::SetServerBaseURL_ForRun(const QString& v)
{
    FServerBaseURL_ForRun = Zolt::Trim(v);
}

QString TDO_ClientConfig::CouponServerBaseURL() const
{
    // With A stored as event server and B set for the run, a stored coupon URL of A or none gives
    // B, while C gives C. The comparison is exact, so A with an extra trailing slash counts as a
    // server of its own.
    if (FCouponServerBaseURL.isEmpty() || FCouponServerBaseURL == FServerBaseURL)
        return ServerBaseURL();
    return FCouponServerBaseURL;
}

void TDO_ClientConfig::SetCouponServerBaseURL(const QString& v)
{
    // The substitution below takes the server URL stored at this moment, and a later
    // SetServerBaseURL does not update it, so the server URL has to be set first.
    FCouponServerBaseURL = Zolt::Trim(v);
    // The fee information's loopback default is no coupon server: use the event server.
    // The stored URL, not the run's, so that a run's own server never reaches the file.
    if (FCouponServerBaseURL.contains(QLatin1String("127.0.0.1")))
        FCouponServerBaseURL = FServerBaseURL;
}

// ---------------------------------------------------------------------------------------
// TDO_ClientConfig_FileOnDisk

TDO_ClientConfig_FileOnDisk::TDO_ClientConfig_FileOnDisk(const QString& filename, const QString& folder)
    : FConfig(std::make_unique<TDO_ClientConfig>())
    , FFolder(WithTrailingSeparator(folder))
    , FFilename(filename)
    , FEncryptionKey(TInstallationSettings::Instance().ConfigStartCode)
{
    // The handler keeps a bare this, which holds because this class can be neither copied nor
    // moved.
    FConfig->SetOnChanged([this](TDOX_Base* sender) { Config_OnChanged(sender); });
    if (FFolder.isEmpty())
        FFolder = TDO_ClientConfig::ConfigFolder();
}

TDO_ClientConfig_FileOnDisk::~TDO_ClientConfig_FileOnDisk()
{
    // FConfig is declared first and so destroyed last, after the folder, file name and key.
    // Detaching the handler keeps a late change report from calling Save on members already gone.
    FConfig->SetOnChanged(nullptr);
}

void TDO_ClientConfig_FileOnDisk::Config_OnChanged(TDOX_Base*)
{
    if (FAutoSave)
        Save();
}

bool TDO_ClientConfig_FileOnDisk::Load()
{
    // Both are reset before the early return, so a result or a block on saving from an earlier
    // load does not linger.
    FLastLoad = lrNone;
    FUnreadableInPlace = false;
    if (FFilename.isEmpty())
        return false;
    bool result = false;
    const QString path = FQFilename();
    TSaveFileStream::RemoveStaleTemporaries(path);
    const QFileInfo info(path);
    // exists() follows links, so a dangling link counts as absent by that test alone. With
    // isSymLink() it goes to the other branch, ends as unreadable and is not replaced by a save.
    if (!info.exists() && !info.isSymLink()) {
        FLastLoad = lrMissing;
    } else {
        // Read into a scratch record, so that a file that cannot be read leaves the
        // configuration as it was rather than half filled.
        TDO_ClientConfig loaded;
        result = loaded.LoadFrom_File(path, FEncryptionKey);
        if (!result) {
            // An empty start code reads the file as plain XML.
            result = loaded.LoadFrom_File(path, QString());
            if (result)
                FEncryptionKey.clear();
        }
        if (result)
            FConfig->Duplicate(&loaded);
        FLastLoad = result ? lrLoaded : lrUnreadable;
        // Set in this branch only: a missing file leaves saving allowed, so the first save can
        // create it.
        FUnreadableInPlace = !result;
    }
    // The coupon server URL never survives a start; the fee information sets it again.
    FConfig->SetCouponServerBaseURL(QString());
    return result;
}

QString TDO_ClientConfig_FileOnDisk::KeepUnreadableFile(const QDateTime& now)
{
    if (!FUnreadableInPlace)
        return QString();
    const QString path = FQFilename();
    const QString stem = path + QStringLiteral(".unreadable-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Tries the stem, then "-2" up to "-1000". When all are taken the result is empty and the
    // block on saving stays.
    for (int n = 1; n <= 1000; ++n) {
        const QString kept = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        const QFileInfo taken(kept);
        if (taken.exists() || taken.isSymLink())
            continue;
        // rename never replaces a file of that name (it fails instead): a name taken since
        // the look above is tried again with the next number.
        if (QFile::rename(path, kept)) {
            FUnreadableInPlace = false;
            return kept;
        }
        // Tells the two failures apart. If the name now exists, something else took it and the
        // next number may work; if not, the rename itself failed and other names would hardly
        // help. A new QFileInfo is needed because the earlier one may hold cached results.
        const QFileInfo after(kept);
        if (!after.exists() && !after.isSymLink())
            return QString();
    }
    return QString();
}

bool TDO_ClientConfig_FileOnDisk::Save()
{
    if (FFilename.isEmpty() || FUnreadableInPlace)
        return false;
    QString startCode = FEncryptionKey;
    // Fills in a key that a plain file cleared, for this save only; FEncryptionKey stays empty.
    // With FAlwaysEncrypt off, the empty code writes plain XML.
    if (startCode.isEmpty() && FAlwaysEncrypt)
        startCode = TInstallationSettings::Instance().ConfigStartCode;
    if (!QDir().mkpath(FFolder))
        return false;
    // Applied on each save, so a folder that already existed with wider access is narrowed too.
    // The execute bit is what lets the owner enter it.
    QFile::setPermissions(FFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TSaveFileStream::RemoveStaleTemporaries(FQFilename());
    try {
        // The document is complete in memory before the file is touched, so a record that cannot
        // be written out leaves the disk copy alone.
        TMemoryStream bytes;
        if (!FConfig->SaveTo_Stream(&bytes, startCode))
            return false;
        // Written beside the file and renamed over it only when complete: a crash or a full
        // disk leaves the old file whole.
        return TSaveFileStream::WriteWholeFile(FQFilename(), bytes.Data(), TSaveFileStream::kOwnerOnly);
    } catch (const std::exception&) {
        // Save also runs inside the change handler, where an exception would travel into the code
        // that reported the change.
        return false;
    }
}
