// The installation settings: key material, server addresses and product texts that an
// installation supplies in one INI file. Nothing in the code holds a key.
//
// Found through $TOVRA_INSTALLATION_FILE, else installation.ini beside the executable,
// else /etc/tovra-praxen/installation.ini.
#pragma once

#include <QString>
#include <QVector>
#include <utility>

struct TStartCodeEntry {
    QString Code;     // five characters, A-Z and 0-9
    qint32 Number;    // 1 .. 99,999
};

class TInstallationSettings {
public:
    QString FileName;                    // the file they were read from
    QChar Separator;
    QString Tail;                        // four characters
    QString ConfigStartCode;             // "KERNO" + a table code
    QString ExchangeStartCode;           // "KERNO" + a table code
    QVector<TStartCodeEntry> StartCodeTable;   // 259 entries in table order
    QString EventServerBaseUrl;
    QString PaymentProviderBaseUrl;
    QString ProductWebPage;
    QString HelpSiteBaseUrl;
    QString RightsNotice;
    // The card provider's publishable keys. The program never needs a secret key: secret
    // keys a file names are not read.
    QString TestPublishableKey, LivePublishableKey;

    static constexpr int kStartCodeCount = 259;

    // Reads and checks a file. On failure returns false and sets error to a plain sentence
    // naming the file and what is wrong; settings is then left unchanged.
    static bool LoadFromFile(const QString& path, TInstallationSettings& settings, QString& error);
    // The path that Instance() reads: the environment variable, beside the executable, /etc.
    static QString LocateFile();

    // The settings of this run, loaded on first use. Throws EZoltError with the reason when
    // the file is missing or malformed: nothing runs with half its key material.
    static const TInstallationSettings& Instance();
    // For tests and start-up: true when Instance() can be used, else the reason.
    static bool EnsureLoaded(QString& error);
    // Tests only: replaces the settings of this run.
    static void SetInstanceForTests(const TInstallationSettings& settings);
};
