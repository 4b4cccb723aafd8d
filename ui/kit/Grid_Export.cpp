/*
 * Turns a grid snapshot into the bytes of a CSV, HTML, XML or Excel file and writes them where the
 * user chooses. Run drives the whole path: it asks for a file name, derives the format from the
 * name's ending, has Build make the bytes in memory and hands them to WriteFile. For Excel,
 * BiffWorkbook lays out the workbook stream and CompoundFile wraps that stream in its container.
 * The record writers narrow row, column and length values without checking them, so XlsProblem has
 * to accept a snapshot before it reaches them. Nothing is shared between exports: each builder
 * works from its arguments alone.
 */
#include "ui/kit/Grid_Export.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "ui/kit/Form_Seams.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTimeZone>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace {

// ---- characters ------------------------------------------------------------------------

// Code points of a text; a lone surrogate stays as itself (and is not a valid character).
std::vector<char32_t> CodePoints(const QString& s)
{
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls to the else branch. A valid pair gives one entry and the extra step skips its low
        // half: D83D DE00 becomes the single value 1F600.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, s.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

// Characters an XML 1.0 document may hold at all (even as a reference).
bool IsXmlChar(char32_t c)
{
    // The gap from D800 to DFFF rejects the lone surrogates that CodePoints lets through; FFFE and
    // FFFF are rejected as well.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Name characters that ISO-8859-1 can hold (a name cannot use character references).
bool IsLatin1NameStart(char32_t c)
{
    // The two holes in the upper range, D7 and F7, are the multiplication and division signs,
    // which are not letters.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}

bool IsLatin1NameChar(char32_t c)
{
    // Digits, hyphen, dot and the middle dot (B7) may stand inside a name but not begin it, so
    // XmlElementName tests the first character separately.
    return IsLatin1NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

// Text for element content or attribute values in an ISO-8859-1 document.
void AppendLatin1Escaped(QByteArray& out, const QString& text)
{
    for (char32_t c : CodePoints(text)) {
        if (!IsXmlChar(c))
            c = 0xFFFD;  // cannot appear in XML at all
        // Each continue belongs to the for loop, not the switch: an escaped character must not
        // reach the raw output below as well.
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\r': out += "&#13;"; continue;  // a raw CR would be read back as LF
        default: break;
        }
        // Up to FF the code point is also its ISO-8859-1 byte. Above that only a decimal reference
        // can carry it: the euro sign, U+20AC, is written as &#8364; and a replaced character as
        // &#65533;.
        if (c <= 0xFF)
            out += char(c);
        else
            out += "&#" + QByteArray::number(quint32(c)) + ';';
    }
}

// Text for an UTF-8 HTML page.
void AppendHtmlEscaped(QByteArray& out, const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (char32_t c : CodePoints(text)) {
        if (!IsXmlChar(c))
            c = 0xFFFD;
        switch (c) {
        case '&': clean += QStringLiteral("&amp;"); break;
        case '<': clean += QStringLiteral("&lt;"); break;
        case '>': clean += QStringLiteral("&gt;"); break;
        case '"': clean += QStringLiteral("&quot;"); break;
        // Code points above FFFF are turned back into a surrogate pair here, so the conversion to
        // UTF-8 below sees well-formed text.
        default: clean += QString::fromUcs4(&c, 1);
        }
    }
    out += clean.toUtf8();
}

// ---- BIFF8 -----------------------------------------------------------------------------

constexpr int MaxRecordData = 8224;     // the data of one record; longer goes to CONTINUE
// The header takes one of these rows, which leaves 65535 for data. The highest row index, 65535,
// just fits the 16-bit row field of a cell.
constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;
constexpr int MaxCellChars = 32767;
constexpr quint16 CellXF = 15;          // the default cell format

// Builds little-endian binary data by chained calls, whatever the byte order of the machine. U16
// puts the low byte first, so 0x0600 becomes 00 06, and U32 puts the low half first in the same
// way.
class TBytes {
public:
    TBytes& U8(quint8 v) { FData.append(char(v)); return *this; }
    TBytes& U16(quint16 v) { U8(v & 0xFF); return U8(v >> 8); }
    TBytes& U32(quint32 v) { U16(v & 0xFFFF); return U16(v >> 16); }
    TBytes& Raw(const QByteArray& b) { FData.append(b); return *this; }
    const QByteArray& Data() const { return FData; }
    int Size() const { return int(FData.size()); }

private:
    QByteArray FData;
};

// Appends one record: type and data length, two bytes each, then the data. The caller must keep
// the data within MaxRecordData; longer content has to be split beforehand, as TSstWriter does.
void Record(QByteArray& out, quint16 type, const QByteArray& data)
{
    Q_ASSERT(data.size() <= MaxRecordData);
    TBytes head;
    head.U16(type).U16(quint16(data.size()));
    out += head.Data();
    out += data;
}

// The kind tells which part of the workbook begins: BiffWorkbook passes 0x0005 for the globals and
// 0x0010 for the sheet.
QByteArray Bof(quint16 kind)
{
    // BIFF8, build and year of the writing application, no history flags, lowest BIFF8.
    return TBytes().U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(0x00000006).Data();
}

// True for an empty string too, which is then marked as compressed.
bool FitsLatin1(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// The characters of a string: one byte each when all fit, else UTF-16LE.
QByteArray StringChars(const QString& s, bool compressed)
{
    QByteArray b;
    b.reserve(s.size() * (compressed ? 1 : 2));
    // Works on UTF-16 units, not code points, so a surrogate pair counts as two characters. That
    // agrees with the lengths written in front of strings, which come from QString::size().
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        if (!compressed)
            b.append(char(c.unicode() >> 8));
    }
    return b;
}

// A string with an 8-bit length (sheet and font names).
QByteArray ShortString(const QString& s)
{
    // The length byte counts characters, not bytes, and limits the string to 255 of them. "Arial"
    // gives 05, then flag 00, then five bytes.
    const bool compressed = FitsLatin1(s);
    return TBytes().U8(quint8(s.size())).U8(compressed ? 0 : 1).Raw(StringChars(s, compressed)).Data();
}

QByteArray Font()
{
    // 10 pt, regular, automatic colour, Arial.
    return TBytes().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0)
        .Raw(ShortString(QStringLiteral("Arial"))).Data();
}

// The upper twelve bits of the third field hold the parent: 0xFFF5 carries 0xFFF, and 0x0001
// carries 0.
QByteArray Xf(bool style, quint8 usedAttributes)
{
    // Font 0, general format; a style XF has no parent (0xFFF), a cell XF has style 0.
    return TBytes().U16(0).U16(0).U16(style ? 0xFFF5 : 0x0001).U8(0x20).U8(0).U8(0)
        .U8(usedAttributes).U32(0).U32(0).U16(0x20C0).Data();
}

// The shared string table: SST with CONTINUE records, and EXTSST for its index.
struct TSstWriter {
    QByteArray Out;             // the finished records
    QByteArray Cur;             // data of the record being filled
    // Picks the record type in Flush: the first record is the SST itself, each later one a
    // CONTINUE.
    bool First = true;
    // One entry for every perBucket-th string, telling where it starts; BiffWorkbook writes them
    // out as the EXTSST record.
    std::vector<std::pair<quint32, quint16>> Buckets;    // stream offset, offset in record

    void Flush()
    {
        Record(Out, First ? 0x00FC : 0x003C, Cur);
        First = false;
        Cur.clear();
    }

    // Cells refer to strings by position, so the order of the list is the numbering. streamOffset
    // must be the place in the workbook stream where Out will be appended, otherwise the bucket
    // offsets point elsewhere. totalRefs counts the cells using strings, repeats included.
    void Write(const QStringList& strings, quint32 totalRefs, quint32 streamOffset, int perBucket)
    {
        Cur = TBytes().U32(totalRefs).U32(quint32(strings.size())).Data();
        for (int i = 0; i < strings.size(); ++i) {
            const QString& s = strings[i];
            const bool compressed = FitsLatin1(s);
            const int charSize = compressed ? 1 : 2;
            // The length and flags never split from the first character.
            if (Cur.size() + 3 + (s.isEmpty() ? 0 : charSize) > MaxRecordData)
                Flush();
            // Taken after the possible flush above, so the position lies in the record that really
            // receives the string. The 4 is the head of the current record, not yet in Out. For
            // the first string Cur holds the 8 bytes of counts, so both offsets come to 12 past
            // the record's start.
            if (i % perBucket == 0)
                Buckets.emplace_back(streamOffset + quint32(Out.size()) + 4 + quint32(Cur.size()),
                                     quint16(4 + Cur.size()));
            Cur += TBytes().U16(quint16(s.size())).U8(compressed ? 0 : 1).Data();
            const QByteArray chars = StringChars(s, compressed);
            qsizetype done = 0;
            while (done < chars.size()) {
                // Rounded down to whole characters so that a two-byte character is never split
                // between records: 5 free bytes give room for 4.
                const qsizetype room = (MaxRecordData - Cur.size()) / charSize * charSize;
                // After the flush the new record holds only its flag byte, and the loop measures
                // the room again: 8223 bytes for one-byte characters, 8222 for two-byte ones.
                if (room <= 0) {
                    // The rest goes on in a CONTINUE record that starts with the flags again.
                    Flush();
                    Cur.append(char(compressed ? 0 : 1));
                    continue;
                }
                const qsizetype n = std::min(room, chars.size() - done);
                Cur += chars.mid(done, n);
                done += n;
            }
        }
        // Writes the last, partly filled record. With no strings at all this is still an SST,
        // holding just the two counts.
        Flush();
    }
};

// Expects a snapshot that XlsProblem has accepted; the 16-bit casts of rows, columns and string
// lengths below rely on its limits.
QByteArray BiffWorkbook(const TGridSnapshot& grid)
{
    // Cells in row order: the header row, then the rows; empty cells are left out.
    QList<QStringList> rows;
    rows.append(grid.Headers);
    rows += grid.Rows;

    // unique holds each distinct text once, in order of first appearance, and index maps a text to
    // its place there. Cells A, B, A store 0, 1, 0, giving two strings and three references.
    QStringList unique;
    QHash<QString, quint32> index;
    struct TCell { quint16 Row, Col; quint32 Sst; };
    std::vector<TCell> cells;
    int lastCol = -1;
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            if (text.isEmpty())
                continue;
            auto it = index.find(text);
            if (it == index.end()) {
                it = index.insert(text, quint32(unique.size()));
                unique.append(text);
            }
            cells.push_back({quint16(r), quint16(c), *it});
            lastCol = std::max(lastCol, c);
        }
    }

    // Globals up to the sheet list; the sheet's offset is patched in below.
    QByteArray globals;
    Record(globals, 0x0809, Bof(0x0005));
    Record(globals, 0x0042, TBytes().U16(1200).Data());                 // CODEPAGE: UTF-16
    Record(globals, 0x003D, TBytes().U16(0x01E0).U16(0x005A).U16(0x3FCF).U16(0x2A4E)
                                .U16(0x0038).U16(0).U16(0).U16(1).U16(0x0258).Data());   // WINDOW1
    Record(globals, 0x0022, TBytes().U16(0).Data());                    // DATEMODE: 1900
    for (int i = 0; i < 4; ++i)
        Record(globals, 0x0031, Font());
    Record(globals, 0x00E0, Xf(true, 0x00));
    for (int i = 1; i < 15; ++i)
        Record(globals, 0x00E0, Xf(true, 0xF4));
    Record(globals, 0x00E0, Xf(false, 0x00));                           // XF 15: cells
    Record(globals, 0x0293, TBytes().U16(0x8000).U8(0).U8(0xFF).Data()); // STYLE: Normal
    // Skips the four-byte record head, so this is the position of the zero offset that begins the
    // sheet record's data.
    const qsizetype sheetOffsetAt = globals.size() + 4;
    Record(globals, 0x0085, TBytes().U32(0).U16(0).Raw(ShortString(QStringLiteral("Sheet1"))).Data());

    // Keeps the index to at most 128 buckets, so EXTSST needs 2 + 128 * 8 = 1026 bytes at most and
    // fits one record. 1000 strings stay at 8 per bucket; 10000 need 79, which makes 127 buckets.
    const int perBucket = std::max(8, int((unique.size() + 127) / 128));
    TSstWriter sst;
    // The current size of globals is exactly where the SST will start, so no record may be added
    // between this call and the append below.
    sst.Write(unique, quint32(cells.size()), quint32(globals.size()), perBucket);
    globals += sst.Out;
    TBytes ext;
    ext.U16(quint16(perBucket));
    for (const auto& [offset, inRecord] : sst.Buckets)
        ext.U32(offset).U16(inRecord).U16(0);
    Record(globals, 0x00FF, ext.Data());                                // EXTSST
    Record(globals, 0x000A, QByteArray());                              // EOF

    // The sheet follows directly after the globals, so their final size is the sheet's offset.
    // This has to come after the last globals record.
    qToLittleEndian<quint32>(quint32(globals.size()), globals.data() + sheetOffsetAt);

    QByteArray sheet;
    Record(sheet, 0x0809, Bof(0x0010));
    // Cells were collected in row order, so the last one has the highest used row. The bound is
    // one past it, as lastCol + 1 is for columns; without cells both are 0.
    const quint32 rowMac = cells.empty() ? 0 : quint32(cells.back().Row) + 1;
    Record(sheet, 0x0200, TBytes().U32(0).U32(rowMac).U16(0).U16(quint16(lastCol + 1)).U16(0).Data());
    Record(sheet, 0x023E, TBytes().U16(0x06B6).U16(0).U16(0).U16(0x0040).U16(0).U16(0).U16(0)
                              .U16(0).U16(0).Data());                     // WINDOW2
    for (const TCell& c : cells)
        Record(sheet, 0x00FD, TBytes().U16(c.Row).U16(c.Col).U16(CellXF).U32(c.Sst).Data());
    Record(sheet, 0x000A, QByteArray());
    return globals + sheet;
}

// ---- OLE2 compound file ----------------------------------------------------------------

constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int SectorSize = 512;
constexpr int MiniStreamCutoff = 4096;
// This many FAT sectors are listed in the header itself; further ones need DIFAT sectors.
constexpr int HeaderDifat = 109;
constexpr int PerFatSector = SectorSize / 4;
// The last of the 128 values in a DIFAT sector links to the next such sector, leaving 127 for FAT
// sectors.
constexpr int PerDifatSector = PerFatSector - 1;

// Makes one 128-byte directory entry, so four fill a sector. The name field is 64 bytes including
// its terminating zero, which limits a name to 31 characters. An empty name with type 0 gives an
// unused entry.
QByteArray DirEntry(const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    TBytes e;
    QByteArray n;
    for (QChar c : name)
        n += TBytes().U16(c.unicode()).Data();
    n += TBytes().U16(0).Data();
    n.resize(64, '\0');
    // The name length is in bytes and includes the terminator: "Workbook" gives (8 + 1) * 2 = 18.
    e.Raw(n).U16(name.isEmpty() ? 0 : quint16((name.size() + 1) * 2)).U8(type).U8(type ? 1 : 0);
    e.U32(NoStream).U32(NoStream).U32(child);
    e.Raw(QByteArray(16, '\0')).U32(0).Raw(QByteArray(16, '\0'));
    e.U32(start).U32(size).U32(0);
    return e.Data();
}

// One stream in a compound file (version 3, 512-byte sectors). Short streams are padded
// to the mini-stream cut-off so that no mini stream is needed.
QByteArray CompoundFile(const QString& streamName, QByteArray stream)
{
    if (stream.size() < MiniStreamCutoff)
        stream.append(QByteArray(MiniStreamCutoff - stream.size(), '\0'));
    // Taken after the padding, so a short stream is recorded as 4096 bytes, but before the
    // rounding to whole sectors: 5000 bytes keep the size 5000 and occupy 10 sectors, 5120 bytes.
    const quint32 streamSize = quint32(stream.size());
    const int nStream = int((stream.size() + SectorSize - 1) / SectorSize);
    stream.resize(qsizetype(nStream) * SectorSize, '\0');
    const int nDir = 1;

    // The FAT also has to describe its own sectors and the DIFAT's, so the counts are repeated
    // until they stop growing. With 127 stream sectors the total is first 128, needing 1 FAT
    // sector; that makes 129, needing 2; at 130 it is still 2 and the loop ends.
    int nFat = 0, nDifat = 0;
    for (;;) {
        const int total = nStream + nDir + nFat + nDifat;
        const int needFat = (total + PerFatSector - 1) / PerFatSector;
        const int needDifat = needFat > HeaderDifat ? (needFat - HeaderDifat + PerDifatSector - 1) / PerDifatSector : 0;
        if (needFat == nFat && needDifat == nDifat)
            break;
        nFat = needFat;
        nDifat = needDifat;
    }
    // Sector numbers follow the order stream, directory, FAT, DIFAT. The parts must be appended to
    // the output in this same order, since the header and the FAT refer to them by number.
    const quint32 dirSector = quint32(nStream);
    const quint32 firstFat = dirSector + nDir;
    const quint32 firstDifat = firstFat + quint32(nFat);

    // Entries beyond the last used sector stay marked free.
    std::vector<quint32> fat(size_t(nFat) * PerFatSector, FreeSect);
    // Chains the stream's sectors one after the other from sector 0, each entry naming the next
    // and the last one ending the chain.
    for (int i = 0; i < nStream; ++i)
        fat[i] = (i + 1 < nStream) ? quint32(i + 1) : EndOfChain;
    fat[dirSector] = EndOfChain;
    for (int i = 0; i < nFat; ++i)
        fat[firstFat + i] = FatSect;
    for (int i = 0; i < nDifat; ++i)
        fat[firstDifat + i] = DifSect;

    // The header must come to exactly 512 bytes, as sector 0 starts right after it: 76 bytes of
    // fields and 109 values of 4 bytes.
    TBytes header;
    header.Raw(QByteArray::fromHex("D0CF11E0A1B11AE1")).Raw(QByteArray(16, '\0'));
    // The 9 is the sector size as a power of two, 2^9 = 512, and has to agree with SectorSize.
    header.U16(0x003E).U16(0x0003).U16(0xFFFE).U16(9).U16(6).Raw(QByteArray(6, '\0'));
    header.U32(0).U32(quint32(nFat)).U32(dirSector).U32(0).U32(MiniStreamCutoff);
    header.U32(EndOfChain).U32(0).U32(nDifat ? firstDifat : EndOfChain).U32(quint32(nDifat));
    for (int i = 0; i < HeaderDifat; ++i)
        header.U32(i < nFat ? firstFat + quint32(i) : FreeSect);

    QByteArray out = header.Data();
    out += stream;
    // Child 1 is the index of the next entry, the stream. The two unused entries after it fill the
    // directory sector.
    out += DirEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    out += DirEntry(streamName, 2, NoStream, 0, streamSize);
    out += DirEntry(QString(), 0, NoStream, 0, 0);
    out += DirEntry(QString(), 0, NoStream, 0, 0);
    TBytes fatBytes;
    for (quint32 v : fat)
        fatBytes.U32(v);
    out += fatBytes.Data();
    for (int d = 0; d < nDifat; ++d) {
        TBytes sector;
        for (int i = 0; i < PerDifatSector; ++i) {
            // Goes on where the header's list stops: the first DIFAT sector begins with FAT sector
            // 109, the second with 236.
            const int fatIndex = HeaderDifat + d * PerDifatSector + i;
            sector.U32(fatIndex < nFat ? firstFat + quint32(fatIndex) : FreeSect);
        }
        sector.U32(d + 1 < nDifat ? firstDifat + quint32(d + 1) : EndOfChain);
        out += sector.Data();
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------

QString TGridExport::DialogTitle()
{
    return QStringLiteral("Export...");
}

QString TGridExport::DialogFilter()
{
    // The list alternates a label and its pattern, separated by bars. The endings here are the
    // ones FormatForFileName knows.
    return Seams::FilterFromPipeList(QStringLiteral(
        "Comma Separated Values (*.csv)|*.csv|Excel Spreadsheet (*.xls)|*.xls|"
        "Extensible Markup (*.xml)|*.xml|Web Page (*.html)|*.html|"));
}

QString TGridExport::DefaultSuffix()
{
    return QStringLiteral("csv");
}

QString TGridExport::OverwriteQuestion()
{
    // The %s is filled in by Run with a plain text replacement, not by a printf-style call.
    return QStringLiteral("File %s already exists\rOk to overwrite ?");
}

TExportFormat TGridExport::FormatForFileName(const QString& fileName)
{
    // Only the last path component is searched, so a dot in a folder name is not taken for an
    // ending: "a.b/list" has none and becomes CSV.
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    if (ext == QLatin1String(".xml"))
        return efXML;
    if (ext == QLatin1String(".html"))
        return efHTML;
    if (ext == QLatin1String(".xls"))
        return efXLS;
    // CSV is the fallback for a missing ending and for any other one.
    return efCSV;
}

namespace {
// An optional sign, then digits with an optional fraction ("-5", "+1.5", "-.5", "3.").
bool IsPlainNumber(QStringView s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && !point)
            point = true;
        else
            return false;
    }
    // At least one digit is required, so an empty text, a lone sign and a lone point are not
    // numbers.
    return digits > 0;
}
} // namespace

QString TGridExport::CsvCellText(const QString& cell)
{
    if (cell.isEmpty())
        return cell;
    // Spreadsheet programs may read a cell with one of these first characters as a formula, even
    // when it is quoted in the CSV. A leading apostrophe makes it text: "=A1" becomes "'=A1".
    // Plain numbers such as "-5" keep their form so that they can still be read as numbers.
    const char16_t first = cell.at(0).unicode();
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@' && first != u'\t' && first != u'\r')
        return cell;
    if (IsPlainNumber(cell))
        return cell;
    return QLatin1Char('\'') + cell;
}

QByteArray TGridExport::CSV(const TGridSnapshot& grid)
{
    QString text;
    auto line = [&text](const QStringList& cells) {
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            // Every cell is quoted, so commas and line breaks inside it need no further care;
            // inner quotes are doubled, turning a"b into "a""b". The apostrophe is added first and
            // so lands inside the quotes.
            text += QLatin1Char('"') +
                    CsvCellText(cells[i]).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                    QLatin1Char('"');
        }
        text += QStringLiteral("\r\n");
    };
    line(grid.Headers);
    for (const QStringList& row : grid.Rows)
        line(row);
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray TGridExport::HTML(const TGridSnapshot& grid)
{
    QByteArray out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n</head>\n<body>\n"
                     "<table border=\"1\">\n";
    // Empty cells still get their element, which keeps later cells under the right header. The tag
    // is written unescaped, so it must be a plain element name.
    auto line = [&out](const QStringList& cells, const char* tag) {
        out += "<tr>";
        for (const QString& c : cells) {
            out += '<';
            out += tag;
            out += '>';
            AppendHtmlEscaped(out, c);
            out += "</";
            out += tag;
            out += '>';
        }
        out += "</tr>\n";
    };
    line(grid.Headers, "th");
    for (const QStringList& row : grid.Rows)
        line(row, "td");
    out += "</table>\n</body>\n</html>\n";
    return out;
}

QString TGridExport::XmlElementName(const QString& text)
{
    // Drops what a Latin-1 name cannot hold and puts an underscore before a bad start: "Last Name"
    // gives "LastName", "2nd" gives "_2nd" and an empty text gives "_". The result is never empty,
    // and toLatin1 loses nothing of it.
    QString name;
    for (char32_t c : CodePoints(text))
        if (IsLatin1NameChar(c))
            name += QChar(char16_t(c));
    if (name.isEmpty() || !IsLatin1NameStart(name.at(0).unicode()))
        name.prepend(QLatin1Char('_'));
    return name;
}

QByteArray TGridExport::XML(const TGridSnapshot& grid, const QString& listElement, const QString& rowElement)
{
    const QByteArray list = XmlElementName(listElement).toLatin1();
    const QByteArray row = XmlElementName(rowElement).toLatin1();
    // Runs parallel to the headers: the element name for column c is names[c].
    QList<QByteArray> names;
    for (const QString& h : grid.Headers)
        names.append(XmlElementName(h).toLatin1());

    QByteArray out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    out += '<' + list + ">\n";
    for (const QStringList& cells : grid.Rows) {
        out += "  <" + row + ">\n";
        // A cell beyond the last header has no element name and is left out, as are empty cells.
        for (int c = 0; c < cells.size() && c < names.size(); ++c) {
            if (cells[c].isEmpty())
                continue;
            out += "    <" + names[c] + '>';
            AppendLatin1Escaped(out, cells[c]);
            out += "</" + names[c] + ">\n";
        }
        out += "  </" + row + ">\n";
    }
    out += "</" + list + ">\n";
    return out;
}

// Returns the first limit the grid breaks as a message for the user, or an empty string when it
// fits.
QString TGridExport::XlsProblem(const TGridSnapshot& grid)
{
    // The added 1 is the header row: 65535 data rows pass, 65536 are refused.
    if (grid.Rows.size() + 1 > MaxRows)
        return QStringLiteral("An Excel spreadsheet holds at most %1 rows.").arg(MaxRows);
    qsizetype columns = grid.Headers.size();
    bool longCell = false;
    auto scan = [&](const QStringList& cells) {
        // Rows may be longer than the header, so the widest of them all counts.
        columns = std::max(columns, cells.size());
        for (const QString& c : cells)
            longCell = longCell || c.size() > MaxCellChars;
    };
    scan(grid.Headers);
    for (const QStringList& r : grid.Rows)
        scan(r);
    if (columns > MaxColumns)
        return QStringLiteral("An Excel spreadsheet holds at most %1 columns.").arg(MaxColumns);
    if (longCell)
        return QStringLiteral("An Excel cell holds at most %1 characters.").arg(MaxCellChars);
    return QString();
}

QByteArray TGridExport::XLS(const TGridSnapshot& grid)
{
    // An empty array means the grid was refused; a real workbook file is never empty.
    if (!XlsProblem(grid).isEmpty())
        return QByteArray();
    return CompoundFile(QStringLiteral("Workbook"), BiffWorkbook(grid));
}

QByteArray TGridExport::Build(TExportFormat format, const TGridSnapshot& grid, const QString& xmlListElement)
{
    switch (format) {
    case efXML: return XML(grid, xmlListElement);
    case efHTML: return HTML(grid);
    case efXLS: return XLS(grid);
    case efCSV: break;
    }
    // Also reached by a format value outside the enumeration.
    return CSV(grid);
}

bool TGridExport::WriteFile(const QString& fileName, const QByteArray& data, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so after a
    // failure an existing file keeps its old content.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        // The message is read before cancelWriting, while it still describes the step that failed.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QString TGridExport::NowStamp()
{
    // Year first and fixed width, so stamps sort as text in order of time; two within the same
    // minute are equal.
    return ZoltTime::ToQDateTime(ZoltTime::NowLocal(), QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd-HHmm"));
}

// Returns the path written, or an empty string when the user cancels, declines to overwrite, or an
// error has already been shown.
QString TGridExport::Run(QWidget* parent, const TGridSnapshot& grid, const TGridExportRequest& request)
{
    Seams::TFileRequest ask;
    ask.Kind = Seams::fcSaveFile;
    ask.Title = DialogTitle();
    ask.Directory = request.Directory;
    // The proposed name comes from an event code: it may only ever name a file, never a folder.
    ask.FileName = request.FileName.isEmpty() ? QString() : Zolt::SafeFileName(request.FileName);
    ask.Filter = DialogFilter();
    ask.DefaultSuffix = DefaultSuffix();
    ask.PathMustExist = true;
    ask.ConfirmOverwrite = false;
    const QString fileName = Seams::ChooseFile(parent, ask);
    if (fileName.isEmpty())
        return QString();

    // The ending of the chosen name decides the format, whichever filter was selected in the
    // dialog.
    const TExportFormat format = FormatForFileName(fileName);
    if (format == efXLS) {
        if (QFileInfo::exists(fileName) &&
            !Seams::Confirm(parent, OverwriteQuestion().replace(QStringLiteral("%s"), fileName), Seams::btnNo))
            return QString();
        // Checked before Build, because XLS answers a refused grid with an empty array, which
        // WriteFile would store as an empty file.
        const QString problem = XlsProblem(grid);
        if (!problem.isEmpty()) {
            Seams::ShowError(parent, QStringLiteral("Unable to export list.\r\n") + problem);
            return QString();
        }
    }
    QString error;
    if (!WriteFile(fileName, Build(format, grid, request.XmlListElement), &error)) {
        Seams::ShowError(parent, QStringLiteral("Unable to export list.\r\n") + error);
        return QString();
    }
    return fileName;
}
