/*
 * Holds a server program's settings as a tree of objects that load from and save to XML: a root
 * object owns one object per section and passes reset, copy, write and read on to it. Each section
 * class keeps its defaults in a reset method that its constructor and Initialize share. Reading
 * first puts the defaults back through the base class, then offers each field's present value as
 * the fallback for an absent entry. The setters tidy or check their input, while copying and
 * reading assign the fields directly. A new setting therefore belongs in the reset, Duplicate,
 * WriteToNode and ReadFromNode together.
 */
#include "model/O_TVServer_Config.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Network_Calculator.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// A non-empty folder with a trailing path delimiter; empty stays empty.
QString WithTrailingDelimiter(const QString& trimmed)
{
    // Empty must stay empty, because a lone separator would name the root folder. On Windows
    // "D:\Logs" becomes "D:\Logs\", while "D:\Logs\" comes back unchanged.
    if (trimmed.isEmpty() || trimmed.endsWith(QDir::separator()))
        return trimmed;
    return trimmed + QDir::separator();
}

// The logging defaults and the fallbacks of the logging setters use these same two strings, so
// blanking a setting gives the same value as resetting it.
const QString kQuote = QStringLiteral("\"");
const QString kComma = QStringLiteral(",");

} // namespace

// ---------------------------------------------------------------------------------------
// TDO_Config_Payment

const char* const TDO_Config_Payment::kDefaultCreateEventDescription = "Tovra Event Fee";
const char* const TDO_Config_Payment::kDefaultUploadFileDescription = "Tovra Upload Fee";
// The loopback address: until another URL is configured, the coupon server is looked for on the
// same machine.
const char* const TDO_Config_Payment::kDefaultCouponServerBaseURL = "https://127.0.0.1:443";

// The base class receives the section's node name. The defaults come from a non-virtual method,
// since a virtual call made in a constructor would not reach an override in a derived class
// anyway.
TDO_Config_Payment::TDO_Config_Payment()
    : TDOX_Base(QStringLiteral("payment_processing"))
{
    ResetConfigPayment();
}

// Delegating to the default constructor gives the object its node name and valid defaults before
// Duplicate runs, so no field is read or left uninitialised whatever the copy does.
TDO_Config_Payment::TDO_Config_Payment(const TDO_Config_Payment& source)
    : TDO_Config_Payment()
{
    Duplicate(&source);
}

void TDO_Config_Payment::ResetConfigPayment()
{
    // A document that names no payment processor ends up with this value, so a set-up that is to
    // use another one has to say so explicitly.
    FProcessor = ppStripeLive;
    FCreateEvent_FeeInCents = kDefaultCreateEventFee;
    FCreateEvent_Description = QString::fromLatin1(kDefaultCreateEventDescription);
    FUploadFile_FeeInCents = kDefaultUploadFileFee;
    FUploadFile_Description = QString::fromLatin1(kDefaultUploadFileDescription);
    FCouponServerBaseURL = QString::fromLatin1(kDefaultCouponServerBaseURL);
}

void TDO_Config_Payment::Initialize()
{
    TDOX_Base::Initialize();
    ResetConfigPayment();
}

// Takes any TDOX_Base. A source of another class passes on its base part only, because the cast
// below then yields null and the payment fields are not assigned from it.
void TDO_Config_Payment::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config_Payment*>(obj)) {
        FProcessor = src->FProcessor;
        FCreateEvent_FeeInCents = src->FCreateEvent_FeeInCents;
        FCreateEvent_Description = src->FCreateEvent_Description;
        FUploadFile_FeeInCents = src->FUploadFile_FeeInCents;
        FUploadFile_Description = src->FUploadFile_Description;
        FCouponServerBaseURL = src->FCouponServerBaseURL;
    }
    // Stands outside the cast's block, so it runs after the base copy whatever class the source
    // has.
    RestoreNodeName();
}

void TDO_Config_Payment::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    // The processor is stored as text, not as its enum number, so reordering the enum does not
    // change the meaning of saved files. It is an attribute while the other settings are child
    // nodes; ReadFromNode has to use the same kind and name for each, or the saved value is not
    // found.
    Attribute_Write_AsString(node, QStringLiteral("payment_processor"),
                             TquilPaymentProcessor_ToString(FProcessor));
    ChildNode_Write_AsInteger(node, QStringLiteral("create_event_fee_in_cents"), FCreateEvent_FeeInCents);
    ChildNode_Write_AsString(node, QStringLiteral("create_event_description"), FCreateEvent_Description);
    ChildNode_Write_AsInteger(node, QStringLiteral("upload_file_fee_in_cents"), FUploadFile_FeeInCents);
    ChildNode_Write_AsString(node, QStringLiteral("upload_file_description"), FUploadFile_Description);
    ChildNode_Write_AsString(node, QStringLiteral("coupon_server_base_url"), FCouponServerBaseURL);
}

void TDO_Config_Payment::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    // The fallback has to be text as well, so the present value is turned into its name and back.
    // This keeps the default only as long as the two conversions are inverses of each other.
    FProcessor = TquilPaymentProcessor_FromString(Attribute_Read_AsString(
        node, QStringLiteral("payment_processor"), TquilPaymentProcessor_ToString(FProcessor)));
    FCreateEvent_FeeInCents = ChildNode_Read_AsInteger(node, QStringLiteral("create_event_fee_in_cents"),
                                                       FCreateEvent_FeeInCents);
    FCreateEvent_Description = ChildNode_Read_AsString(node, QStringLiteral("create_event_description"),
                                                       FCreateEvent_Description);
    FUploadFile_FeeInCents = ChildNode_Read_AsInteger(node, QStringLiteral("upload_file_fee_in_cents"),
                                                      FUploadFile_FeeInCents);
    FUploadFile_Description = ChildNode_Read_AsString(node, QStringLiteral("upload_file_description"),
                                                      FUploadFile_Description);
    FCouponServerBaseURL = ChildNode_Read_AsString(node, QStringLiteral("coupon_server_base_url"),
                                                   FCouponServerBaseURL);
}

// Removes surrounding blanks only. The form of the URL is not checked and a trailing slash stays,
// so code that appends a path has to allow for both endings.
void TDO_Config_Payment::SetCouponServerBaseURL(const QString& v)
{
    FCouponServerBaseURL = Zolt::Trim(v);
}

// ---------------------------------------------------------------------------------------
// TDO_Config_Server

TDO_Config_Server::TDO_Config_Server()
    : TDOX_Base(QStringLiteral("server"))
{
    ResetConfigServer();
}

TDO_Config_Server::TDO_Config_Server(const TDO_Config_Server& source)
    : TDO_Config_Server()
{
    Duplicate(&source);
}

// The default address is the IPv4 wildcard, which stands for all interfaces of the machine, and
// the ports are the standard ones for HTTP and HTTPS. The certificate and key paths start empty,
// as there is no sensible default for them.
void TDO_Config_Server::ResetConfigServer()
{
    FIPAddress = QStringLiteral("0.0.0.0");
    FTCPPort = 80;
    FSSLPort = 443;
    FSSL_CertFile.clear();
    FSSL_KeyFile.clear();
}

void TDO_Config_Server::Initialize()
{
    TDOX_Base::Initialize();
    ResetConfigServer();
}

void TDO_Config_Server::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config_Server*>(obj)) {
        FIPAddress = src->FIPAddress;
        FTCPPort = src->FTCPPort;
        FSSLPort = src->FSSLPort;
        FSSL_CertFile = src->FSSL_CertFile;
        FSSL_KeyFile = src->FSSL_KeyFile;
    }
    RestoreNodeName();
}

void TDO_Config_Server::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("ip_address"), FIPAddress);
    Attribute_Write_AsInteger(node, QStringLiteral("tcp_port"), FTCPPort);
    Attribute_Write_AsInteger(node, QStringLiteral("ssl_port"), FSSLPort);
    ChildNode_Write_AsString(node, QStringLiteral("ssl_cert_file"), FSSL_CertFile);
    ChildNode_Write_AsString(node, QStringLiteral("ssl_key_file"), FSSL_KeyFile);
}

void TDO_Config_Server::ReadFromNode(PXMLNode node)
{
    // Has to come first: it resets the fields, so a later call would wipe what was read. It also
    // means that an absent port gives 80 or 443, not the value from an earlier read.
    TDOX_Base::ReadFromNode(node);
    FIPAddress = Attribute_Read_AsString(node, QStringLiteral("ip_address"), FIPAddress);
    FTCPPort = Attribute_Read_AsInteger(node, QStringLiteral("tcp_port"), FTCPPort);
    FSSLPort = Attribute_Read_AsInteger(node, QStringLiteral("ssl_port"), FSSLPort);
    FSSL_CertFile = ChildNode_Read_AsString(node, QStringLiteral("ssl_cert_file"), FSSL_CertFile);
    FSSL_KeyFile = ChildNode_Read_AsString(node, QStringLiteral("ssl_key_file"), FSSL_KeyFile);
}

void TDO_Config_Server::SetIPAddress(const QString& v)
{
    const QString s = Zolt::Trim(v);
    // A refused address clears the field instead of keeping the former one, so a caller can detect
    // the refusal by reading back an empty string.
    FIPAddress = TquilNetwork_Calculator::IsAddressValid(s) ? s : QString();
}

// The two paths are only trimmed; whether the files exist or can be read is not looked at here.
void TDO_Config_Server::SetSSL_CertFile(const QString& v) { FSSL_CertFile = Zolt::Trim(v); }
void TDO_Config_Server::SetSSL_KeyFile(const QString& v) { FSSL_KeyFile = Zolt::Trim(v); }

// ---------------------------------------------------------------------------------------
// TDO_Config_Logging

TDO_Config_Logging::TDO_Config_Logging()
    : TDOX_Base(QStringLiteral("logging"))
{
    ResetConfigLogging();
}

TDO_Config_Logging::TDO_Config_Logging(const TDO_Config_Logging& source)
    : TDO_Config_Logging()
{
    Duplicate(&source);
}

// Logging starts switched off and without a folder, so turning it on takes both settings.
void TDO_Config_Logging::ResetConfigLogging()
{
    FEnabled = false;
    FFolder.clear();
    FFieldSeparator = kComma;
    FLQuoteCharacter = kQuote;
    FRQuoteCharacter = kQuote;
}

void TDO_Config_Logging::Initialize()
{
    TDOX_Base::Initialize();
    ResetConfigLogging();
}

void TDO_Config_Logging::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config_Logging*>(obj)) {
        FEnabled = src->FEnabled;
        FFolder = src->FFolder;
        FFieldSeparator = src->FFieldSeparator;
        FLQuoteCharacter = src->FLQuoteCharacter;
        FRQuoteCharacter = src->FRQuoteCharacter;
    }
    RestoreNodeName();
}

void TDO_Config_Logging::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    Attribute_Write_AsBoolean(node, QStringLiteral("enabled"), FEnabled);
    // The folder is a child node while the other logging settings are attributes; the reading side
    // mirrors this split.
    ChildNode_Write_AsString(node, QStringLiteral("folder"), FFolder);
    Attribute_Write_AsString(node, QStringLiteral("field_separator"), FFieldSeparator);
    Attribute_Write_AsString(node, QStringLiteral("left_quote_character"), FLQuoteCharacter);
    Attribute_Write_AsString(node, QStringLiteral("right_quote_character"), FRQuoteCharacter);
}

void TDO_Config_Logging::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    FEnabled = Attribute_Read_AsBoolean(node, QStringLiteral("enabled"), FEnabled);
    FFolder = ChildNode_Read_AsString(node, QStringLiteral("folder"), FFolder);
    FFieldSeparator = Attribute_Read_AsString(node, QStringLiteral("field_separator"), FFieldSeparator);
    FLQuoteCharacter = Attribute_Read_AsString(node, QStringLiteral("left_quote_character"), FLQuoteCharacter);
    FRQuoteCharacter = Attribute_Read_AsString(node, QStringLiteral("right_quote_character"), FRQuoteCharacter);
}

void TDO_Config_Logging::SetFolder(const QString& v) { FFolder = WithTrailingDelimiter(Zolt::Trim(v)); }

// Text that trims to nothing gives a comma, so the separator cannot be set to a plain space.
// Length is not limited: "||" is kept whole.
void TDO_Config_Logging::SetFieldSeparator(const QString& v)
{
    const QString s = Zolt::Trim(v);
    FFieldSeparator = s.isEmpty() ? kComma : s;
}

// Left and right quotes are separate settings, so a pair such as "[" and "]" is possible. Each
// falls back to the double quote on its own.
void TDO_Config_Logging::SetLQuoteCharacter(const QString& v)
{
    const QString s = Zolt::Trim(v);
    FLQuoteCharacter = s.isEmpty() ? kQuote : s;
}

void TDO_Config_Logging::SetRQuoteCharacter(const QString& v)
{
    const QString s = Zolt::Trim(v);
    FRQuoteCharacter = s.isEmpty() ? kQuote : s;
}

// ---------------------------------------------------------------------------------------
// TDO_Config_Files

TDO_Config_Files::TDO_Config_Files()
    : TDOX_Base(QStringLiteral("files"))
{
    ResetConfigFiles();
}

TDO_Config_Files::TDO_Config_Files(const TDO_Config_Files& source)
    : TDO_Config_Files()
{
    Duplicate(&source);
}

void TDO_Config_Files::ResetConfigFiles()
{
    // These literals do not pass through the setters, so they have to carry the trailing delimiter
    // themselves.
    FEventDataFolder = QStringLiteral("C:\\Tovra\\Events\\");
    FCouponDataFolder = QStringLiteral("C:\\Tovra\\Coupons\\");
    // Mind the units: the lock timeout is in milliseconds, half a second here, and the automatic
    // unlock in whole seconds.
    FDefaultLockTimeout_InMSec = 500;
    FAutoUnlockAfter_Seconds = 5;
}

void TDO_Config_Files::Initialize()
{
    TDOX_Base::Initialize();
    ResetConfigFiles();
}

void TDO_Config_Files::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config_Files*>(obj)) {
        FEventDataFolder = src->FEventDataFolder;
        FCouponDataFolder = src->FCouponDataFolder;
        FDefaultLockTimeout_InMSec = src->FDefaultLockTimeout_InMSec;
        FAutoUnlockAfter_Seconds = src->FAutoUnlockAfter_Seconds;
    }
    RestoreNodeName();
}

void TDO_Config_Files::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    ChildNode_Write_AsString(node, QStringLiteral("event_data_folder"), FEventDataFolder);
    ChildNode_Write_AsString(node, QStringLiteral("coupon_data_folder"), FCouponDataFolder);
    Attribute_Write_AsInteger(node, QStringLiteral("default_lock_timeout_in_msec"), FDefaultLockTimeout_InMSec);
    Attribute_Write_AsInteger(node, QStringLiteral("auto_unlock_after_seconds"), FAutoUnlockAfter_Seconds);
}

void TDO_Config_Files::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    FEventDataFolder = ChildNode_Read_AsString(node, QStringLiteral("event_data_folder"), FEventDataFolder);
    FCouponDataFolder = ChildNode_Read_AsString(node, QStringLiteral("coupon_data_folder"), FCouponDataFolder);
    FDefaultLockTimeout_InMSec = Attribute_Read_AsInteger(node, QStringLiteral("default_lock_timeout_in_msec"),
                                                          FDefaultLockTimeout_InMSec);
    FAutoUnlockAfter_Seconds = Attribute_Read_AsInteger(node, QStringLiteral("auto_unlock_after_seconds"),
                                                        FAutoUnlockAfter_Seconds);
}

// Ensures the trailing delimiter, so that a file name can be appended directly.
void TDO_Config_Files::SetEventDataFolder(const QString& v)
{
    FEventDataFolder = WithTrailingDelimiter(Zolt::Trim(v));
}

void TDO_Config_Files::SetCouponDataFolder(const QString& v)
{
    FCouponDataFolder = WithTrailingDelimiter(Zolt::Trim(v));
}

// ---------------------------------------------------------------------------------------
// TDO_Config_EventCode

TDO_Config_EventCode::TDO_Config_EventCode()
    : TDOX_Base(QStringLiteral("event_code"))
{
    ResetConfigEventCode();
}

TDO_Config_EventCode::TDO_Config_EventCode(const TDO_Config_EventCode& source)
    : TDO_Config_EventCode()
{
    Duplicate(&source);
}

void TDO_Config_EventCode::ResetConfigEventCode()
{
    FServerID = QChar(u'A');
}

void TDO_Config_EventCode::Initialize()
{
    TDOX_Base::Initialize();
    ResetConfigEventCode();
}

void TDO_Config_EventCode::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config_EventCode*>(obj))
        FServerID = src->FServerID;
    RestoreNodeName();
}

void TDO_Config_EventCode::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    // Stored as the character's UTF-16 code number: 'A' is written as 65, and a file with 66 gives
    // 'B'.
    Attribute_Write_AsInteger(node, QStringLiteral("server_id"), FServerID.unicode());
}

void TDO_Config_EventCode::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    const qint32 code = Attribute_Read_AsInteger(node, QStringLiteral("server_id"), FServerID.unicode());
    // A number that is no 16-bit character code keeps the default.
    if (code >= 0 && code <= 0xFFFF)
        FServerID = QChar(static_cast<char16_t>(code));
}

// Builds a six-character code: the server's character, then five random ones. Servers with
// different IDs therefore cannot produce the same code. One server has 26 to the fifth power,
// 11,881,376, combinations; nothing here compares with earlier codes, so a repeat is possible and
// the caller has to check for one.
QString TDO_Config_EventCode::GenerateID() const
{
    static const QString table = QString::fromLatin1(kCodeCharacters);
    // The random number runs from 0 to 25 and is shifted by one, so the table's first character is
    // never drawn and the table needs at least 27 characters.
    QString id(FServerID);
    for (int i = 0; i < 5; ++i)
        id += table.at(static_cast<qsizetype>(1 + Zolt::SecureRandomBounded(26)));   // positions 1..26
    return id;
}

// ---------------------------------------------------------------------------------------
// TDO_Config_Clients

TDO_Config_Clients::TDO_Config_Clients()
    : TDOX_Base(QStringLiteral("clients"))
{
    ResetConfigClients();
}

TDO_Config_Clients::TDO_Config_Clients(const TDO_Config_Clients& source)
    : TDO_Config_Clients()
{
    Duplicate(&source);
}

void TDO_Config_Clients::ResetConfigClients()
{
    // Asked for at each reset instead of being a constant, so a document without a minimum version
    // takes the default from the program that reads it.
    FVersion_Minimum = TquilUtil_ApplicationVersion::Version_AsString(QString());
}

void TDO_Config_Clients::Initialize()
{
    TDOX_Base::Initialize();
    ResetConfigClients();
}

void TDO_Config_Clients::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config_Clients*>(obj))
        FVersion_Minimum = src->FVersion_Minimum;
    RestoreNodeName();
}

void TDO_Config_Clients::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    Attribute_Write_AsString(node, QStringLiteral("version_minimum"), FVersion_Minimum);
}

void TDO_Config_Clients::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);
    // Kept as plain text; it is neither parsed nor compared here.
    FVersion_Minimum = Attribute_Read_AsString(node, QStringLiteral("version_minimum"), FVersion_Minimum);
}

// ---------------------------------------------------------------------------------------
// TDO_Config

TDO_Config::TDO_Config()
    : TDOX_Base(QStringLiteral("tovra_server"))
    , FServer(std::make_unique<TDO_Config_Server>())
    , FLogging(std::make_unique<TDO_Config_Logging>())
    , FFiles(std::make_unique<TDO_Config_Files>())
    , FEventCode(std::make_unique<TDO_Config_EventCode>())
    , FPayment(std::make_unique<TDO_Config_Payment>())
    , FClients(std::make_unique<TDO_Config_Clients>())
{
}

// The delegated constructor creates the six section objects, which Duplicate then fills; without
// it the pointers would be null.
TDO_Config::TDO_Config(const TDO_Config& source)
    : TDO_Config()
{
    Duplicate(&source);
}

// Resets the sections in place, so pointers to them stay valid. A section left out here would
// carry values over from an earlier read.
void TDO_Config::Initialize()
{
    TDOX_Base::Initialize();
    FServer->Initialize();
    FLogging->Initialize();
    FFiles->Initialize();
    FEventCode->Initialize();
    FPayment->Initialize();
    FClients->Initialize();
}

void TDO_Config::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    TDOX_Base::Duplicate(obj);
    if (const auto* src = dynamic_cast<const TDO_Config*>(obj)) {
        // A deep copy: contents move between the two trees, but each keeps its own section
        // objects, so later changes to one do not show in the other.
        FServer->Duplicate(src->FServer.get());
        FLogging->Duplicate(src->FLogging.get());
        FFiles->Duplicate(src->FFiles.get());
        FEventCode->Duplicate(src->FEventCode.get());
        FPayment->Duplicate(src->FPayment.get());
        FClients->Duplicate(src->FClients.get());
    }
    RestoreNodeName();
}

void TDO_Config::WriteToNode(PXMLNode node) const
{
    TDOX_Base::WriteToNode(node);
    ChildNode_AddAndWrite(node, FServer.get());
    ChildNode_AddAndWrite(node, FLogging.get());
    ChildNode_AddAndWrite(node, FFiles.get());
    ChildNode_AddAndWrite(node, FEventCode.get());
    ChildNode_AddAndWrite(node, FPayment.get());
    ChildNode_AddAndWrite(node, FClients.get());
}

void TDO_Config::ReadFromNode(PXMLNode node)
{
    TDOX_Base::ReadFromNode(node);   // resets the members through Initialize
    // The sections are read after the base call, whose reset would otherwise erase them.
    ChildNode_FindAndRead(node, FServer.get());
    ChildNode_FindAndRead(node, FLogging.get());
    ChildNode_FindAndRead(node, FFiles.get());
    ChildNode_FindAndRead(node, FEventCode.get());
    ChildNode_FindAndRead(node, FPayment.get());
    ChildNode_FindAndRead(node, FClients.get());
}

QString TDO_Config::ExeFolder()
{
    // Qt needs an existing QCoreApplication object to answer this, so the method is for use after
    // the application object is created.
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

// Only builds the name of the settings file beside the executable, independent of the current
// directory; it does not check that the file exists.
QString TDO_Config::FQFilename()
{
    return ExeFolder() + QStringLiteral("TovraServer.xml");
}
