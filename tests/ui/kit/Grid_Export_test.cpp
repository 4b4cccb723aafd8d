// The list exports: byte-exact CSV, HTML and XML forms, XML that a strict parser reads
// back, XLS read back cell for cell by a real spreadsheet reader, and the export command
// with its save dialog and overwrite question driven through the form seams.
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_Export.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two rows: an accented name with a letter outside ISO-8859-1, a quote, an ampersand
// with angle brackets, and an empty cell; headers that are not XML names as they stand.
TGridSnapshot Fixture()
{
    // "ë" fits in one ISO-8859-1 byte and "Ł" does not, so the XML writer has to take both its
    // paths within one cell. The missing password is a null QString, which the writers must treat
    // as an empty cell.
    TGridSnapshot s;
    s.Headers = {QStringLiteral("Student ID"), QStringLiteral("Password (optional)"),
                 QStringLiteral("Accommodation (in minutes)")};
    s.Rows = {{QString::fromUtf8("Zoë Łukasz"), QStringLiteral("say \"hi\""), QStringLiteral("15")},
              {QStringLiteral("A&B <x>"), QString(), QStringLiteral("0")}};
    return s;
}

// Exit stays at -1 unless the process started and ended normally, so a caller needs only the test
// Exit == 0 to know that Out is usable.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// The script goes to the interpreter with -c, so the entries of args arrive in it as sys.argv[1]
// onwards. Scripts print JSON to stdout, and stderr is kept apart so that callers can show it or
// judge it.
TRun RunPython(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TOVRA_PYTHON_BIN), QStringList{QStringLiteral("-c"), script} + args);
    TRun r;
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(120000);
    // The exit code of a crashed process means nothing, so a crash is reported as -1 and cannot
    // pass for success.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

bool HaveXlrd()
{
    // The static makes the probe run once per test process. Its answer, good or bad, is kept for
    // later calls.
    static const bool have = RunPython(QStringLiteral("import xlrd"), {}).Exit == 0;
    return have;
}

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened gives the same empty result as an empty file. Comparing with
    // non-empty expected bytes therefore also catches a file that was not written.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& data)
{
    // WriteOnly truncates, so nothing of an older file remains. The QFile closes when the function
    // returns, which flushes the bytes before a caller hands the path to Python.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

TEST(GridExport, FormatFollowsTheExtensionInLowerCase)
{
    // Only the last extension of the file name itself counts: "list.xml.csv" is CSV, and the dot
    // in the folder of "/tmp/a.xml/list" is ignored. The match is on the whole extension, so "htm"
    // and "xlsx" fall back to CSV like any unknown or absent one.
    const struct { const char* name; TExportFormat format; } cases[] = {
        {"list.csv", efCSV},          {"list.XML", efXML},       {"list.Html", efHTML},
        {"list.xls", efXLS},          {"LIST.XLS", efXLS},       {"list.txt", efCSV},
        {"list", efCSV},              {"list.htm", efCSV},       {"list.xlsx", efCSV},
        {"/tmp/a.xml/list", efCSV},   {"/tmp/a.b/list.xml", efXML}, {"list.xml.csv", efCSV},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGridExport::FormatForFileName(QString::fromUtf8(c.name)), c.format) << c.name;
}

TEST(GridExport, CsvQuotesEveryValueAndDoublesQuotes)
{
    // The form is a UTF-8 byte order mark, then lines that each end in CRLF, the last one
    // included. The null cell still becomes a quoted empty value, which keeps the later columns in
    // place.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "\"Student ID\",\"Password (optional)\",\"Accommodation (in minutes)\"\r\n"
        "\"Zo\xC3\xAB \xC5\x81ukasz\",\"say \"\"hi\"\"\",\"15\"\r\n"
        "\"A&B <x>\",\"\",\"0\"\r\n";
    EXPECT_EQ(TGridExport::CSV(Fixture()), expected);
}

TEST(GridExport, CsvReadsBackToTheSameCells)
{
    TGridSnapshot s = Fixture();
    // These cells hold what could break the quoting. The cell of two quotes is the hardest: each
    // is doubled and the pair of enclosing quotes is added, so six quotes in a row must read back
    // as two.
    s.Rows.append({QStringLiteral("\"\""), QStringLiteral("a,b"), QStringLiteral("line1\nline2")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l.csv"));
    ASSERT_TRUE(WriteBytes(path, TGridExport::CSV(s)));
    // newline='' leaves the line feed inside a cell to the csv module, and utf-8-sig drops the
    // byte order mark, which would otherwise stick to the first header and make it differ.
    const TRun r = RunPython(QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    print(json.dumps(list(csv.reader(f))))\n"), {path});
    ASSERT_EQ(r.Exit, 0) << r.Err.constData();
    const QJsonArray rows = QJsonDocument::fromJson(r.Out).array();
    // This must be an ASSERT, because the loop below indexes rows by the snapshot's own row count.
    // The extra row is the header.
    ASSERT_EQ(rows.size(), s.Rows.size() + 1);
    EXPECT_EQ(rows[0].toVariant().toStringList(), s.Headers);
    for (int i = 0; i < s.Rows.size(); ++i)
        EXPECT_EQ(rows[i + 1].toVariant().toStringList(), s.Rows[i]) << i;
}

// A cell a spreadsheet would run as a formula is written to CSV as text, behind an
// apostrophe; plain numbers, other cells and the other formats keep it as it is.
TEST(GridExport, CsvCellsThatWouldRunAsFormulasGetAnApostrophe)
{
    // A leading "=", "@", tab or carriage return gets the apostrophe. A leading sign gets it
    // unless the rest is digits with at most one point, so "-5." and "-.5" stay while "-1e5",
    // "-1,5" and a lone "-" do not. A cell that already begins with an apostrophe is left alone,
    // so no second one is added.
    const struct { const char* in; const char* out; } cases[] = {
        {"=cmd|' /C calc'!A0.pdf", "'=cmd|' /C calc'!A0.pdf"},
        {"=1+1", "'=1+1"},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "'\r=1"},
        {"-", "'-"},
        {"+", "'+"},
        {"-1e5", "'-1e5"},
        {"-1,5", "'-1,5"},
        {"--5", "'--5"},
        {"-5.", "-5."},          // plain numbers: signed late minutes, accommodations
        {"-15", "-15"},
        {"+7", "+7"},
        {"-0.5", "-0.5"},
        {"-.5", "-.5"},
        {"a=1", "a=1"},          // only the first character counts
        {" =1", " =1"},
        {"'=1", "'=1"},
        {"", ""},
        {"1001", "1001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGridExport::CsvCellText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // The table above tests the cell rule alone. This snapshot checks that CSV applies it together
    // with the quoting: the apostrophe goes inside the enclosing quotes, and the quotes within the
    // formula are still doubled.
    TGridSnapshot s;
    s.Headers = {QStringLiteral("Student ID"), QStringLiteral("Minutes Late"), QStringLiteral("Filename")};
    s.Rows = {{QStringLiteral("1001"), QStringLiteral("-5"), QStringLiteral("=HYPERLINK(\"http://x\",\"y\").pdf")},
              {QStringLiteral("@me"), QStringLiteral("12"), QStringLiteral("answer.pdf")}};
    EXPECT_EQ(TGridExport::CSV(s),
              QByteArray("\xEF\xBB\xBF"
                         "\"Student ID\",\"Minutes Late\",\"Filename\"\r\n"
                         "\"1001\",\"-5\",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\").pdf\"\r\n"
                         "\"'@me\",\"12\",\"answer.pdf\"\r\n"));
    // HTML and XML hold the cells as they are.
    EXPECT_TRUE(TGridExport::HTML(s).contains("<td>=HYPERLINK(&quot;http://x&quot;,&quot;y&quot;).pdf</td>"));
    EXPECT_TRUE(TGridExport::HTML(s).contains("<td>@me</td>"));
    EXPECT_TRUE(TGridExport::XML(s, QStringLiteral("uploaded_X")).contains("<StudentID>@me</StudentID>"));
}

TEST(GridExport, HtmlIsATableWithTheHeaderRow)
{
    // The meta tag closes itself so that the page is also well-formed XML, which the parser in
    // HtmlIsWellFormed depends on. An empty cell keeps its td element, since in a table the
    // position alone tells the column.
    const QByteArray expected =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n</head>\n<body>\n"
        "<table border=\"1\">\n"
        "<tr><th>Student ID</th><th>Password (optional)</th><th>Accommodation (in minutes)</th></tr>\n"
        "<tr><td>Zo\xC3\xAB \xC5\x81ukasz</td><td>say &quot;hi&quot;</td><td>15</td></tr>\n"
        "<tr><td>A&amp;B &lt;x&gt;</td><td></td><td>0</td></tr>\n"
        "</table>\n</body>\n</html>\n";
    EXPECT_EQ(TGridExport::HTML(Fixture()), expected);
}

TEST(GridExport, XmlGoldenForm)
{
    // The bytes must match the declared encoding: "ë" is the single byte EB, while "Ł" (U+0141,
    // decimal 321) is written as a numeric reference. The second row has no Passwordoptional
    // element, because empty cells are left out and the element name tells the column.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<students_ABC123>\n"
        "  <file>\n"
        "    <StudentID>Zo\xEB &#321;ukasz</StudentID>\n"
        "    <Passwordoptional>say &quot;hi&quot;</Passwordoptional>\n"
        "    <Accommodationinminutes>15</Accommodationinminutes>\n"
        "  </file>\n"
        "  <file>\n"
        "    <StudentID>A&amp;B &lt;x&gt;</StudentID>\n"
        "    <Accommodationinminutes>0</Accommodationinminutes>\n"
        "  </file>\n"
        "</students_ABC123>\n";
    EXPECT_EQ(TGridExport::XML(Fixture(), QStringLiteral("students_ABC123")), expected);
}

TEST(GridExport, XmlElementNamesKeepOnlyNameCharacters)
{
    // Spaces and punctuation other than "_", "-" and "." are dropped. An underscore is put in
    // front when the result would start with a digit or a hyphen, or would be empty. "Łódź" keeps
    // only "ód": a numeric reference is allowed in XML text but not in a name, so letters outside
    // ISO-8859-1 cannot be written there.
    const struct { const char* header; const char* name; } cases[] = {
        {"Student ID", "StudentID"},
        {"Accommodation (in minutes)", "Accommodationinminutes"},
        {"Password (optional)", "Passwordoptional"},
        {"Question OPEN Date", "QuestionOPENDate"},
        {"Minutes Late", "MinutesLate"},
        {"students_", "students_"},
        {"uploaded_K7Q-22.a", "uploaded_K7Q-22.a"},
        {"1st try", "_1sttry"},
        {"-x", "_-x"},
        {"", "_"},
        {"a:b/c&d", "abcd"},
        {"Łódź", "ód"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGridExport::XmlElementName(QString::fromUtf8(c.header)), QString::fromUtf8(c.name))
            << c.header;
}

// Whatever the cells hold, a strict parser reads the file and gets the cells back.
TEST(GridExport, XmlIsWellFormedAndReadsBack)
{
    TGridSnapshot s = Fixture();
    s.Headers.append(QStringLiteral("Odd: <name> & \"more\""));
    // The new header makes four columns, and the comparison below reads s.Rows[i][c] for every
    // header, so the older rows must be padded or the index would run past their end.
    for (QStringList& r : s.Rows)
        r.append(QString());
    // Each cell tests a different XML rule. The emoji is a surrogate pair in QString and needs one
    // reference for the whole code point, "]]>" may not stand bare in text, and a literal carriage
    // return would be read back as a line feed, so it has to be written as a reference.
    s.Rows.append({QString::fromUtf8("emoji \xF0\x9F\x98\x80 and ]]>"), QStringLiteral("tab\there"),
                   QStringLiteral("cr\rlf\n"), QString(QChar(0x01)) + QStringLiteral("ctl")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l.xml"));
    ASSERT_TRUE(WriteBytes(path, TGridExport::XML(s, QStringLiteral("uploaded_ABC"))));
    // Each row comes back as a list of [tag, text] pairs under the root's tag. ElementTree gives
    // None for an element without text, which is turned into an empty string to keep the JSON
    // uniform.
    const TRun r = RunPython(QStringLiteral(
        "import json, sys, xml.etree.ElementTree as E\n"
        "root = E.parse(sys.argv[1]).getroot()\n"
        "print(json.dumps([root.tag, [[[c.tag, c.text or ''] for c in f] for f in root]]))\n"), {path});
    ASSERT_EQ(r.Exit, 0) << r.Err.constData();
    const QJsonArray doc = QJsonDocument::fromJson(r.Out).array();
    EXPECT_EQ(doc[0].toString(), QStringLiteral("uploaded_ABC"));
    const QJsonArray rows = doc[1].toArray();
    ASSERT_EQ(rows.size(), s.Rows.size());
    for (int i = 0; i < s.Rows.size(); ++i) {
        // Names and texts alternate in one flat list and empty cells are skipped, as the writer
        // skips them. A lost, extra or misplaced element then shows up as a plain list difference.
        QStringList expected;
        for (int c = 0; c < s.Headers.size(); ++c) {
            if (s.Rows[i][c].isEmpty())
                continue;
            QString text = s.Rows[i][c];
            text.replace(QChar(0x01), QChar(0xFFFD));      // cannot be held by XML at all
            expected << TGridExport::XmlElementName(s.Headers[c]) << text;
        }
        QStringList got;
        for (const QJsonValue& cell : rows[i].toArray())
            got << cell.toArray()[0].toString() << cell.toArray()[1].toString();
        EXPECT_EQ(got, expected) << i;
    }
}

TEST(GridExport, HtmlIsWellFormed)
{
    TGridSnapshot s = Fixture();
    // The control character cannot stand in XML and must come back as U+FFFD. The "</td>" cell
    // would end its own element early if it were not escaped.
    s.Rows.append({QString(QChar(0x02)), QStringLiteral("</td>"), QString::fromUtf8("\xF0\x9F\x98\x80")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l.html"));
    ASSERT_TRUE(WriteBytes(path, TGridExport::HTML(s)));
    // An XML parser reads the page, so an unclosed tag or a bare ampersand makes the script fail
    // instead of being repaired as a browser would do.
    const TRun r = RunPython(QStringLiteral(
        "import json, sys, xml.etree.ElementTree as E\n"
        "t = E.parse(sys.argv[1]).getroot().find('body/table')\n"
        "print(json.dumps([[c.text or '' for c in tr] for tr in t]))\n"), {path});
    ASSERT_EQ(r.Exit, 0) << r.Err.constData();
    const QJsonArray rows = QJsonDocument::fromJson(r.Out).array();
    ASSERT_EQ(rows.size(), s.Rows.size() + 1);
    EXPECT_EQ(rows[0].toVariant().toStringList(), s.Headers);
    // Row 0 is the header and rows 1 and 2 come from the fixture, so the row added here is row 3.
    EXPECT_EQ(rows[3].toVariant().toStringList(),
              (QStringList{QString(QChar(0xFFFD)), QStringLiteral("</td>"), QString::fromUtf8("\xF0\x9F\x98\x80")}));
}

// ---- XLS -----------------------------------------------------------------------------

namespace {

// Reads the file with xlrd; warnings go to stderr and count as failures.
struct TXlsRead {
    bool Ok = false;
    QString Error;
    QString SheetName;
    QList<QStringList> Cells;
};

// A result is Ok only if the script succeeded quietly, the workbook has exactly one sheet and the
// sheet holds no typed values. On failure Error carries what the script wrote to stderr.
TXlsRead ReadXls(const QString& path)
{
    // logfile sends xlrd's own messages to stderr, away from the JSON on stdout. The set of cell
    // types covers the whole sheet, so "15" stored as a number instead of text is noticed even if
    // its value looks right.
    const TRun r = RunPython(QStringLiteral(
        "import json, sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1], logfile=sys.stderr)\n"
        "s = b.sheet_by_index(0)\n"
        "types = set(s.cell_type(r, c) for r in range(s.nrows) for c in range(s.ncols))\n"
        "print(json.dumps({'n': b.nsheets, 'name': s.name, 'types': sorted(types),\n"
        "                  'rows': [[s.cell_value(r, c) for c in range(s.ncols)] for r in range(s.nrows)]}))\n"),
        {path});
    TXlsRead out;
    // xlrd may open a slightly malformed file and only warn about it, so exit code 0 is not
    // enough: any text on stderr also fails the read.
    if (r.Exit != 0 || !r.Err.trimmed().isEmpty()) {
        out.Error = QString::fromUtf8(r.Err);
        return out;
    }
    const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
    out.Ok = o.value(QStringLiteral("n")).toInt() == 1;
    out.SheetName = o.value(QStringLiteral("name")).toString();
    for (const QJsonValue& t : o.value(QStringLiteral("types")).toArray())
        if (t.toInt() != 0 && t.toInt() != 1)     // only empty and text cells
            out.Ok = false;
    for (const QJsonValue& row : o.value(QStringLiteral("rows")).toArray())
        out.Cells.append(row.toVariant().toStringList());
    return out;
}

// What the reader should see: the header row, then the rows, padded to a rectangle;
// trailing empty rows and columns are not part of a sheet.
QList<QStringList> ExpectedCells(const TGridSnapshot& s)
{
    QList<QStringList> rows{s.Headers};
    rows += s.Rows;
    // Rows are visited in ascending order, so the last non-empty cell seen sets the height
    // directly, while the width needs a maximum over all rows. A grid with two headers and no rows
    // gives one row of two cells.
    qsizetype width = 0, height = 0;
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty()) {
                width = std::max<qsizetype>(width, c + 1);
                height = r + 1;
            }
    rows = rows.mid(0, height);
    for (QStringList& r : rows) {
        r = r.mid(0, width);
        while (r.size() < width)
            r.append(QString());
    }
    return rows;
}

// The case holds a function instead of a grid, so the large snapshots are built only when their
// turn comes. With minSize left at 0, the size check just asks for a non-empty file.
struct TXlsCase {
    const char* name;
    TGridSnapshot (*make)();
    qsizetype minSize = 0;
};

// Beyond this size the compound file needs allocation-table sectors listed outside its header.
constexpr qsizetype HeaderFatLimit = qsizetype(109) * 128 * 512;

TGridSnapshot LongStrings()
{
    // Strings far beyond one record, one-byte and two-byte ones mixed, repeated, so the
    // string table runs over many CONTINUE records with strings split inside them.
    TGridSnapshot s;
    s.Headers = {QStringLiteral("A"), QStringLiteral("B"), QString::fromUtf8("Ü")};
    // Lengths grow from row to row, narrow from 5000 to 5407 characters and wide from 4111 to
    // 4694, so record breaks fall at varying places in the strings. Rows 0, 3, 6 and 9 repeat
    // their narrow string, so one text is used by two cells.
    for (int i = 0; i < 12; ++i) {
        const QString narrow = QString(5000 + 37 * i, QChar(u'a' + i));
        const QString wide = QString(4111 + 53 * i, QChar(0x0141 + i));
        s.Rows.append({narrow, wide, i % 3 == 0 ? narrow : QString::fromUtf8("é") + QString::number(i)});
    }
    // This is the longest cell the writer accepts. XlsRefusesWhatTheFormatCannotHold checks that
    // one character more is refused.
    s.Rows.append({QString(32767, QChar(u'z')), QString(), QString()});
    return s;
}

TGridSnapshot ManyRows()
{
    // Large enough for more than 109 allocation-table sectors (the extension sectors of
    // the compound file) and for a string-table index with large buckets.
    TGridSnapshot s;
    s.Headers = {QStringLiteral("Student ID"), QStringLiteral("Filename")};
    // The index makes every string different, so sharing equal strings cannot shrink the file. The
    // file names come to 7,128,890 characters and the IDs to 210,000, so even at one byte per
    // character the text alone exceeds HeaderFatLimit, which is 7,143,424 bytes.
    for (int i = 0; i < 30000; ++i)
        s.Rows.append({QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')),
                       QStringLiteral("answer_file_%1_").arg(i) + QString(220, QChar(u'x'))});
    return s;
}

// Cells a spreadsheet would run from a CSV: an XLS holds them as text cells, unchanged.
TGridSnapshot FormulaCells()
{
    TGridSnapshot s;
    s.Headers = {QStringLiteral("Student ID"), QStringLiteral("Filename")};
    s.Rows = {{QStringLiteral("@me"), QStringLiteral("=cmd|' /C calc'!A0.pdf")},
              {QStringLiteral("-5"), QStringLiteral("+1+1")}};
    return s;
}

TGridSnapshot EmptyGrid()
{
    // Besides being the header-only case, this is the base for the limit tests, which append rows
    // of two cells to match the two headers.
    TGridSnapshot s;
    s.Headers = {QStringLiteral("Student ID"), QStringLiteral("Status")};
    return s;
}

} // namespace

TEST(GridExport, XlsReadsBackCellForCell)
{
    // Without xlrd nothing can be judged here, so the test is skipped, not failed. The other
    // read-back tests need only Python's standard library.
    if (!HaveXlrd())
        GTEST_SKIP() << "python3-xlrd is not installed";
    const TXlsCase cases[] = {
        {"fixture", &Fixture},
        {"long strings", &LongStrings},
        {"many rows", &ManyRows, HeaderFatLimit},
        {"header only", &EmptyGrid},
        {"formula-looking cells", &FormulaCells},
    };
    QTemporaryDir dir;
    for (const TXlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TGridSnapshot s = c.make();
        const QByteArray bytes = TGridExport::XLS(s);
        // XLS returns no bytes when it refuses a grid, so this tells a refusal apart from a
        // damaged file.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_GT(bytes.size(), c.minSize);
        EXPECT_TRUE(bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
        // A 512-byte header is followed by whole 512-byte sectors, so the end of the data must be
        // padded to a full sector.
        EXPECT_EQ((bytes.size() - 512) % 512, 0);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".xls"));
        ASSERT_TRUE(WriteBytes(path, bytes));
        const TXlsRead read = ReadXls(path);
        ASSERT_TRUE(read.Ok) << read.Error.toStdString();
        EXPECT_EQ(read.SheetName, QStringLiteral("Sheet1"));
        const QList<QStringList> expected = ExpectedCells(s);
        ASSERT_EQ(read.Cells.size(), expected.size());
        // The ASSERT stops at the first wrong row. With EXPECT, one shifted row in the 30,001-row
        // case could print thousands of failures.
        for (int r = 0; r < expected.size(); ++r)
            ASSERT_EQ(read.Cells[r], expected[r]) << "row " << r;
    }
}

TEST(GridExport, XlsRefusesWhatTheFormatCannotHold)
{
    TGridSnapshot rows = EmptyGrid();
    // 65,535 data rows and the header fill the 65,536 rows of a sheet exactly, so this grid must
    // pass and the next appended row must not. A limit that forgot the header would be off by one
    // here.
    for (int i = 0; i < 65535; ++i)
        rows.Rows.append({QStringLiteral("x"), QString()});
    EXPECT_TRUE(TGridExport::XlsProblem(rows).isEmpty());
    rows.Rows.append({QStringLiteral("one too many"), QString()});
    EXPECT_FALSE(TGridExport::XlsProblem(rows).isEmpty());
    EXPECT_TRUE(TGridExport::XLS(rows).isEmpty());

    // The row count is fine in this grid, so the complaint can only come from the cell, which is
    // one character over the 32,767 allowed.
    TGridSnapshot cell = EmptyGrid();
    cell.Rows.append({QString(32768, QChar(u'a')), QString()});
    EXPECT_FALSE(TGridExport::XlsProblem(cell).isEmpty());
}

// ---- the export command ----------------------------------------------------------------

TEST(GridExport, RunAsksForTheFileAndWritesTheChosenFormat)
{
    QTemporaryDir dir;
    Seams::TTestFileDialogs files;
    Seams::TTestMessageBoxes boxes;
    const TGridSnapshot s = Fixture();
    // The expected bytes are made before the runs by separate calls, so each writer must give the
    // same output for the same grid. A time stamp or random value inside the XLS would break this
    // test. "b.txt" shows that an unknown extension gets CSV content under the name the user
    // chose.
    const struct { const char* name; QByteArray expected; } cases[] = {
        {"a.CSV", TGridExport::CSV(s)},
        {"b.txt", TGridExport::CSV(s)},
        {"c.Xml", TGridExport::XML(s, QStringLiteral("students_X1"))},
        {"d.html", TGridExport::HTML(s)},
        {"e.xls", TGridExport::XLS(s)},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        files.QueueFileName(path);
        TGridExportRequest req;
        req.FileName = QStringLiteral("Tovra X1 Students 20240102-0304");
        req.XmlListElement = QStringLiteral("students_X1");
        // Run returns the path it wrote. An empty string stands for every other outcome:
        // cancelled, overwrite declined or failed.
        EXPECT_EQ(TGridExport::Run(nullptr, s, req), path);
        EXPECT_EQ(ReadAll(path), c.expected) << c.name;
    }
    ASSERT_EQ(files.Requests().size(), 5);
    const Seams::TFileRequest& r = files.Requests().first();
    EXPECT_EQ(r.Kind, Seams::fcSaveFile);
    EXPECT_EQ(r.Title, QStringLiteral("Export..."));
    EXPECT_EQ(r.FileName, QStringLiteral("Tovra X1 Students 20240102-0304"));
    EXPECT_EQ(r.Filter, QStringLiteral("Comma Separated Values (*.csv);;Excel Spreadsheet (*.xls);;"
                                       "Extensible Markup (*.xml);;Web Page (*.html)"));
    EXPECT_EQ(r.DefaultSuffix, QStringLiteral("csv"));
    EXPECT_TRUE(r.PathMustExist);
    // The folder was empty at the start, so even the XLS run had nothing to ask about, and success
    // is not announced.
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// The proposed names are built from event codes the server sends: whatever they hold,
// the save dialog is offered one file name, never a path into another folder.
TEST(GridExport, RunProposesOneSafeFileName)
{
    Seams::TTestFileDialogs files;
    Seams::TTestMessageBoxes boxes;
    // A slash becomes an underscore while dots inside a longer name stay, so "../A/B" turns into
    // ".._A_B". A name that is only ".." still means the parent folder and becomes "_". An empty
    // name stays empty, so the dialog proposes nothing.
    const struct { const char* given; const char* proposed; } cases[] = {
        {"Tovra ABC123 Files 20240102-0304", "Tovra ABC123 Files 20240102-0304"},
        {"Tovra ../A/B Files", "Tovra .._A_B Files"},
        {"..", "_"},
        {"", ""},
    };
    for (const auto& c : cases) {
        files.QueueCancel();
        TGridExportRequest req;
        req.FileName = QString::fromUtf8(c.given);
        EXPECT_TRUE(TGridExport::Run(nullptr, Fixture(), req).isEmpty());
        ASSERT_FALSE(files.Requests().isEmpty());
        // Requests pile up over the loop, so the last one belongs to the current case.
        EXPECT_EQ(files.Requests().last().FileName, QString::fromUtf8(c.proposed)) << c.given;
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST(GridExport, RunAsksBeforeAnXlsFileReplacesAnother)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xls"));
    ASSERT_TRUE(WriteBytes(path, "old"));
    Seams::TTestFileDialogs files;
    Seams::TTestMessageBoxes boxes;

    files.QueueFileName(path);
    // Declining must leave the old bytes in place, so the question has to come before the file is
    // opened for writing, which would already empty it.
    boxes.QueueAnswer(Seams::btnNo);
    EXPECT_TRUE(TGridExport::Run(nullptr, Fixture(), {}).isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    ASSERT_EQ(boxes.Shown().size(), 1);
    const Seams::TMessageBox& box = boxes.Shown().first();
    EXPECT_EQ(box.Kind, Seams::bkConfirmation);
    EXPECT_EQ(box.Text, QStringLiteral("File ") + path + QStringLiteral(" already exists\rOk to overwrite ?"));
    EXPECT_EQ(box.Buttons, (QList<Seams::TButton>{Seams::btnYes, Seams::btnNo}));
    // No is the default button, so confirming the box without thinking keeps the existing file.
    EXPECT_EQ(box.Default, Seams::btnNo);

    files.QueueFileName(path);
    boxes.QueueAnswer(Seams::btnYes);
    EXPECT_EQ(TGridExport::Run(nullptr, Fixture(), {}), path);
    EXPECT_EQ(ReadAll(path), TGridExport::XLS(Fixture()));

    // Other formats replace without a question.
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    ASSERT_TRUE(WriteBytes(csv, "old"));
    files.QueueFileName(csv);
    // No answer is queued for this run. A question would appear as a third box in the count below,
    // where the two expected ones come from the XLS runs.
    EXPECT_EQ(TGridExport::Run(nullptr, Fixture(), {}), csv);
    EXPECT_EQ(ReadAll(csv), TGridExport::CSV(Fixture()));
    EXPECT_EQ(boxes.Shown().size(), 2);
    EXPECT_EQ(boxes.Unanswered(), 0);
}

TEST(GridExport, RunCancelledOrFailedWritesNothingAndSaysWhy)
{
    QTemporaryDir dir;
    Seams::TTestFileDialogs files;
    Seams::TTestMessageBoxes boxes;

    files.QueueCancel();
    EXPECT_TRUE(TGridExport::Run(nullptr, Fixture(), {}).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(boxes.Shown().isEmpty());

    // The folder "missing" does not exist, so the file cannot be opened. This takes the path where
    // the dialog succeeds and the write fails.
    files.QueueFileName(dir.filePath(QStringLiteral("missing/list.csv")));
    EXPECT_TRUE(TGridExport::Run(nullptr, Fixture(), {}).isEmpty());
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown().first().Kind, Seams::bkError);
    EXPECT_TRUE(boxes.LastText().startsWith(QStringLiteral("Unable to export list.\r\n"))) << boxes.LastText().toStdString();
    // The fixed heading alone is not enough: a reason must follow it.
    EXPECT_GT(boxes.LastText().size(), QStringLiteral("Unable to export list.\r\n").size());

    // 40,000 characters exceed the cell limit, so XLS has no bytes to give. Run must find this out
    // before it creates the file, or an empty big.xls would be left behind, and it must show the
    // same reason as XlsProblem.
    TGridSnapshot big = EmptyGrid();
    big.Rows.append({QString(40000, QChar(u'a')), QString()});
    const QString xls = dir.filePath(QStringLiteral("big.xls"));
    files.QueueFileName(xls);
    EXPECT_TRUE(TGridExport::Run(nullptr, big, {}).isEmpty());
    EXPECT_FALSE(QFile::exists(xls));
    EXPECT_EQ(boxes.LastText(), QStringLiteral("Unable to export list.\r\n") + TGridExport::XlsProblem(big));
}
