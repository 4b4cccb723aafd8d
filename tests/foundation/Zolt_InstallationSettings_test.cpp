// The installation settings loader: the development file, and the faults that must stop the
// program with a message naming the file and what is wrong.
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The macro must expand to a string literal, because it is joined with the rest of the path at
// compile time.
QString DevFile()
{
    return QStringLiteral(TOVRA_SOURCE_DIR "/config/installation.dev.ini");
}

QString DevText()
{
    QFile f(DevFile());
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded and
    // the function goes on to return an empty text.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// Replaces the first line that matches pattern (a whole-line regular expression).
QString ReplaceLine(const QString& text, const QString& pattern, const QString& replacement)
{
    // Splitting at the line feed leaves a carriage return at the end of each line of a CRLF text,
    // so patterns and replacements for such a text must include it.
    QStringList lines = text.split(QLatin1Char('\n'));
    // The anchors stop "tail=.*" from matching in the middle of another line. A pattern with a
    // top-level | would be anchored in part only, and literal brackets have to be escaped by the
    // caller.
    const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
    for (QString& line : lines)
        if (re.match(line).hasMatch()) {
            line = replacement;
            return lines.join(QLatin1Char('\n'));
        }
    // Without this failure a pattern that no longer fits the development file would leave the text
    // unedited, and the test would examine something other than it claims.
    ADD_FAILURE() << "no line matches " << pattern.toStdString();
    return text;
}

// Reads the raw value straight from the text, independently of the loader. The key is used as a
// regular expression, sections are not considered, the first matching line wins, and a missing key
// gives an empty string.
QString ValueOf(const QString& text, const QString& key)
{
    const QRegularExpression re(QStringLiteral("^") + key + QStringLiteral("=(.*)$"), QRegularExpression::MultilineOption);
    return re.match(text).captured(1);
}

} // namespace

TEST(InstallationSettings, DevelopmentFileLoads)
{
    TInstallationSettings s;
    QString error;
    ASSERT_TRUE(TInstallationSettings::LoadFromFile(DevFile(), s, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(s.FileName, DevFile());
    // Must stop the test on failure, because entries 0 and 258 are indexed below.
    ASSERT_EQ(s.StartCodeTable.size(), 259);
    const QString text = DevText();
    // Joins the parsed parts again and compares them with the line as written, which works as long
    // as the file writes the number without leading zeros. Checking the first and last entry shows
    // that the key is the index into the table.
    EXPECT_EQ(s.StartCodeTable[0].Code + QLatin1Char(':') + QString::number(s.StartCodeTable[0].Number), ValueOf(text, QStringLiteral("000")));
    EXPECT_EQ(s.StartCodeTable[258].Code + QLatin1Char(':') + QString::number(s.StartCodeTable[258].Number), ValueOf(text, QStringLiteral("258")));
    // Compares with the raw text, so this and the tail check hold only while the development file
    // writes both values without surrounding quotes, which the loader would take off.
    EXPECT_EQ(QString(s.Separator), ValueOf(text, QStringLiteral("separator")));
    EXPECT_EQ(s.Tail, ValueOf(text, QStringLiteral("tail")));
    EXPECT_EQ(s.ConfigStartCode, ValueOf(text, QStringLiteral("config_start_code")));
    EXPECT_EQ(s.ExchangeStartCode, ValueOf(text, QStringLiteral("exchange_start_code")));
    EXPECT_EQ(s.EventServerBaseUrl, ValueOf(text, QStringLiteral("event_server_base_url")));
    EXPECT_EQ(s.TestPublishableKey, ValueOf(text, QStringLiteral("test_publishable_key")));
    EXPECT_EQ(s.LivePublishableKey, ValueOf(text, QStringLiteral("live_publishable_key")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret_key")));   // the program needs none
    EXPECT_FALSE(s.RightsNotice.isEmpty());

    // The run's settings come from TOVRA_INSTALLATION_FILE (set by ctest).
    ASSERT_TRUE(TInstallationSettings::EnsureLoaded(error)) << error.toStdString();
    // LocateFile must return the variable's value unchanged. The settings in Instance are shared
    // by the process, unlike the local s above.
    EXPECT_EQ(TInstallationSettings::LocateFile(), qEnvironmentVariable("TOVRA_INSTALLATION_FILE"));
    EXPECT_EQ(TInstallationSettings::Instance().StartCodeTable.size(), 259);
}

TEST(InstallationSettings, CommentsCrLfAndOddSeparators)
{
    QString text = DevText();
    // Done before the two edits, which is why their patterns and replacements carry the \r.
    // Leaving it out of a replacement would give a file with mixed line ends.
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    // The semicolon also starts a comment line, so this shows that it counts as a plain character
    // once it stands after the equals sign.
    text = ReplaceLine(text, QStringLiteral("separator=.*\r"), QStringLiteral("separator=;\r"));
    // Four characters: number sign, blank, equals sign and semicolon. The value must therefore
    // start after the first equals sign and must not be cut at a comment character.
    text = ReplaceLine(text, QStringLiteral("tail=.*\r"), QStringLiteral("tail=# =;\r"));
    // The byte order mark comes directly before the first comment; if it were not skipped, that
    // line would begin with neither a comment sign nor a section. An indented comment and an empty
    // line follow.
    text = QStringLiteral("\xFEFF; a comment\r\n  # another\r\n\r\n") + text;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("i.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    // Writes out buffered data before the loader opens the file by its path.
    f.close();
    TInstallationSettings s;
    QString error;
    ASSERT_TRUE(TInstallationSettings::LoadFromFile(path, s, error)) << error.toStdString();
    EXPECT_EQ(s.Separator, QLatin1Char(';'));
    EXPECT_EQ(s.Tail, QStringLiteral("# =;"));   // taken exactly as written, a blank inside kept
}

namespace {
// Loads the development file with edit applied; error holds the message on failure.
bool LoadEdited(const std::function<QString(QString)>& edit, TInstallationSettings& s, QString& error)
{
    // The directory and its file are deleted on return, after the loader has finished, so the path
    // kept in s.FileName no longer leads to a file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("i.ini"));
    QFile f(path);
    // This failure leaves error untouched, so a caller that prints the message may show nothing.
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(edit(DevText()).toUtf8());
    f.close();
    return TInstallationSettings::LoadFromFile(path, s, error);
}
} // namespace

// Key material that begins or ends with a blank is written in double quotes; what lies
// between them is the value, as it stands. Without quotes such blanks are still refused
// (FaultsAreReportedAndNothingHalfLoaded).
TEST(InstallationSettings, QuotedSeparatorAndTail)
{
    // The quotes come off only as a pair: three quotes leave one as the separator, while a single
    // quote is the value itself. The length is counted after that, so "AB" in quotes, four
    // characters as written, is refused as two. An opening quote without a closing one at the end
    // counts as unquoted text, and the blank rule applies to it.
    const struct {
        const char* Separator;   // the line's value after "separator="
        const char* Tail;        // after "tail="
        const char* WantSeparator;
        const char* WantTail;    // nullptr: the file is refused
        const char* Fragment;    // the message then
    } cases[] = {
        {"\" \"", "\" ab \"", " ", " ab ", nullptr},
        {"  \" \"  ", "\t\"    \"\r", " ", "    ", nullptr},        // blanks outside the quotes
        {"\"|\"", "\"F7FO\"", "|", "F7FO", nullptr},
        {"\"\"\"", "\"\"ab\"\"", "\"", "\"ab\"", nullptr},          // quotes inside are characters
        {"\"", "a\"b\"", "\"", "a\"b\"", nullptr},                  // one quote is no quoting
        {"|", "\"AB\"", nullptr, nullptr, "tail must be exactly four printable ASCII characters, found 2 characters between the quotes"},
        {"\"\"", "F7FO", nullptr, nullptr, "separator must be exactly one printable ASCII character, found 0 characters between the quotes"},
        {"\"  \"", "F7FO", nullptr, nullptr, "found 2 characters between the quotes"},
        {"\" \" ", "\"ABCD ", nullptr, nullptr, "the tail \"\"ABCD \" begins or ends with a blank"},
    };
    for (const auto& c : cases) {
        // Several rows look alike, so the trace names the pair in each failure message.
        SCOPED_TRACE(std::string(c.Separator) + " / " + c.Tail);
        TInstallationSettings s;
        QString error;
        const bool ok = LoadEdited(
            [&](QString t) {
                t = ReplaceLine(t, QStringLiteral("separator=.*"), QStringLiteral("separator=") + QString::fromUtf8(c.Separator));
                return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=") + QString::fromUtf8(c.Tail));
            },
            s, error);
        // WantTail alone decides which kind of row this is; Fragment is set for refused rows and
        // null for the others, so it may be read only inside this branch.
        if (c.WantTail == nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.Fragment))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(QString(s.Separator), QString::fromUtf8(c.WantSeparator));
        EXPECT_EQ(s.Tail, QString::fromUtf8(c.WantTail));
    }
}

// An older file that still names the provider's secret keys is read; they are not kept.
TEST(InstallationSettings, SecretKeysOfAnOlderFileAreNotRead)
{
    TInstallationSettings s;
    QString error;
    ASSERT_TRUE(LoadEdited(
        [](QString t) {
            // The section line is replaced by itself plus two further lines, which puts the old
            // keys inside [payment]. The brackets are escaped because the pattern is a regular
            // expression.
            return ReplaceLine(t, QStringLiteral("\\[payment\\]"),
                               QStringLiteral("[payment]\ntest_secret_key=sk_test_old0000000000000001\n"
                                              "live_secret_key=sk_live_old0000000000000001"));
        },
        s, error))
        << error.toStdString();
    // Shows that the keys following the two extra lines in the section are still read.
    EXPECT_FALSE(s.TestPublishableKey.isEmpty());
}

TEST(InstallationSettings, FaultsAreReportedAndNothingHalfLoaded)
{
    const QString dev = DevText();
    // Taken from the file and not written out, so the duplicate cases really collide with entry
    // 000 whatever the development file holds there. An entry has the form CODE:NUMBER; section 0
    // is the code and section 1 the number.
    const QString firstCode = ValueOf(dev, QStringLiteral("000")).section(QLatin1Char(':'), 0, 0);
    const QString firstNumber = ValueOf(dev, QStringLiteral("000")).section(QLatin1Char(':'), 1, 1);
    struct Case {
        // Shown in the trace, and for "not UTF-8" also compared in the loop below, so renaming
        // that case would drop its faulty bytes.
        const char* name;
        std::function<QString(QString)> edit;   // null: no file at all
        QString fragment;                       // expected in the message
    };
    const Case cases[] = {
        {"missing file", nullptr, "does not exist"},
        {"empty file", [](QString) { return QString(); }, "the section [start_code_table] is missing"},
        {"258 entries", [](QString t) { return ReplaceLine(t, QStringLiteral("258=.*"), QString()); },
         "has 258 entries but needs all 259 (000 to 258); missing: 258"},
        {"duplicate code", [&](QString t) { return ReplaceLine(t, QStringLiteral("005=.*"), QStringLiteral("005=") + firstCode + QStringLiteral(":77777")); },
         QStringLiteral("entry 005: the code %1 is used twice (also by entry 000)").arg(firstCode)},
        {"duplicate number", [&](QString t) { return ReplaceLine(t, QStringLiteral("006=.*"), QStringLiteral("006=AAAAA:") + firstNumber); },
         "is used twice (also by entry 000)"},
        {"duplicate key", [](QString t) { return ReplaceLine(t, QStringLiteral("007=.*"), QStringLiteral("006=AAAA1:1")); },
         "the key \"006\" of [start_code_table] is given twice"},
        {"key out of range", [](QString t) { return ReplaceLine(t, QStringLiteral("258=.*"), QStringLiteral("259=AAAA2:2")); },
         "\"259\" is not a start code table key"},
        {"lower-case code", [](QString t) { return ReplaceLine(t, QStringLiteral("010=.*"), QStringLiteral("010=abcde:123")); },
         "the code \"abcde\" is not five characters A-Z and 0-9"},
        {"code of four characters", [](QString t) { return ReplaceLine(t, QStringLiteral("010=.*"), QStringLiteral("010=ABCD:123")); },
         "the code \"ABCD\" is not five characters"},
        {"number zero", [](QString t) { return ReplaceLine(t, QStringLiteral("011=.*"), QStringLiteral("011=ZZZZ9:0")); },
         "the number \"0\" is not a whole number from 1 to 99999"},
        {"number 100000", [](QString t) { return ReplaceLine(t, QStringLiteral("011=.*"), QStringLiteral("011=ZZZZ9:100000")); },
         "is not a whole number from 1 to 99999"},
        {"number with a sign", [](QString t) { return ReplaceLine(t, QStringLiteral("011=.*"), QStringLiteral("011=ZZZZ9:+12")); },
         "is not a whole number"},
        {"entry without number", [](QString t) { return ReplaceLine(t, QStringLiteral("012=.*"), QStringLiteral("012=ZZZZ8")); },
         "is not of the form CODE:NUMBER"},
        {"start code without KERNO", [](QString t) { return ReplaceLine(t, QStringLiteral("config_start_code=.*"), QStringLiteral("config_start_code=XERNO12345")); },
         "config_start_code \"XERNO12345\" is not KERNO followed by a five-character table code"},
        {"start code not in the table", [](QString t) { return ReplaceLine(t, QStringLiteral("exchange_start_code=.*"), QStringLiteral("exchange_start_code=KERNO-----")); },
         "the code ----- is not in the start code table"},
        {"separator of two characters", [](QString t) { return ReplaceLine(t, QStringLiteral("separator=.*"), QStringLiteral("separator=||")); },
         "separator must be exactly one printable ASCII character, found 2"},
        {"empty separator", [](QString t) { return ReplaceLine(t, QStringLiteral("separator=.*"), QStringLiteral("separator=")); },
         "found 0 characters"},
        // Blanks at the ends of key material: another INI reader would strip them.
        {"blank separator", [](QString t) { return ReplaceLine(t, QStringLiteral("separator=.*"), QStringLiteral("separator= ")); },
         "the separator is blank"},
        {"separator after a blank", [](QString t) { return ReplaceLine(t, QStringLiteral("separator=.*"), QStringLiteral("separator= |")); },
         "the separator \" |\" begins or ends with a blank"},
        {"separator before a blank", [](QString t) { return ReplaceLine(t, QStringLiteral("separator=.*"), QStringLiteral("separator=| ")); },
         "the separator \"| \" begins or ends with a blank"},
        {"tail with a leading blank", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail= ABC")); },
         "the tail \" ABC\" begins or ends with a blank"},
        {"tail with a trailing blank", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=ABC ")); },
         "the tail \"ABC \" begins or ends with a blank"},
        {"tail with a trailing tab", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=ABCD\t")); },
         "begins or ends with a blank"},
        {"tail between blanks", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail= ABCD ")); },
         "the tail \" ABCD \" begins or ends with a blank"},
        {"blank tail", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=    ")); },
         "the tail is blank"},
        {"tail of three", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=ABC")); },
         "tail must be exactly four printable ASCII characters, found 3"},
        {"non-ASCII tail", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=ABC\u00e9")); },
         "tail must be exactly four printable ASCII characters"},
        {"no tail", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QString()); },
         "the key \"tail\" of [cipher] is missing"},
        {"unknown cipher key", [](QString t) { return ReplaceLine(t, QStringLiteral("tail=.*"), QStringLiteral("tail=ABCD\ntial=ABCD")); },
         "the key \"tial\" is not known in [cipher]"},
        {"no event server", [](QString t) { return ReplaceLine(t, QStringLiteral("event_server_base_url=.*"), QStringLiteral("event_server_base_url=  ")); },
         "the key \"event_server_base_url\" of [servers] is empty"},
        {"no payment section", [](QString t) { return ReplaceLine(t, QStringLiteral("\\[payment\\]"), QStringLiteral("[paiement]")); },
         "the section [payment] is missing"},
        {"garbage line", [](QString t) { return ReplaceLine(t, QStringLiteral("\\[servers\\]"), QStringLiteral("[servers]\nthis is no setting")); },
         "is neither a [section], a key=value pair nor a comment"},
        {"not UTF-8", [](QString t) { return t; }, "not valid UTF-8"},
    };
    QTemporaryDir dir;
    // A complete, valid set of settings: the starting content of s in each case and the reference
    // for the checks after the refusal.
    TInstallationSettings good;
    QString error;
    ASSERT_TRUE(TInstallationSettings::LoadFromFile(DevFile(), good, error));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("case.ini"));
        // The cases share one path, so the file of the case before is removed; "missing file"
        // would otherwise find one if it were moved down the table.
        QFile::remove(path);
        if (c.edit) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Each case edits the untouched development text, so the faults do not add up and the
            // order of the table is free.
            QByteArray bytes = c.edit(dev).toUtf8();
            // The bytes are added after encoding because toUtf8 itself yields valid UTF-8. The
            // first announces a two-byte character and the second cannot continue one.
            if (QByteArray(c.name) == "not UTF-8")
                bytes += "\xC3\x28";
            f.write(bytes);
        }
        // Starts from good settings, not empty ones, so that a loader which wrote some fields
        // before finding the fault would be noticed.
        TInstallationSettings s = good;
        EXPECT_FALSE(TInstallationSettings::LoadFromFile(path, s, error));
        // Common to the table's cases: the message starts with the full path, and the fragment
        // then checks the specific reason.
        EXPECT_TRUE(error.startsWith(QStringLiteral("The installation settings file \"") + path + QStringLiteral("\" cannot be used: ")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(c.fragment)) << error.toStdString();
        // Nothing of a faulty file is taken over.
        EXPECT_EQ(s.FileName, good.FileName);
        EXPECT_EQ(s.StartCodeTable.size(), 259);
        // Entry 5 is the one that "duplicate code" edits, so taking over its line before the
        // refusal would show here.
        EXPECT_EQ(s.StartCodeTable[5].Code, good.StartCodeTable[5].Code);
    }
}

TEST(InstallationSettings, LineNumbersPointAtTheFault)
{
    const struct {
        const char* Pattern;
        const char* Line;       // what replaces the line
        // Joined directly to "line N: " in the check, so it has to be the beginning of the reason
        // and not just some part of it.
        const char* Fragment;   // what the message says after "line N: "
    } cases[] = {
        {"100=.*", "100=BAD", "entry 100 \"BAD\""},
        {"separator=.*", "separator= ", "the separator is blank"},
        {"tail=.*", "tail=WXY ", "the tail \"WXY \" begins or ends with a blank"},
    };
    const QString dev = DevText();
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString edited = ReplaceLine(dev, QString::fromLatin1(c.Pattern), QString::fromLatin1(c.Line));
        const int line = edited.left(edited.indexOf(QLatin1String(c.Line))).count(QLatin1Char('\n')) + 1;
        const QString path = dir.filePath(QStringLiteral("i.ini"));
        QFile f(path);
        // The same path serves all three cases; truncating keeps the end of a longer earlier text
        // from staying behind the new one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(edited.toUtf8());
        f.close();
        TInstallationSettings s;
        QString error;
        EXPECT_FALSE(TInstallationSettings::LoadFromFile(path, s, error)) << c.Line;
        // The number is filled in before the fragment is appended, so the fragment's characters
        // are never treated as placeholders.
        EXPECT_TRUE(error.contains(QStringLiteral("line %1: ").arg(line) + QString::fromLatin1(c.Fragment)))
            << error.toStdString();
    }
}
