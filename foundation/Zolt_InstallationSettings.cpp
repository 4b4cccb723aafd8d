// Reading and checking the installation settings file.
//
// The file is read by a small parser of our own: QSettings gives ';', ',' and quotes a
// meaning of their own, and the separator of the start-code password may be any printable
// character. The rules:
//   - a line whose first non-blank character is ';' or '#' is a comment, blank lines are skipped;
//   - "[name]" opens a section; every other line is "key=value" inside a section;
//   - the value is everything after the first '=' (a trailing CR removed); it is trimmed,
//     except for the separator and the tail, which are taken exactly as written and must
//     therefore neither begin nor end with a blank, unless they stand in double quotes
//     (separator=" ", tail=" ab "): then the value is what lies between the quotes, as it
//     stands (no escapes), and blanks outside the quotes are ignored;
//   - a key given twice in one section is an error.
// The sections [cipher] and [start_code_table] are checked strictly; unknown keys in the
// other sections are ignored, so that a newer file still serves an older program.
#include "foundation/Zolt_InstallationSettings.h"

#include "foundation/Zolt_Common.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <mutex>
#include <optional>

namespace {

const char* const kEnvironmentVariable = "TOVRA_INSTALLATION_FILE";
const char* const kSystemFile = "/etc/tovra-praxen/installation.ini";

struct TIniValue {
    QString Value;
    int Line = 0;
};

// section -> key -> value (with the line it stood on)
using TIniSections = QHash<QString, QHash<QString, TIniValue>>;

// A failure while reading or checking; carries the sentence without the file name.
struct TSettingsProblem {
    QString What;
};

[[noreturn]] void Fail(const QString& what)
{
    throw TSettingsProblem{what};
}

QString AtLine(int line)
{
    return QStringLiteral("line %1: ").arg(line);
}

TIniSections ParseIni(const QByteArray& bytes)
{
    QString text;
    if (!Zolt::DecodeUtf8Strict(bytes, text))
        Fail(QStringLiteral("it is not valid UTF-8 text"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    TIniSections sections;
    QString section;
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = Zolt::Trim(line);
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')) || trimmed.size() < 3)
                Fail(AtLine(lineNo) + QStringLiteral("\"%1\" is not a section header of the form [name]").arg(trimmed));
            section = Zolt::Trim(trimmed.mid(1, trimmed.size() - 2));
            inSection = true;
            sections[section];   // an empty section still counts as present
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            Fail(AtLine(lineNo) + QStringLiteral("\"%1\" is neither a [section], a key=value pair nor a comment").arg(trimmed));
        if (!inSection)
            Fail(AtLine(lineNo) + QStringLiteral("the key=value pair stands before the first [section]"));
        const QString key = Zolt::Trim(line.left(eq));
        if (key.isEmpty())
            Fail(AtLine(lineNo) + QStringLiteral("the key before '=' is empty"));
        auto& keys = sections[section];
        const auto existing = keys.constFind(key);
        if (existing != keys.constEnd())
            Fail(AtLine(lineNo) + QStringLiteral("the key \"%1\" of [%2] is given twice (also on line %3)")
                                      .arg(key, section).arg(existing->Line));
        keys.insert(key, TIniValue{line.mid(eq + 1), lineNo});
    }
    return sections;
}

class TSectionReader {
public:
    TSectionReader(const TIniSections& sections, const QString& name) : FName(name)
    {
        const auto it = sections.constFind(name);
        if (it == sections.constEnd())
            Fail(QStringLiteral("the section [%1] is missing").arg(name));
        FKeys = &*it;
    }
    const TIniValue& Raw(const QString& key) const
    {
        const auto it = FKeys->constFind(key);
        if (it == FKeys->constEnd())
            Fail(QStringLiteral("the key \"%1\" of [%2] is missing").arg(key, FName));
        return *it;
    }
    QString Trimmed(const QString& key, bool mayBeEmpty) const
    {
        const TIniValue& v = Raw(key);
        const QString value = Zolt::Trim(v.Value);
        if (value.isEmpty() && !mayBeEmpty)
            Fail(AtLine(v.Line) + QStringLiteral("the key \"%1\" of [%2] is empty").arg(key, FName));
        return value;
    }
    const QHash<QString, TIniValue>& Keys() const { return *FKeys; }
    const QString& Name() const { return FName; }

private:
    QString FName;
    const QHash<QString, TIniValue>* FKeys = nullptr;
};

bool IsPrintableAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

bool IsTableCode(const QString& s)
{
    if (s.size() != 5)
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

void ReadTable(const TIniSections& sections, TInstallationSettings& s)
{
    const TSectionReader table(sections, QStringLiteral("start_code_table"));
    const int count = TInstallationSettings::kStartCodeCount;
    QVector<std::optional<TStartCodeEntry>> entries(count);
    QHash<QString, QString> codeUsedBy;    // code -> key
    QHash<qint32, QString> numberUsedBy;   // number -> key

    // Walk in line order so that a duplicate is reported at its second occurrence.
    QMap<int, QString> byLine;
    for (auto it = table.Keys().constBegin(); it != table.Keys().constEnd(); ++it)
        byLine.insert(it->Line, it.key());

    for (const QString& key : byLine) {
        const TIniValue& v = table.Keys()[key];
        const QString where = AtLine(v.Line);
        bool keyOk = key.size() == 3;
        for (QChar c : key)
            keyOk = keyOk && c.unicode() >= u'0' && c.unicode() <= u'9';
        const int index = keyOk ? key.toInt() : -1;
        if (index < 0 || index >= count)
            Fail(where + QStringLiteral("\"%1\" is not a start code table key; the keys are 000 to 258").arg(key));

        const QString value = Zolt::Trim(v.Value);
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon < 0)
            Fail(where + QStringLiteral("entry %1 \"%2\" is not of the form CODE:NUMBER").arg(key, value));
        const QString code = value.left(colon);
        const QString numberText = value.mid(colon + 1);
        if (!IsTableCode(code))
            Fail(where + QStringLiteral("entry %1: the code \"%2\" is not five characters A-Z and 0-9").arg(key, code));
        bool digitsOnly = !numberText.isEmpty() && numberText.size() <= 5;
        for (QChar c : numberText)
            digitsOnly = digitsOnly && c.unicode() >= u'0' && c.unicode() <= u'9';
        const qint32 number = digitsOnly ? numberText.toInt() : 0;
        if (number < 1 || number > 99999)
            Fail(where + QStringLiteral("entry %1: the number \"%2\" is not a whole number from 1 to 99999").arg(key, numberText));
        if (codeUsedBy.contains(code))
            Fail(where + QStringLiteral("entry %1: the code %2 is used twice (also by entry %3)").arg(key, code, codeUsedBy[code]));
        if (numberUsedBy.contains(number))
            Fail(where + QStringLiteral("entry %1: the number %2 is used twice (also by entry %3)").arg(key).arg(number).arg(numberUsedBy[number]));
        codeUsedBy.insert(code, key);
        numberUsedBy.insert(number, key);
        entries[index] = TStartCodeEntry{code, number};
    }

    QStringList missing;
    for (int i = 0; i < count; ++i)
        if (!entries[i])
            missing << QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    if (!missing.isEmpty()) {
        const QString list = missing.size() <= 10 ? missing.join(QStringLiteral(", "))
                                                  : missing.first(10).join(QStringLiteral(", ")) + QStringLiteral(", ...");
        Fail(QStringLiteral("the start code table has %1 entries but needs all %2 (000 to 258); missing: %3")
                 .arg(count - missing.size()).arg(count).arg(list));
    }
    s.StartCodeTable.clear();
    s.StartCodeTable.reserve(count);
    for (const auto& e : entries)
        s.StartCodeTable.append(*e);
}

QString ReadStartCode(const TSectionReader& cipher, const QString& key, const TInstallationSettings& s)
{
    const TIniValue& v = cipher.Raw(key);
    const QString value = Zolt::Trim(v.Value);
    const QString where = AtLine(v.Line);
    if (value.size() != 10 || !value.startsWith(QLatin1String("KERNO")))
        Fail(where + QStringLiteral("%1 \"%2\" is not KERNO followed by a five-character table code").arg(key, value));
    const QString code = value.mid(5);
    for (const TStartCodeEntry& e : s.StartCodeTable)
        if (e.Code == code)
            return value;
    Fail(where + QStringLiteral("%1 \"%2\": the code %3 is not in the start code table").arg(key, value, code));
}

// The separator and the tail are key material taken exactly as written; the usual INI
// readers strip blanks at the ends of a value, so a value that begins or ends with one (or
// is nothing but blanks) would give another reader of the same file other keys. Such a
// value is written in double quotes, which INI readers commonly take off.
struct TKeyMaterial {
    QString Value;
    bool Quoted = false;
};

TKeyMaterial ReadKeyMaterial(const TIniValue& v, const QString& key)
{
    const QString trimmed = Zolt::Trim(v.Value);
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"')))
        return {trimmed.mid(1, trimmed.size() - 2), true};
    if (trimmed == v.Value)
        return {v.Value, false};
    if (trimmed.isEmpty())
        Fail(AtLine(v.Line) + QStringLiteral("the %1 is blank; other INI readers would read it as empty; "
                                             "write a blank %1 in double quotes").arg(key));
    Fail(AtLine(v.Line) + QStringLiteral("the %1 \"%2\" begins or ends with a blank, which other INI readers drop; "
                                         "write it without blanks at its ends, or in double quotes").arg(key, v.Value));
}

QString CharacterCount(const TKeyMaterial& m)
{
    return QStringLiteral("found %1 characters%2")
        .arg(m.Value.size())
        .arg(m.Quoted ? QStringLiteral(" between the quotes") : QString());
}

void ReadCipher(const TIniSections& sections, TInstallationSettings& s)
{
    const TSectionReader cipher(sections, QStringLiteral("cipher"));
    static const QSet<QString> known = {QStringLiteral("separator"), QStringLiteral("tail"),
                                        QStringLiteral("config_start_code"), QStringLiteral("exchange_start_code")};
    for (auto it = cipher.Keys().constBegin(); it != cipher.Keys().constEnd(); ++it)
        if (!known.contains(it.key()))
            Fail(AtLine(it->Line) + QStringLiteral("the key \"%1\" is not known in [cipher]").arg(it.key()));

    const TIniValue& sepLine = cipher.Raw(QStringLiteral("separator"));
    const TKeyMaterial sep = ReadKeyMaterial(sepLine, QStringLiteral("separator"));
    if (sep.Value.size() != 1 || !IsPrintableAscii(sep.Value))
        Fail(AtLine(sepLine.Line) + QStringLiteral("separator must be exactly one printable ASCII character, ")
             + CharacterCount(sep));
    const TIniValue& tailLine = cipher.Raw(QStringLiteral("tail"));
    const TKeyMaterial tail = ReadKeyMaterial(tailLine, QStringLiteral("tail"));
    if (tail.Value.size() != 4 || !IsPrintableAscii(tail.Value))
        Fail(AtLine(tailLine.Line) + QStringLiteral("tail must be exactly four printable ASCII characters, ")
             + CharacterCount(tail));
    s.Separator = sep.Value.at(0);
    s.Tail = tail.Value;
    s.ConfigStartCode = ReadStartCode(cipher, QStringLiteral("config_start_code"), s);
    s.ExchangeStartCode = ReadStartCode(cipher, QStringLiteral("exchange_start_code"), s);
}

void ReadOthers(const TIniSections& sections, TInstallationSettings& s)
{
    const TSectionReader servers(sections, QStringLiteral("servers"));
    s.EventServerBaseUrl = servers.Trimmed(QStringLiteral("event_server_base_url"), false);
    s.PaymentProviderBaseUrl = servers.Trimmed(QStringLiteral("payment_provider_base_url"), false);

    const TSectionReader product(sections, QStringLiteral("product"));
    s.ProductWebPage = product.Trimmed(QStringLiteral("web_page"), false);
    s.HelpSiteBaseUrl = product.Trimmed(QStringLiteral("help_site_base_url"), false);
    s.RightsNotice = product.Trimmed(QStringLiteral("rights_notice"), true);

    // The publishable keys alone: a card token needs nothing more, and the program makes
    // no charge. Secret keys a file may still name are not read.
    const TSectionReader payment(sections, QStringLiteral("payment"));
    s.TestPublishableKey = payment.Trimmed(QStringLiteral("test_publishable_key"), true);
    s.LivePublishableKey = payment.Trimmed(QStringLiteral("live_publishable_key"), true);
}

QString Describe(const QString& path, const QString& what)
{
    return QStringLiteral("The installation settings file \"%1\" cannot be used: %2.").arg(path, what);
}

std::mutex gMutex;
std::optional<TInstallationSettings> gInstance;

bool LoadInstanceLocked(QString& error)
{
    if (gInstance)
        return true;
    const QString path = TInstallationSettings::LocateFile();
    TInstallationSettings loaded;
    if (!TInstallationSettings::LoadFromFile(path, loaded, error)) {
        if (qEnvironmentVariableIsEmpty(kEnvironmentVariable) && !QFileInfo::exists(path))
            error += QStringLiteral(" No installation.ini was found beside the program either; set %1 to name the file.")
                         .arg(QLatin1String(kEnvironmentVariable));
        return false;
    }
    gInstance = std::move(loaded);
    return true;
}

} // namespace

bool TInstallationSettings::LoadFromFile(const QString& path, TInstallationSettings& settings, QString& error)
{
    error.clear();
    if (path.isEmpty()) {
        error = QStringLiteral("No installation settings file was named.");
        return false;
    }
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        error = Describe(path, QStringLiteral("it does not exist"));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        error = Describe(path, QStringLiteral("it is not a file"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = Describe(path, QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = Describe(path, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
        return false;
    }
    try {
        const TIniSections sections = ParseIni(bytes);
        TInstallationSettings s;
        s.FileName = path;
        ReadTable(sections, s);
        ReadCipher(sections, s);
        ReadOthers(sections, s);
        settings = std::move(s);
        return true;
    } catch (const TSettingsProblem& p) {
        error = Describe(path, p.What);
        return false;
    }
}

QString TInstallationSettings::LocateFile()
{
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("installation.ini"));
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QString::fromLatin1(kSystemFile);
}

const TInstallationSettings& TInstallationSettings::Instance()
{
    std::lock_guard<std::mutex> lock(gMutex);
    QString error;
    if (!LoadInstanceLocked(error))
        throw EZoltError(error);
    return *gInstance;
}

bool TInstallationSettings::EnsureLoaded(QString& error)
{
    std::lock_guard<std::mutex> lock(gMutex);
    error.clear();
    return LoadInstanceLocked(error);
}

void TInstallationSettings::SetInstanceForTests(const TInstallationSettings& settings)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInstance = settings;
}
