// The fee information that the event server sends in plain XML, and the records of the
// event server's own configuration file "TovraServer.xml" (root record TDO_Config).
//
// The client reads only the fee information; the rest is shared with the event server,
// which is the only program that reads and writes its configuration file.
#pragma once

#include "foundation/Zolt_XML_DataObject_Base.h"
#include "model/Payment_Data.h"

#include <QChar>
#include <QString>
#include <memory>

// The fee information (element "payment_processing"). The processor is an attribute (its
// display text; an unknown text reads as ppNone), everything else child elements. Amounts
// are in cents; a number that does not convert keeps its default.
class TDO_Config_Payment : public TDOX_Base {
public:
    static constexpr qint32 kDefaultCreateEventFee = 500;
    static constexpr qint32 kDefaultUploadFileFee = 100;
    static const char* const kDefaultCreateEventDescription;   // "Tovra Event Fee"
    static const char* const kDefaultUploadFileDescription;    // "Tovra Upload Fee"
    static const char* const kDefaultCouponServerBaseURL;      // "https://127.0.0.1:443"

    TDO_Config_Payment();
    explicit TDO_Config_Payment(const TDO_Config_Payment& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    TquilPaymentProcessor Processor() const { return FProcessor; }
    void SetProcessor(TquilPaymentProcessor v) { FProcessor = v; }
    qint32 CreateEvent_FeeInCents() const { return FCreateEvent_FeeInCents; }
    void SetCreateEvent_FeeInCents(qint32 v) { FCreateEvent_FeeInCents = v; }
    QString CreateEvent_Description() const { return FCreateEvent_Description; }
    void SetCreateEvent_Description(const QString& v) { FCreateEvent_Description = v; }
    qint32 UploadFile_FeeInCents() const { return FUploadFile_FeeInCents; }
    void SetUploadFile_FeeInCents(qint32 v) { FUploadFile_FeeInCents = v; }
    QString UploadFile_Description() const { return FUploadFile_Description; }
    void SetUploadFile_Description(const QString& v) { FUploadFile_Description = v; }
    QString CouponServerBaseURL() const { return FCouponServerBaseURL; }
    void SetCouponServerBaseURL(const QString& v);    // trimmed

private:
    void ResetConfigPayment();

    TquilPaymentProcessor FProcessor = ppStripeLive;
    qint32 FCreateEvent_FeeInCents = kDefaultCreateEventFee;
    QString FCreateEvent_Description;
    qint32 FUploadFile_FeeInCents = kDefaultUploadFileFee;
    QString FUploadFile_Description;
    QString FCouponServerBaseURL;
};

// Where the event server listens (element "server").
class TDO_Config_Server : public TDOX_Base {
public:
    TDO_Config_Server();
    explicit TDO_Config_Server(const TDO_Config_Server& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    QString IPAddress() const { return FIPAddress; }
    // Trimmed; kept only when it is a valid IPv4 address, else the empty string.
    void SetIPAddress(const QString& v);
    qint32 TCPPort() const { return FTCPPort; }
    void SetTCPPort(qint32 v) { FTCPPort = v; }
    qint32 SSLPort() const { return FSSLPort; }
    void SetSSLPort(qint32 v) { FSSLPort = v; }
    QString SSL_CertFile() const { return FSSL_CertFile; }
    void SetSSL_CertFile(const QString& v);           // trimmed
    QString SSL_KeyFile() const { return FSSL_KeyFile; }
    void SetSSL_KeyFile(const QString& v);            // trimmed

private:
    void ResetConfigServer();

    QString FIPAddress;
    qint32 FTCPPort = 80;
    qint32 FSSLPort = 443;
    QString FSSL_CertFile;
    QString FSSL_KeyFile;
};

// The event server's request log (element "logging").
class TDO_Config_Logging : public TDOX_Base {
public:
    TDO_Config_Logging();
    explicit TDO_Config_Logging(const TDO_Config_Logging& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    QString Folder() const { return FFolder; }
    // Trimmed; a non-empty folder gets a trailing path delimiter.
    void SetFolder(const QString& v);
    QString FieldSeparator() const { return FFieldSeparator; }
    void SetFieldSeparator(const QString& v);         // trimmed; empty becomes ","
    QString LQuoteCharacter() const { return FLQuoteCharacter; }
    void SetLQuoteCharacter(const QString& v);        // trimmed; empty becomes "\""
    QString RQuoteCharacter() const { return FRQuoteCharacter; }
    void SetRQuoteCharacter(const QString& v);        // trimmed; empty becomes "\""

private:
    void ResetConfigLogging();

    bool FEnabled = false;
    QString FFolder;
    QString FFieldSeparator;
    QString FLQuoteCharacter;
    QString FRQuoteCharacter;
};

// The event server's data folders and lock timings (element "files").
class TDO_Config_Files : public TDOX_Base {
public:
    TDO_Config_Files();
    explicit TDO_Config_Files(const TDO_Config_Files& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    QString EventDataFolder() const { return FEventDataFolder; }
    // Trimmed; a non-empty folder gets a trailing path delimiter; empty stays empty.
    void SetEventDataFolder(const QString& v);
    QString CouponDataFolder() const { return FCouponDataFolder; }
    void SetCouponDataFolder(const QString& v);       // as SetEventDataFolder
    qint32 DefaultLockTimeout_InMSec() const { return FDefaultLockTimeout_InMSec; }
    void SetDefaultLockTimeout_InMSec(qint32 v) { FDefaultLockTimeout_InMSec = v; }
    qint32 AutoUnlockAfter_Seconds() const { return FAutoUnlockAfter_Seconds; }
    void SetAutoUnlockAfter_Seconds(qint32 v) { FAutoUnlockAfter_Seconds = v; }

private:
    void ResetConfigFiles();

    QString FEventDataFolder;
    QString FCouponDataFolder;
    qint32 FDefaultLockTimeout_InMSec = 500;
    qint32 FAutoUnlockAfter_Seconds = 5;
};

// The server's letter in new event codes (element "event_code"); "server_id" holds the
// character's code as a decimal integer.
class TDO_Config_EventCode : public TDOX_Base {
public:
    // The characters of new event codes. Position 0 is never drawn, and "M" stands twice.
    static constexpr const char* kCodeCharacters = "ACEFGHJKLMMPQRTUVWXYZ234679";

    TDO_Config_EventCode();
    explicit TDO_Config_EventCode(const TDO_Config_EventCode& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // A new event code: ServerID, then five characters drawn independently from positions
    // 1 to 26 of kCodeCharacters with the system's secure random source.
    QString GenerateID() const;

    QChar ServerID() const { return FServerID; }
    void SetServerID(QChar v) { FServerID = v; }

private:
    void ResetConfigEventCode();

    QChar FServerID = QChar(u'A');
};

// The oldest client version the event server accepts (element "clients").
class TDO_Config_Clients : public TDOX_Base {
public:
    TDO_Config_Clients();
    explicit TDO_Config_Clients(const TDO_Config_Clients& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    QString Version_Minimum() const { return FVersion_Minimum; }
    void SetVersion_Minimum(const QString& v) { FVersion_Minimum = v; }

private:
    void ResetConfigClients();

    QString FVersion_Minimum;   // default: the running application's version
};

// The event server's configuration (element "tovra_server"): its six parts, written and
// read in the order server, logging, files, event_code, payment_processing, clients.
class TDO_Config : public TDOX_Base {
public:
    TDO_Config();
    explicit TDO_Config(const TDO_Config& source);

    void Initialize() override;
    void Duplicate(const TDOX_Base* obj) override;
    void WriteToNode(PXMLNode node) const override;
    void ReadFromNode(PXMLNode node) override;

    // The folder of the running executable, with a trailing path delimiter.
    static QString ExeFolder();
    // ExeFolder + "TovraServer.xml".
    static QString FQFilename();

    TDO_Config_Server* Server() { return FServer.get(); }
    const TDO_Config_Server* Server() const { return FServer.get(); }
    TDO_Config_Logging* Logging() { return FLogging.get(); }
    const TDO_Config_Logging* Logging() const { return FLogging.get(); }
    TDO_Config_Files* Files() { return FFiles.get(); }
    const TDO_Config_Files* Files() const { return FFiles.get(); }
    TDO_Config_EventCode* EventCode() { return FEventCode.get(); }
    const TDO_Config_EventCode* EventCode() const { return FEventCode.get(); }
    TDO_Config_Payment* Payment() { return FPayment.get(); }
    const TDO_Config_Payment* Payment() const { return FPayment.get(); }
    TDO_Config_Clients* Clients() { return FClients.get(); }
    const TDO_Config_Clients* Clients() const { return FClients.get(); }

private:
    std::unique_ptr<TDO_Config_Server> FServer;
    std::unique_ptr<TDO_Config_Logging> FLogging;
    std::unique_ptr<TDO_Config_Files> FFiles;
    std::unique_ptr<TDO_Config_EventCode> FEventCode;
    std::unique_ptr<TDO_Config_Payment> FPayment;
    std::unique_ptr<TDO_Config_Clients> FClients;
};
