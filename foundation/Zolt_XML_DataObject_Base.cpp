#include "foundation/Zolt_XML_DataObject_Base.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SaveFileStream.h"
#include "foundation/Zolt_XML_WellFormed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------
// UTF-16 to UTF-8
// ---------------------------------------------------------------------------------------

namespace {

// Code units below U+0020 that XML 1.0 can hold.
bool IsXmlControl(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r';
}

// Appends the UTF-8 form of s at out (room for 3 bytes per code unit). With xmlSafe the
// characters XML 1.0 cannot hold are left out, lone surrogates among them; without it the
// text is taken as it is and a lone surrogate makes the result nothing.
std::optional<size_t> EncodeUtf8(QStringView s, char* out, bool xmlSafe)
{
    char* o = out;
    const char16_t* p = s.utf16();
    const char16_t* e = p + s.size();
    while (p < e) {
#ifdef __SSE2__
        // Eight printable ASCII characters at once: the bulk of what records hold.
        if (e - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)),
                                                    _mm_cmplt_epi16(v, _mm_set1_epi16(0x80)));
            if (_mm_movemask_epi8(printable) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
                o += 8;
                p += 8;
                continue;
            }
        }
#endif
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c >= 0x20 || !xmlSafe || IsXmlControl(c))
                *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p < e && *p >= 0xDC00 && *p <= 0xDFFF) {
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                *o++ = char(0xF0 | (u >> 18));
                *o++ = char(0x80 | ((u >> 12) & 0x3F));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            } else if (!xmlSafe) {
                return std::nullopt;
            }
        } else {
            if (xmlSafe && c >= 0xFFFE)
                continue;
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    return size_t(o - out);
}

// The XML-safe UTF-8 of a value, on the stack when it is short.
class TUtf8 {
public:
    explicit TUtf8(QStringView s)
    {
        const size_t room = size_t(s.size()) * 3;
        char* out = FShort;
        if (room > sizeof FShort) {
            FLong.resize(room);
            out = FLong.data();
        }
        FSize = *EncodeUtf8(s, out, true);
        FData = out;
    }
    TUtf8(const TUtf8&) = delete;
    TUtf8& operator=(const TUtf8&) = delete;
    std::string_view View() const { return {FData, FSize}; }

private:
    char FShort[256];
    std::string FLong;
    const char* FData = nullptr;
    size_t FSize = 0;
};

// Leading and trailing blanks and control characters (bytes up to 0x20: in UTF-8 exactly
// the characters up to U+0020) removed.
std::string_view TrimBytes(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

} // namespace

TXmlName::TXmlName(const QString& name) : FText(FShort), FSize(0)
{
    const qsizetype n = name.size();
    if (n < qsizetype(sizeof FShort)) {
        // constData, not utf16: that one copies a static text to give it a terminator.
        const char16_t* p = reinterpret_cast<const char16_t*>(name.constData());
        qsizetype i = 0;
#ifdef __SSE2__
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x1F)),
                                                    _mm_cmplt_epi16(v, _mm_set1_epi16(0x80)));
            if (_mm_movemask_epi8(printable) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(FShort + i), _mm_packus_epi16(v, v));
        }
#endif
        for (; i < n && p[i] >= 0x20 && p[i] < 0x80; ++i)
            FShort[i] = char(p[i]);
        if (i == n) {
            FShort[n] = '\0';
            FSize = size_t(n);
            return;
        }
    }
    FLong = ZoltXml::ToUtf8(name);
    FText = FLong.c_str();
    FSize = FLong.size();
}

// ---------------------------------------------------------------------------------------
// The writer
// ---------------------------------------------------------------------------------------

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";
const char* const kBomUtf8 = "\xEF\xBB\xBF";

// Indentation stops growing at this depth, so that the pretty form of a deeply nested
// document stays linear in its size.
constexpr int kMaxIndentDepth = 64;

struct WriterOptions {
    TXMLIndentType indent = itNone;
    const char* lineBreak = "\n";
};

const char* LineBreakText(TXMLLineBreak lb)
{
    switch (lb) {
    case lbCR:
        return "\r";
    case lbCRLF:
        return "\r\n";
    case lbLF:
    case lbDoNotProcess:
        break;
    }
    return "\n";
}

// The bytes of the document as they are written, into one growing buffer.
class TSink {
public:
    void Put(const char* s, size_t n)
    {
        if (n > FRoom)
            Grow(n);
        // Most pieces are names and short values: copied here, in two overlapping moves
        // that read nothing outside the piece, rather than by a call.
        if (n >= 8 && n <= 16) {
            quint64 a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(FEnd, &a, 8);
            std::memcpy(FEnd + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            quint32 a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(FEnd, &a, 4);
            std::memcpy(FEnd + n - 4, &b, 4);
        } else if (n < 4) {
            for (size_t i = 0; i < n; ++i)
                FEnd[i] = s[i];
        } else {
            std::memcpy(FEnd, s, n);
        }
        FEnd += n;
        FRoom -= n;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    void Put(char c) { Put(&c, 1); }
    // Room for n bytes at the end, to be filled and then kept with Commit.
    char* Reserve(size_t n)
    {
        if (n > FRoom)
            Grow(n);
        return FEnd;
    }
    void Commit(size_t n)
    {
        FEnd += n;
        FRoom -= n;
    }
    QByteArray Take()
    {
        FBuf.truncate(FEnd - FBuf.constData());
        FEnd = nullptr;
        FRoom = 0;
        return std::move(FBuf);
    }

private:
    void Grow(size_t n)
    {
        const qsizetype used = FEnd ? FEnd - FBuf.constData() : 0;
        const qsizetype size = std::max<qsizetype>(4096, std::max<qsizetype>(used * 2, used + qsizetype(n)));
        FBuf.resize(size);
        FEnd = FBuf.data() + used;
        FRoom = size_t(size - used);
    }

    QByteArray FBuf;
    char* FEnd = nullptr;
    size_t FRoom = 0;
};

enum : unsigned char { kKeep = 0, kEscape = 1, kDrop = 2, kCheck = 3, kEnd = 4 };

// What the writer does with each byte of a text or attribute value: keep it, write it as
// a reference, drop it (control characters XML cannot hold) or look further (0xEF begins
// U+FFFE and U+FFFF).
struct TEscapeTables {
    std::array<unsigned char, 256> Text{};
    std::array<unsigned char, 256> Attr{};
    TEscapeTables()
    {
        for (int c = 1; c < 0x20; ++c)
            Text[c] = Attr[c] = kDrop;
        Text[0] = Attr[0] = kEnd;
        Text['\t'] = Text['\n'] = kKeep;
        // A raw CR in text would read back as LF (XML's line-end rule): a reference keeps it.
        Text['\r'] = kEscape;
        for (int c : {'&', '<', '>'})
            Text[c] = Attr[c] = kEscape;
        for (int c : {'"', '\t', '\n', '\r'})
            Attr[c] = kEscape;
        Text[0xEF] = Attr[0xEF] = kCheck;
    }
};

const TEscapeTables& EscapeTables()
{
    static const TEscapeTables t;
    return t;
}

const char* EscapeOf(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return "";
    }
}

// A value (XML-safe UTF-8) escaped by the table; a NUL ends it, as it ends the values of a
// tree.
void AppendEscaped(TSink& out, std::string_view v, const std::array<unsigned char, 256>& table)
{
    const char* s = v.data();
    const char* const e = s + v.size();
    while (s < e) {
        const char* run = s;
        // Eight bytes at a time while none is a control byte, '&', '<', '>', '"' or beyond
        // ASCII: no byte of such a word is escaped, dropped or looked at further.
        while (e - s >= 8) {
            constexpr quint64 kOnes = 0x0101010101010101ull;
            constexpr quint64 kHigh = 0x8080808080808080ull;
            quint64 x;
            std::memcpy(&x, s, 8);
            auto hasZero = [](quint64 w) { return (w - kOnes) & ~w & kHigh; };
            const quint64 bad = (x & kHigh) | hasZero(x & ~(kOnes * 0x1F)) | hasZero(x ^ (kOnes * '&'))
                | hasZero(x ^ (kOnes * '<')) | hasZero(x ^ (kOnes * '>')) | hasZero(x ^ (kOnes * '"'));
            if (bad)
                break;
            s += 8;
        }
        while (s < e && table[static_cast<unsigned char>(*s)] == kKeep)
            ++s;
        out.Put(run, size_t(s - run));
        if (s == e)
            return;
        switch (table[static_cast<unsigned char>(*s)]) {
        case kEnd:
            return;
        case kEscape:
            out.Put(EscapeOf(*s));
            ++s;
            break;
        case kDrop:
            ++s;
            break;
        case kCheck:
            if (e - s >= 3 && static_cast<unsigned char>(s[1]) == 0xBF
                && (static_cast<unsigned char>(s[2]) == 0xBE || static_cast<unsigned char>(s[2]) == 0xBF)) {
                s += 3;
            } else {
                out.Put(*s);
                ++s;
            }
            break;
        }
    }
}

// The same for a value of a tree, which ends at its NUL.
void AppendEscaped(TSink& out, const char* s, const std::array<unsigned char, 256>& table)
{
    AppendEscaped(out, std::string_view(s), table);
}

bool IsEmptyText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata && *n.value() == '\0';
}

// The first node from n on that the writer writes (empty texts are skipped).
pugi::xml_node Written(pugi::xml_node n)
{
    while (n && IsEmptyText(n))
        n = n.next_sibling();
    return n;
}

// True when the element's children can be put on lines of their own without changing any
// text: no text child that is not empty.
bool ChildrenOnLines(const pugi::xml_node& e)
{
    bool any = false;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            if (*c.value() != '\0')
                return false;
            continue;
        }
        any = true;
    }
    return any;
}

void AppendIndent(TSink& out, const WriterOptions& o, int depth)
{
    out.Put(o.lineBreak);
    if (o.indent == itIndent) {
        static const std::string blanks(size_t(kMaxIndentDepth) * 2, ' ');
        out.Put(blanks.data(), size_t(std::min(depth, kMaxIndentDepth)) * 2);
    }
}

void WriteAttributes(TSink& out, const pugi::xml_node& n)
{
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        out.Put(' ');
        out.Put(a.name());
        out.Put("=\"");
        AppendEscaped(out, a.value(), EscapeTables().Attr);
        out.Put('"');
    }
}

// Everything but an element's content.
void WriteLeaf(TSink& out, const pugi::xml_node& n)
{
    switch (n.type()) {
    case pugi::node_pcdata:
        AppendEscaped(out, n.value(), EscapeTables().Text);
        return;
    case pugi::node_cdata: {
        // "]]>" cannot stand inside one section: split it over two.
        std::string v = n.value();
        std::string::size_type p = 0;
        while ((p = v.find("]]>", p)) != std::string::npos) {
            v.replace(p, 3, "]]]]><![CDATA[>");
            p += 15;
        }
        out.Put("<![CDATA[");
        out.Put(v);
        out.Put("]]>");
        return;
    }
    case pugi::node_comment:
        out.Put("<!--");
        out.Put(n.value());
        out.Put("-->");
        return;
    case pugi::node_pi:
        out.Put("<?");
        out.Put(n.name());
        if (*n.value()) {
            out.Put(' ');
            out.Put(n.value());
        }
        out.Put("?>");
        return;
    case pugi::node_declaration:
        out.Put("<?");
        out.Put(n.name());
        WriteAttributes(out, n);
        out.Put("?>");
        return;
    case pugi::node_doctype:
        out.Put("<!DOCTYPE ");
        out.Put(n.value());
        out.Put('>');
        return;
    case pugi::node_element:
    case pugi::node_document:
    case pugi::node_null:
        return;
    }
}

// Writes top and everything inside it. Iterative: the depth of a tree costs no stack.
void WriteNode(TSink& out, const pugi::xml_node& top, const WriterOptions& o, int depth)
{
    std::vector<char> lines;   // for each open element: are its children on lines of their own
    pugi::xml_node n = top;
    for (;;) {
        if (n.type() == pugi::node_element) {
            out.Put('<');
            out.Put(n.name());
            WriteAttributes(out, n);
            const pugi::xml_node first = Written(n.first_child());
            if (first) {
                out.Put('>');
                lines.push_back(o.indent != itNone && ChildrenOnLines(n));
                ++depth;
                if (lines.back())
                    AppendIndent(out, o, depth);
                n = first;
                continue;
            }
            out.Put("/>");
        } else {
            WriteLeaf(out, n);
        }
        // n is written: on to its next sibling, closing the elements that end here.
        for (;;) {
            if (n == top)
                return;
            const pugi::xml_node next = Written(n.next_sibling());
            if (next) {
                if (lines.back())
                    AppendIndent(out, o, depth);
                n = next;
                break;
            }
            n = n.parent();
            --depth;
            if (lines.back())
                AppendIndent(out, o, depth);
            lines.pop_back();
            out.Put("</");
            out.Put(n.name());
            out.Put('>');
        }
    }
}

// The document with our fixed declaration in front (declarations of the tree are skipped).
QByteArray WriteDocument(const pugi::xml_document& doc, bool bom, const WriterOptions& o)
{
    TSink out;
    if (bom)
        out.Put(kBomUtf8);
    out.Put(kDeclaration);
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_declaration || IsEmptyText(c))
            continue;
        if (o.indent != itNone)
            out.Put(o.lineBreak);
        WriteNode(out, c, o, 0);
    }
    return out.Take();
}

// The text of UTF-8 bytes that may begin with byte-order marks, each of which stays a
// character (QString::fromUtf8 drops one at the start).
QString TextOf(const char* s, size_t n)
{
    // ASCII, the bulk of what records hold, is the same text in Latin-1, which converts
    // without the UTF-8 decoder's work.
    {
        size_t i = 0;
        quint64 high = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, s + i, 8);
            high |= w;
        }
        for (; i < n; ++i)
            high |= static_cast<unsigned char>(s[i]);
        if ((high & 0x8080808080808080ull) == 0)
            return QString::fromLatin1(s, qsizetype(n));
    }
    size_t marks = 0;
    while (n - marks * 3 >= 3 && std::memcmp(s + marks * 3, kBomUtf8, 3) == 0)
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(s, qsizetype(n));
    return QString(qsizetype(marks), QChar(0xFEFF)) + QString::fromUtf8(s + marks * 3, qsizetype(n - marks * 3));
}

QString DocumentText(const pugi::xml_document& doc, bool bom, const WriterOptions& o)
{
    const QByteArray bytes = WriteDocument(doc, bom, o);
    return TextOf(bytes.constData(), size_t(bytes.size()));
}

// ---- reading and writing values

using ZoltXml::FindChildElement;

// The trimmed text of the named child, or nothing when there is no such child.
std::optional<std::string_view> ChildText(PXMLNode node, const TXmlName& name, PXMLNode* found)
{
    pugi::xml_node c = FindChildElement(node, name);
    if (found)
        *found = c;
    if (!c)
        return std::nullopt;
    return TrimBytes(c.text().get());
}

// One call into the library for the whole search.
pugi::xml_attribute FindAttribute(PXMLNode node, const char* name)
{
    return node.attribute(name);
}

std::optional<std::string_view> AttributeText(PXMLNode node, const TXmlName& name)
{
    if (!node)
        return std::nullopt;
    pugi::xml_attribute a = FindAttribute(node, name.c_str());
    if (!a)
        return std::nullopt;
    return std::string_view(a.value());
}

std::optional<QString> AsQString(const std::optional<std::string_view>& t)
{
    if (!t)
        return std::nullopt;
    return TextOf(t->data(), t->size());
}

// A new child element holding text (already UTF-8 and XML-safe) with blanks and control
// characters at its ends removed; empty text gives an empty element.
PXMLNode WriteChildBytes(PXMLNode node, const TXmlName& name, std::string_view text)
{
    if (!node)
        return PXMLNode();
    pugi::xml_node c = node.append_child(name.c_str());
    text = TrimBytes(text);
    if (!text.empty())
        c.text().set(text.data(), text.size());
    return c;
}

PXMLNode WriteChild(PXMLNode node, const TXmlName& name, const QString& text)
{
    if (!node)
        return PXMLNode();
    const TUtf8 u(text);
    return WriteChildBytes(node, name, u.View());
}

// Sets the attribute (the one already there keeps its place) to UTF-8 text.
void WriteAttributeBytes(PXMLNode node, const TXmlName& name, std::string_view value)
{
    if (!node)
        return;
    pugi::xml_attribute a = FindAttribute(node, name.c_str());
    if (!a)
        a = node.append_attribute(name.c_str());
    a.set_value(value.data(), value.size());
}

void WriteAttribute(PXMLNode node, const TXmlName& name, const QString& value)
{
    if (!node)
        return;
    const TUtf8 u(value);
    WriteAttributeBytes(node, name, u.View());
}

// ---- value forms

std::string_view BoolText(bool v)
{
    return v ? "true" : "false";
}

bool BoolFromText(std::string_view s)
{
    static const char upper[] = "TRUE";
    if (s.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        if (c != upper[i])
            return false;
    }
    return true;
}

// The decimal text of an integer, on the stack.
class TNumberText {
public:
    explicit TNumberText(qint64 v) { FEnd = std::to_chars(FBuf, FBuf + sizeof FBuf, v).ptr; }
    std::string_view View() const { return {FBuf, size_t(FEnd - FBuf)}; }

private:
    char FBuf[24];
    char* FEnd;
};

// Optional leading blanks, an optional sign, then decimal digits only, within [lo, hi].
std::optional<qint64> IntFromText(std::string_view s, qint64 lo, qint64 hi)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    const quint64 maxMag = neg ? quint64(-(lo + 1)) + 1 : quint64(hi);
    quint64 mag = 0;
    if (s.size() - i <= 18) {
        // Up to 18 digits cannot overflow 64 bits: the range is looked at once, at the end.
        for (; i < s.size(); ++i) {
            const unsigned d = unsigned(static_cast<unsigned char>(s[i])) - '0';
            if (d > 9)
                return std::nullopt;
            mag = mag * 10 + d;
        }
        if (mag > maxMag)
            return std::nullopt;
        return neg ? qint64(0 - mag) : qint64(mag);
    }
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 d = quint64(c - '0');
        if (mag > (maxMag - d) / 10)
            return std::nullopt;
        mag = mag * 10 + d;
    }
    return neg ? qint64(0 - mag) : qint64(mag);
}

// An integer of type I read from an optional text: def when there is no text or it is not
// a decimal number within I's range.
template <class I>
I IntOr(const std::optional<std::string_view>& t, I def)
{
    if (!t)
        return def;
    return I(IntFromText(*t, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()).value_or(def));
}

template <class F>
TDateTime DateTimeOr(const std::optional<std::string_view>& t, ZoltTime::TTextForm form, F def)
{
    return t ? ZoltTime::ParseText(*t, form, def) : def;
}

// The fixed date-time text of a form, on the stack.
class TDateText {
public:
    TDateText(TDateTime v, ZoltTime::TTextForm form) : FSize(ZoltTime::FormatText(v, form, FBuf)) {}
    std::string_view View() const { return {FBuf, size_t(FSize)}; }

private:
    char FBuf[ZoltTime::kMaxTextLength];
    int FSize;
};

QLocale NumberLocale()
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return loc;
}

QString DoubleText(double v)
{
    return NumberLocale().toString(v, 'g', 15);
}

double DoubleFromText(const QString& s)
{
    bool ok = false;
    const double d = NumberLocale().toDouble(s, &ok);
    if (!ok)
        throw EZoltError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return d;
}

template <class R>
R DoubleOr(const std::optional<std::string_view>& t, R def)
{
    return t ? R(DoubleFromText(*AsQString(t))) : def;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TXmlAttributeView
// ---------------------------------------------------------------------------------------

namespace {
// The first two bytes of a name (the second is its NUL when it has one character).
quint16 NameKey(const char* name)
{
    return quint16(static_cast<unsigned char>(name[0]) | static_cast<unsigned char>(name[1]) << 8);
}
} // namespace

TXmlAttributeView::TXmlAttributeView(pugi::xml_node node) : FNode(node)
{
    quint64 seen[4] = {};   // the keys met, by eight bits mixed from both bytes: a name met
                            // before can only be where a key was met before
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (FCount == kHeld) {
            FCount = -1;
            return;
        }
        const char* name = a.name();
        const quint16 key = NameKey(name);
        const unsigned h = (key ^ (key >> 5)) & 255;
        const quint64 bit = quint64(1) << (h & 63);
        quint64& word = seen[h >> 6];
        if ((word & bit) && FUniqueNames) {
            for (int i = 0; i < FCount; ++i)
                FUniqueNames &= !(FEntries[i].Key == key && std::strcmp(FEntries[i].Name, name) == 0);
        }
        word |= bit;
        FEntries[FCount++] = {name, a.value(), key};
    }
}

const char* TXmlAttributeView::Value(const TXmlName& name) const
{
    const char* n = name.c_str();
    const size_t size = name.size();
    if (size == 0)
        return nullptr;                       // no attribute has an empty name
    if (FCount < 0) {
        const pugi::xml_attribute a = FNode.attribute(n);
        return a ? a.value() : nullptr;
    }
    const quint16 key = NameKey(n);
    // Past its first two bytes (its key), e is the name when the rest agrees; a name of one
    // character has its NUL in the key.
    auto same = [&](const char* e) { return size < 2 || std::strcmp(e + 2, n + 2) == 0; };
    // Records ask in the order they write, which is the order of the document: the entry
    // after the last one found comes first. While no two attributes share a name, a match is
    // the only one; otherwise the first match from the start wins, as in the document
    // model's own search.
    if (FUniqueNames) {
        for (int i = FNext, left = FCount; left > 0; --left, i = i + 1 == FCount ? 0 : i + 1) {
            const TEntry& e = FEntries[i];
            if (e.Key == key && same(e.Name)) {
                FNext = i + 1 == FCount ? 0 : i + 1;
                return e.Value;
            }
        }
        return nullptr;
    }
    for (int i = 0; i < FCount; ++i) {
        const TEntry& e = FEntries[i];
        if (e.Key == key && same(e.Name))
            return e.Value;
    }
    return nullptr;
}

namespace {
std::optional<std::string_view> ViewText(const char* v)
{
    if (!v)
        return std::nullopt;
    return std::string_view(v);
}
} // namespace

QString TXmlAttributeView::String(const TXmlName& name, const QString& def) const
{
    return AsQString(ViewText(Value(name))).value_or(def);
}

bool TXmlAttributeView::Boolean(const TXmlName& name, bool def) const
{
    const char* v = Value(name);
    return v ? BoolFromText(v) : def;
}

qint32 TXmlAttributeView::Integer(const TXmlName& name, qint32 def) const
{
    return IntOr(ViewText(Value(name)), def);
}

qint64 TXmlAttributeView::LongInt(const TXmlName& name, qint64 def) const
{
    return IntOr(ViewText(Value(name)), def);
}

TDateTime TXmlAttributeView::DateTime(const TXmlName& name, TDateTime def) const
{
    return DateTimeOr(ViewText(Value(name)), ZoltTime::tfDateTime, def);
}

// ---------------------------------------------------------------------------------------
// TXmlElement and TXmlElementAttributes
// ---------------------------------------------------------------------------------------

namespace {

using TIndex = ZoltXml::TDocumentIndex;

const TIndex::TElement& ElementOf(const TXmlIndexedDocument* doc, quint32 element)
{
    return doc->Index->Elements[element];
}

// n bytes at a and at b alike; names are short, so compared here rather than by a call.
bool SameBytes(const char* a, const char* b, size_t n)
{
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            quint64 x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y)
                return false;
        }
        quint64 x, y;
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        quint32 x1, y1, x2, y2;
        std::memcpy(&x1, a, 4);
        std::memcpy(&y1, b, 4);
        std::memcpy(&x2, a + n - 4, 4);
        std::memcpy(&y2, b + n - 4, 4);
        return x1 == y1 && x2 == y2;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool SameName(const TXmlIndexedDocument* doc, const TIndex::TElement& e, const TXmlName& name)
{
    return e.NameSize == name.size() && SameBytes(doc->Data + e.Name, name.c_str(), name.size());
}

// The next element from index i on (i itself first) that has that name, along siblings.
TXmlElement FindSibling(const TXmlIndexedDocument* doc, quint32 i, const TXmlName& name)
{
    while (i != TIndex::kNone) {
        const TIndex::TElement& e = ElementOf(doc, i);
        if (SameName(doc, e, name))
            return TXmlElement(doc, i);
        i = e.NextSibling;
    }
    return TXmlElement();
}

bool IsXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The UTF-8 form of a character (one that XML can hold) appended to out.
void AppendCodePoint(std::string& out, quint32 c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// An attribute value as the document model reads it from a well-formed document: the five
// entities and character references resolved, and tab, LF and CR (a CR LF pair as one)
// each made a blank.
void ResolveAttribute(std::string_view raw, std::string& out)
{
    out.clear();
    out.reserve(raw.size());
    const size_t n = raw.size();
    for (size_t i = 0; i < n;) {
        const char c = raw[i];
        if (c == '&') {
            const size_t semi = raw.find(';', i);
            const std::string_view ref = raw.substr(i + 1, semi - i - 1);
            if (!ref.empty() && ref[0] == '#') {
                quint32 v = 0;
                const bool hex = ref.size() > 1 && ref[1] == 'x';
                for (size_t k = hex ? 2 : 1; k < ref.size(); ++k) {
                    const unsigned char d = static_cast<unsigned char>(ref[k]);
                    v = hex ? v * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10) : v * 10 + (d - '0');
                }
                AppendCodePoint(out, v);
            } else if (ref == "lt") {
                out += '<';
            } else if (ref == "gt") {
                out += '>';
            } else if (ref == "amp") {
                out += '&';
            } else if (ref == "apos") {
                out += '\'';
            } else {
                out += '"';   // "quot": the check lets no other entity through
            }
            i = semi + 1;
        } else if (c == '\r') {
            out += ' ';
            i += i + 1 < n && raw[i + 1] == '\n' ? 2 : 1;
        } else if (c == '\n' || c == '\t') {
            out += ' ';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
}

} // namespace

std::string_view TXmlElement::Name() const
{
    const TIndex::TElement& e = ElementOf(FDoc, FElement);
    return std::string_view(FDoc->Data + e.Name, e.NameSize);
}

TXmlElement TXmlElement::FirstChild(const TXmlName& name) const
{
    if (!FDoc)
        return TXmlElement();
    return FindSibling(FDoc, ElementOf(FDoc, FElement).FirstChild, name);
}

TXmlElement TXmlElement::NextSibling(const TXmlName& name) const
{
    if (!FDoc)
        return TXmlElement();
    return FindSibling(FDoc, ElementOf(FDoc, FElement).NextSibling, name);
}

std::string_view TXmlElement::Source() const
{
    const TIndex::TElement& e = ElementOf(FDoc, FElement);
    return std::string_view(FDoc->Data + e.Start, e.End - e.Start);
}

namespace {
// Which of '<', '&' and CR the n bytes at b hold (bits 1, 2 and 4), in one pass.
unsigned MarkupIn(const char* b, size_t n)
{
    unsigned found = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    __m128i a = _mm_setzero_si128(), m = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        a = _mm_or_si128(a, _mm_cmpeq_epi8(x, lt));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(x, amp));
        c = _mm_or_si128(c, _mm_cmpeq_epi8(x, cr));
    }
    found |= (_mm_movemask_epi8(a) ? 1u : 0u) | (_mm_movemask_epi8(m) ? 2u : 0u) | (_mm_movemask_epi8(c) ? 4u : 0u);
#endif
    for (; i < n; ++i)
        found |= b[i] == '<' ? 1u : b[i] == '&' ? 2u : b[i] == '\r' ? 4u : 0u;
    return found;
}
} // namespace

std::string_view TXmlElement::Text(std::string& storage) const
{
    const TIndex::TElement& e = ElementOf(FDoc, FElement);
    const char* b = FDoc->Data + e.ContentBegin;
    const size_t n = e.ContentEnd - e.ContentBegin;
    const unsigned markup = MarkupIn(b, n);
    if ((markup & 3u) == 0) {
        // One run of text (or none): the model keeps it unless it is blank, with each CR
        // LF pair and each lone CR made LF.
        size_t k = 0;
        while (k < n && IsXmlBlank(b[k]))
            ++k;
        if (k == n)
            return std::string_view();
        if ((markup & 4u) == 0)
            return std::string_view(b, n);
        storage.clear();
        for (size_t i = 0; i < n; ++i) {
            if (b[i] != '\r') {
                storage += b[i];
            } else {
                storage += '\n';
                if (i + 1 < n && b[i + 1] == '\n')
                    ++i;
            }
        }
        return storage;
    }
    // Markup or references inside: the document model reads the element.
    const std::string_view source = Source();
    pugi::xml_document doc;
    if (!doc.load_buffer(source.data(), source.size(), pugi::parse_default, pugi::encoding_utf8))
        throw EZoltError(QStringLiteral("An element of a checked document did not parse"));
    storage = doc.document_element().text().get();
    return storage;
}

TXmlElementAttributes::TXmlElementAttributes(const TXmlElement& element)
{
    if (!element)
        return;
    const TXmlIndexedDocument* doc = element.Document();
    const TIndex::TElement& e = ElementOf(doc, element.Element());
    FData = doc->Data;
    FFirst = doc->Index->Attributes.data() + e.FirstAttribute;
    FCount = e.AttributeCount;
}

bool TXmlElementAttributes::Value(const TXmlName& name, std::string_view& value) const
{
    return Find(name, value);
}

inline bool TXmlElementAttributes::Find(const TXmlName& name, std::string_view& value) const
{
    // A checked element holds each name once. Records ask in the order they write, which is
    // the order of the document: the entry after the last one found comes first.
    const auto* entries = static_cast<const TIndex::TAttribute*>(FFirst);
    const size_t size = name.size();
    for (quint32 left = FCount, i = FNext; left > 0; --left, i = i + 1 == FCount ? 0 : i + 1) {
        const TIndex::TAttribute& a = entries[i];
        if (a.NameSize != size || !SameBytes(FData + a.Name, name.c_str(), size))
            continue;
        FNext = i + 1 == FCount ? 0 : i + 1;
        const std::string_view raw(FData + a.Value, a.ValueSize);
        if (a.Resolve) {
            ResolveAttribute(raw, FDecoded);
            value = FDecoded;
        } else {
            value = raw;
        }
        return true;
    }
    return false;
}

std::optional<std::string_view> TXmlElementAttributes::Get(const TXmlName& name) const
{
    std::string_view v;
    if (!Find(name, v))
        return std::nullopt;
    return v;
}

QString TXmlElementAttributes::String(const TXmlName& name, const QString& def) const
{
    return AsQString(Get(name)).value_or(def);
}

bool TXmlElementAttributes::Boolean(const TXmlName& name, bool def) const
{
    const auto v = Get(name);
    return v ? BoolFromText(*v) : def;
}

qint32 TXmlElementAttributes::Integer(const TXmlName& name, qint32 def) const
{
    return IntOr(Get(name), def);
}

qint64 TXmlElementAttributes::LongInt(const TXmlName& name, qint64 def) const
{
    return IntOr(Get(name), def);
}

TDateTime TXmlElementAttributes::DateTime(const TXmlName& name, TDateTime def) const
{
    return DateTimeOr(Get(name), ZoltTime::tfDateTime, def);
}

// ---------------------------------------------------------------------------------------
// TXmlWriter and TXmlTreeWriter
// ---------------------------------------------------------------------------------------

struct TXmlWriter::TState {
    TSink Out;
    std::string Names;                 // the names of the open elements, one after another
    std::vector<quint32> NameEnds;     // where each ends in Names
    bool StartTagOpen = false;         // the innermost element's start tag lacks its '>'
};

TXmlWriter::TXmlWriter() : F(std::make_unique<TState>()) {}

TXmlWriter::~TXmlWriter() = default;

void TXmlWriter::Declaration()
{
    F->Out.Put(kDeclaration);
}

void TXmlWriter::EndStartTag()
{
    if (F->StartTagOpen) {
        F->Out.Put('>');
        F->StartTagOpen = false;
    }
}

void TXmlWriter::Open(const TXmlName& name)
{
    EndStartTag();
    F->Out.Put('<');
    F->Out.Put(name.c_str(), name.size());
    F->Names.append(name.c_str(), name.size());
    F->NameEnds.push_back(quint32(F->Names.size()));
    F->StartTagOpen = true;
}

void TXmlWriter::Close()
{
    if (F->NameEnds.empty())
        return;
    const quint32 end = F->NameEnds.back();
    F->NameEnds.pop_back();
    const quint32 begin = F->NameEnds.empty() ? 0 : F->NameEnds.back();
    if (F->StartTagOpen) {
        F->Out.Put("/>", 2);
        F->StartTagOpen = false;
    } else {
        F->Out.Put("</", 2);
        F->Out.Put(F->Names.data() + begin, end - begin);
        F->Out.Put('>');
    }
    F->Names.resize(begin);
}

namespace {
void PutAttribute(TSink& out, const TXmlName& name, std::string_view value)
{
    out.Put(' ');
    out.Put(name.c_str(), name.size());
    out.Put("=\"", 2);
    AppendEscaped(out, value, EscapeTables().Attr);
    out.Put('"');
}

// The same for a value that holds nothing to escape: numbers, dates, "true" and "false".
void PutPlainAttribute(TSink& out, const TXmlName& name, std::string_view value)
{
    out.Put(' ');
    out.Put(name.c_str(), name.size());
    out.Put("=\"", 2);
    out.Put(value);
    out.Put('"');
}
} // namespace

void TXmlWriter::Attribute(const TXmlName& name, const QString& value)
{
    const TUtf8 u(value);
    PutAttribute(F->Out, name, u.View());
}

void TXmlWriter::Attribute_AsBoolean(const TXmlName& name, bool value)
{
    PutPlainAttribute(F->Out, name, BoolText(value));
}

void TXmlWriter::Attribute_AsInteger(const TXmlName& name, qint64 value)
{
    PutPlainAttribute(F->Out, name, TNumberText(value).View());
}

void TXmlWriter::Attribute_AsDateTime(const TXmlName& name, TDateTime value)
{
    PutPlainAttribute(F->Out, name, TDateText(value, ZoltTime::tfDateTime).View());
}

void TXmlWriter::Text(const QString& value)
{
    const TUtf8 u(value);
    const std::string_view t = TrimBytes(u.View());
    if (t.empty())
        return;
    EndStartTag();
    AppendEscaped(F->Out, t, EscapeTables().Text);
}

void TXmlWriter::Base64(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    EndStartTag();
    // Base64 lines hold nothing that text must escape.
    const qsizetype n = Zolt::Base64LinesSize(data.size());
    Zolt::Base64LinesTo(data.constData(), data.size(), F->Out.Reserve(size_t(n)));
    F->Out.Commit(size_t(n));
}

void TXmlWriter::Record(const TDOX_Base* obj)
{
    if (obj)
        obj->WriteToXml(*this);
}

void TXmlWriter::Element(const pugi::xml_node& element)
{
    EndStartTag();
    WriteNode(F->Out, element, WriterOptions(), 0);
}

QByteArray TXmlWriter::Take()
{
    F->Names.clear();
    F->NameEnds.clear();
    F->StartTagOpen = false;
    return F->Out.Take();
}

void TXmlTreeWriter::Open(const TXmlName& name)
{
    FNode = FNode ? FNode.append_child(name.c_str()) : pugi::xml_node();
}

void TXmlTreeWriter::Attribute(const TXmlName& name, const QString& value)
{
    TDOX_Base::Attribute_Write_AsString(FNode, name, value);
}

void TXmlTreeWriter::Attribute_AsBoolean(const TXmlName& name, bool value)
{
    TDOX_Base::Attribute_Write_AsBoolean(FNode, name, value);
}

void TXmlTreeWriter::Attribute_AsInteger(const TXmlName& name, qint64 value)
{
    TDOX_Base::Attribute_Write_AsLongInt(FNode, name, value);
}

void TXmlTreeWriter::Attribute_AsDateTime(const TXmlName& name, TDateTime value)
{
    TDOX_Base::Attribute_Write_AsDateTime(FNode, name, value);
}

void TXmlTreeWriter::Text(const QString& value)
{
    // As ChildNode_Write_AsString fills the element it adds.
    if (!FNode)
        return;
    const TUtf8 u(value);
    const std::string_view t = TrimBytes(u.View());
    if (!t.empty())
        FNode.text().set(t.data(), t.size());
}

void TXmlTreeWriter::Base64(const QByteArray& data)
{
    // As the envelope's ChildNode_Write_AsBinary fills the element it adds.
    if (!FNode)
        return;
    const QByteArray text = Zolt::Base64Lines(data);
    if (!text.isEmpty())
        FNode.text().set(text.constData());
}

void TXmlTreeWriter::Record(const TDOX_Base* obj)
{
    TDOX_Base::ChildNode_AddAndWrite(FNode, obj);
}

// ---------------------------------------------------------------------------------------
// ZoltXml
// ---------------------------------------------------------------------------------------

namespace ZoltXml {

QString NodeToText(const pugi::xml_node& node)
{
    TSink out;
    WriteNode(out, node, WriterOptions(), 0);
    const QByteArray bytes = out.Take();
    return QString::fromUtf8(bytes);
}

QByteArray DocumentToUtf8(const pugi::xml_document& doc, bool bom)
{
    return WriteDocument(doc, bom, WriterOptions());
}

namespace {
// Skips a leading byte-order mark and checks what is left.
TDocumentCheck SkipBomAndCheck(const char*& data, size_t& size)
{
    if (!data)
        return TDocumentCheck::Refused;
    if (size >= 3 && std::memcmp(data, kBomUtf8, 3) == 0) {
        data += 3;
        size -= 3;
    }
    return CheckDocument(data, size);
}

// True when a value holds a character XML 1.0 cannot hold (U+0000 stands masked as U+0001).
bool HoldsForbidden(const char* s)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if ((*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            || (*p == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)))
            return true;
    }
    return false;
}

std::string WithoutForbidden(const char* s)
{
    std::string v(s);
    v.resize(DropForbiddenCharacters(v.data(), v.size()));
    return v;
}

bool IsBlank(const std::string& v)
{
    return std::all_of(v.begin(), v.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The document model takes a NUL byte for the end of its input. In a document that
// CheckDocument passed, every NUL stands inside a value: it becomes U+0001, which reading
// drops too, and every byte keeps its place.
void MaskNul(char* data, size_t size)
{
    std::replace(data, data + size, '\0', '\x01');
}

// After parsing a document that is well-formed once the characters XML 1.0 cannot hold
// are dropped: drops them from every attribute value and text, as the model reads those
// (entities resolved, line ends and attribute blanks normalised). Names, and where they
// lie in the parsed bytes, stay as they are; a text left blank goes, as the model leaves
// out texts that are blank.
void DropForbiddenFromValues(pugi::xml_document& doc)
{
    pugi::xml_node n = doc.first_child();
    while (n) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (HoldsForbidden(a.value()))
                a.set_value(WithoutForbidden(a.value()).c_str());
        // The next node in document order, found before n may go.
        pugi::xml_node next = n.first_child();
        for (pugi::xml_node up = n; !next && up; up = up.parent())
            next = up.next_sibling();
        const pugi::xml_node_type type = n.type();
        if ((type == pugi::node_pcdata || type == pugi::node_cdata) && HoldsForbidden(n.value())) {
            const std::string v = WithoutForbidden(n.value());
            if (type == pugi::node_pcdata && IsBlank(v))
                n.parent().remove_child(n);
            else
                n.set_value(v.c_str());
        }
        n = next;
    }
}

bool LoadChecked(char* text, size_t size, TDocumentCheck check, pugi::xml_document& doc)
{
    if (check == TDocumentCheck::Refused)
        return false;
    if (check == TDocumentCheck::WellFormedWhenDropped)
        MaskNul(text, size);
    if (!doc.load_buffer_inplace(text, size, pugi::parse_default, pugi::encoding_utf8))
        return false;
    if (check == TDocumentCheck::WellFormedWhenDropped)
        DropForbiddenFromValues(doc);
    return true;
}
} // namespace

bool ParseUtf8(const char* data, size_t size, pugi::xml_document& doc)
{
    const TDocumentCheck check = SkipBomAndCheck(data, size);
    if (check == TDocumentCheck::WellFormed)
        return bool(doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8));
    if (check == TDocumentCheck::Refused)
        return false;
    // The model parses a copy of its own; this one only carries the masked NUL bytes there.
    std::string masked(data, size);
    MaskNul(masked.data(), masked.size());
    if (!doc.load_buffer(masked.data(), masked.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    DropForbiddenFromValues(doc);
    return true;
}

bool Parse(const QString& text, pugi::xml_document& doc)
{
    const QStringView t = text.startsWith(QChar(0xFEFF)) ? QStringView(text).mid(1) : QStringView(text);
    std::string u(size_t(t.size()) * 3, '\0');
    const auto n = EncodeUtf8(t, u.data(), false);
    return n && ParseUtf8(u.data(), *n, doc);
}

bool ParseInPlace(char* utf8, size_t size, pugi::xml_document& doc)
{
    const char* data = utf8;
    const TDocumentCheck check = SkipBomAndCheck(data, size);
    return LoadChecked(utf8 + (data - utf8), size, check, doc);
}

std::string ToUtf8(const QString& s)
{
    std::string u(size_t(s.size()) * 3, '\0');
    u.resize(*EncodeUtf8(s, u.data(), true));
    return u;
}

QString FromUtf8(const char* s)
{
    return s ? TextOf(s, std::strlen(s)) : QString();
}

namespace {
// Reads the record from data (without a byte-order mark); writable, when given, is data
// itself and may be parsed in place, else a document that needs a tree is copied first.
bool ReadRecordFrom(const char* data, size_t size, char* writable, TDOX_Base& record)
{
    const TXmlName name(record.NodeName());
    TDocumentIndex index;
    const TDocumentCheck check = CheckDocument(data, size, index);
    if (check == TDocumentCheck::WellFormed && index.Complete) {
        // Read where it lies: the record's element below the root, whatever the root's name.
        const TXmlIndexedDocument doc{data, size, &index};
        const TXmlElement own = TXmlElement(&doc, 0).FirstChild(name);
        if (!own)
            return false;
        record.ReadFromElement(own);
        return true;
    }
    // Other writers' documents with characters dropped from their values, and documents
    // too large to index, are read as a tree.
    if (check == TDocumentCheck::Refused)
        return false;
    index = TDocumentIndex();
    std::string copy;
    if (!writable) {
        copy.assign(data, size);
        writable = copy.data();
    }
    pugi::xml_document doc;
    if (!LoadChecked(writable, size, check, doc))
        return false;
    const pugi::xml_node own = FindChildElement(doc.document_element(), name);
    if (!own)
        return false;
    record.ReadFromNode(own);
    return true;
}

size_t BomSize(const char* data, size_t size)
{
    return size >= 3 && std::memcmp(data, kBomUtf8, 3) == 0 ? 3 : 0;
}
} // namespace

bool ReadRecord(char* utf8, size_t size, TDOX_Base& record)
{
    if (!utf8)
        return false;
    const size_t bom = BomSize(utf8, size);
    return ReadRecordFrom(utf8 + bom, size - bom, utf8 + bom, record);
}

bool ReadRecord(const char* utf8, size_t size, TDOX_Base& record)
{
    if (!utf8)
        return false;
    const size_t bom = BomSize(utf8, size);
    return ReadRecordFrom(utf8 + bom, size - bom, nullptr, record);
}

pugi::xml_node FindChildElement(const pugi::xml_node& node, const TXmlName& name)
{
    if (!node)
        return pugi::xml_node();
    const char* n = name.c_str();
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const char* cn = c.name();
        if (cn[0] == n[0] && std::strcmp(cn, n) == 0)
            return c;
    }
    return pugi::xml_node();
}

} // namespace ZoltXml

// ---------------------------------------------------------------------------------------
// TDOX_Base
// ---------------------------------------------------------------------------------------

TDOX_Base::TDOX_Base()
{
    throw EZoltError(QStringLiteral("Do NOT use the Parameterless constructor!"));
}

TDOX_Base::TDOX_Base(const QString& nodeName)
    : FNodeName(nodeName), FNodeName_OnCreate(nodeName)
{
    CreateMembers();
    ResetBase();
}

void TDOX_Base::ResetBase()
{
    FLineBreak = lbLF;
    FIndentType = itNone;
    FWriteBOM = true;
    FWriteCodePage = 65001;
}

void TDOX_Base::Initialize()
{
    ResetBase();
}

void TDOX_Base::Duplicate(const TDOX_Base* obj)
{
    if (obj == this)
        return;
    Initialize();
    if (obj) {
        FNodeName = obj->FNodeName;
        FWriteBOM = obj->FWriteBOM;
        FWriteCodePage = obj->FWriteCodePage;
    }
}

void TDOX_Base::WriteToNode(PXMLNode) const
{
}

void TDOX_Base::ReadFromNode(PXMLNode)
{
    Initialize();
}

QString TDOX_Base::SaveTo_String(const QString& documentName) const
{
    try {
        QString rootName = Zolt::Trim(documentName);
        if (rootName.isEmpty())
            rootName = QStringLiteral("Configuration");
        if (FNodeName.isEmpty())
            return QString();
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child(TXmlName(rootName).c_str());
        pugi::xml_node own = root.append_child(TXmlName(FNodeName).c_str());
        if (!root || !own)
            return QString();
        WriteToNode(own);
        WriterOptions o;
        o.indent = FIndentType;
        o.lineBreak = LineBreakText(FLineBreak);
        return DocumentText(doc, FWriteBOM, o);
    } catch (...) {
        return QString();
    }
}

bool TDOX_Base::SaveTo_Stream(TStream* s, const QString& documentName) const
{
    if (!s)
        return false;
    try {
        const QString text = SaveTo_String(documentName);
        if (text.isEmpty())
            return false;
        s->Write(text.toUtf8());
        return true;
    } catch (...) {
        return false;
    }
}

bool TDOX_Base::SaveTo_File(const QString& fqFilename, const QString& documentName) const
{
    try {
        if (fqFilename.isEmpty())
            return false;
        const QFileInfo fi(fqFilename);
        if (!TSaveFileStream::MakeFolders(fi.absolutePath()))
            return false;
        const QString text = SaveTo_String(documentName);
        if (text.isEmpty())
            return false;
        // Records hold personal data: owner-only, as the configuration; what an interrupted
        // save of this file left beside it goes first.
        TSaveFileStream::RemoveStaleTemporaries(fqFilename);
        return TSaveFileStream::WriteWholeFile(fqFilename, text.toUtf8(), TSaveFileStream::kOwnerOnly);
    } catch (...) {
        return false;
    }
}

bool TDOX_Base::LoadFrom_Utf8(QByteArray bytes)
{
    try {
        // Read inside bytes (no copy when the caller hands its bytes over).
        return ZoltXml::ReadRecord(bytes.data(), size_t(bytes.size()), *this);
    } catch (...) {
        return false;
    }
}

bool TDOX_Base::LoadFrom_String(const QString& str)
{
    const QStringView t = str.startsWith(QChar(0xFEFF)) ? QStringView(str).mid(1) : QStringView(str);
    QByteArray u(t.size() * 3, Qt::Uninitialized);
    const auto n = EncodeUtf8(t, u.data(), false);
    if (!n)
        return false;
    u.truncate(qsizetype(*n));
    return LoadFrom_Utf8(std::move(u));
}

bool TDOX_Base::LoadFrom_Stream(TStream* s)
{
    if (!s)
        return false;
    // A read error of the stream reaches the caller.
    const QByteArray bytes = s->ReadAll();
    QString text;
    if (!Zolt::DecodeUtf8Strict(bytes, text))
        return false;
    return LoadFrom_String(text);
}

bool TDOX_Base::LoadFrom_File(const QString& fqFilename)
{
    try {
        const QFileInfo fi(fqFilename);
        if (fqFilename.isEmpty() || !fi.isFile())
            return false;
        QFile f(fqFilename);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return false;
        QString text;
        if (!Zolt::DecodeUtf8Strict(bytes, text))
            return false;
        return LoadFrom_String(text);
    } catch (...) {
        return false;
    }
}

void TDOX_Base::ReadFromElement(const TXmlElement& element)
{
    // The element on its own is a well-formed document; the model reads it as it reads
    // the element inside the whole one.
    const std::string_view source = element.Source();
    pugi::xml_document doc;
    if (!doc.load_buffer(source.data(), source.size(), pugi::parse_default, pugi::encoding_utf8))
        throw EZoltError(QStringLiteral("An element of a checked document did not parse"));
    ReadFromNode(doc.document_element());
}

void TDOX_Base::ReadNewFromElement(const TXmlElement& element)
{
    ReadFromElement(element);
}

void TDOX_Base::WriteToXml(TXmlWriter& out) const
{
    pugi::xml_document doc;
    const pugi::xml_node own = doc.append_child(TXmlName(FNodeName).c_str());
    WriteToNode(own);
    out.Element(own);
}

// ---- nested records

void TDOX_Base::ChildNode_FindAndRead(const TXmlElement& element, TDOX_Base* obj)
{
    if (element && obj)
        if (const TXmlElement c = element.FirstChild(TXmlName(obj->FNodeName)))
            obj->ReadFromElement(c);
}

void TDOX_Base::ChildNode_FindAndReadNew(const TXmlElement& element, TDOX_Base* obj)
{
    if (element && obj)
        if (const TXmlElement c = element.FirstChild(TXmlName(obj->FNodeName)))
            obj->ReadNewFromElement(c);
}

void TDOX_Base::ChildNode_AddAndWrite(PXMLNode node, const TDOX_Base* obj)
{
    if (!node || !obj)
        return;
    pugi::xml_node c = node.append_child(TXmlName(obj->FNodeName).c_str());
    obj->WriteToNode(c);
}

void TDOX_Base::ChildNode_FindAndRead(PXMLNode node, TDOX_Base* obj)
{
    if (!node || !obj)
        return;
    pugi::xml_node c = FindChildElement(node, TXmlName(obj->FNodeName));
    if (c)
        obj->ReadFromNode(c);
}

// ---- typed child elements

PXMLNode TDOX_Base::ChildNode_Write_AsString(PXMLNode node, const TXmlName& name, const QString& value)
{
    return WriteChild(node, name, value);
}

QString TDOX_Base::ChildNode_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def)
{
    return AsQString(ChildText(node, name, nullptr)).value_or(def);
}

QString TDOX_Base::ChildNode_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def, PXMLNode& newNode)
{
    return AsQString(ChildText(node, name, &newNode)).value_or(def);
}

QString TDOX_Base::ChildNode_Read_AsString(const TXmlElement& element, const TXmlName& name, const QString& def)
{
    const TXmlElement c = element.FirstChild(name);
    if (!c)
        return def;
    std::string storage;
    const std::string_view t = TrimBytes(c.Text(storage));
    return t.empty() ? TextOf("", 0) : TextOf(t.data(), t.size());
}

PXMLNode TDOX_Base::ChildNode_Write_AsBoolean(PXMLNode node, const TXmlName& name, bool value)
{
    return WriteChildBytes(node, name, BoolText(value));
}

bool TDOX_Base::ChildNode_Read_AsBoolean(PXMLNode node, const TXmlName& name, bool def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsBoolean(node, name, def, dummy);
}

bool TDOX_Base::ChildNode_Read_AsBoolean(PXMLNode node, const TXmlName& name, bool def, PXMLNode& newNode)
{
    const auto t = ChildText(node, name, &newNode);
    return t ? BoolFromText(*t) : def;
}

PXMLNode TDOX_Base::ChildNode_Write_AsInteger(PXMLNode node, const TXmlName& name, qint32 value)
{
    return WriteChildBytes(node, name, TNumberText(value).View());
}

qint32 TDOX_Base::ChildNode_Read_AsInteger(PXMLNode node, const TXmlName& name, qint32 def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsInteger(node, name, def, dummy);
}

qint32 TDOX_Base::ChildNode_Read_AsInteger(PXMLNode node, const TXmlName& name, qint32 def, PXMLNode& newNode)
{
    return IntOr(ChildText(node, name, &newNode), def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsLongInt(PXMLNode node, const TXmlName& name, qint64 value)
{
    return WriteChildBytes(node, name, TNumberText(value).View());
}

qint64 TDOX_Base::ChildNode_Read_AsLongInt(PXMLNode node, const TXmlName& name, qint64 def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsLongInt(node, name, def, dummy);
}

qint64 TDOX_Base::ChildNode_Read_AsLongInt(PXMLNode node, const TXmlName& name, qint64 def, PXMLNode& newNode)
{
    return IntOr(ChildText(node, name, &newNode), def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsSingle(PXMLNode node, const TXmlName& name, float value)
{
    return WriteChild(node, name, DoubleText(double(value)));
}

float TDOX_Base::ChildNode_Read_AsSingle(PXMLNode node, const TXmlName& name, float def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsSingle(node, name, def, dummy);
}

float TDOX_Base::ChildNode_Read_AsSingle(PXMLNode node, const TXmlName& name, float def, PXMLNode& newNode)
{
    return DoubleOr(ChildText(node, name, &newNode), def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsDouble(PXMLNode node, const TXmlName& name, double value)
{
    return WriteChild(node, name, DoubleText(value));
}

double TDOX_Base::ChildNode_Read_AsDouble(PXMLNode node, const TXmlName& name, double def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsDouble(node, name, def, dummy);
}

double TDOX_Base::ChildNode_Read_AsDouble(PXMLNode node, const TXmlName& name, double def, PXMLNode& newNode)
{
    return DoubleOr(ChildText(node, name, &newNode), def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime value)
{
    return WriteChildBytes(node, name, TDateText(value, ZoltTime::tfDateTime).View());
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsDateTime(node, name, def, dummy);
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime def, PXMLNode& newNode)
{
    return DateTimeOr(ChildText(node, name, &newNode), ZoltTime::tfDateTime, def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime value)
{
    return WriteChildBytes(node, name, TDateText(value, ZoltTime::tfDateTimeZ).View());
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime def)
{
    PXMLNode dummy;
    return ChildNode_Read_AsDateTimeZ(node, name, def, dummy);
}

TDateTime TDOX_Base::ChildNode_Read_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime def, PXMLNode& newNode)
{
    return DateTimeOr(ChildText(node, name, &newNode), ZoltTime::tfDateTimeZ, def);
}

PXMLNode TDOX_Base::ChildNode_Write_AsBase64(PXMLNode node, const TXmlName& name, TStream* value)
{
    if (!node)
        return PXMLNode();
    const QByteArray bytes = value ? value->ReadAll() : QByteArray();
    const QByteArray text = Zolt::Base64Lines(bytes);
    return WriteChildBytes(node, name, std::string_view(text.constData(), size_t(text.size())));
}

bool TDOX_Base::ChildNode_Read_AsBase64(PXMLNode node, const TXmlName& name, TStream* value)
{
    PXMLNode dummy;
    return ChildNode_Read_AsBase64(node, name, value, dummy);
}

bool TDOX_Base::ChildNode_Read_AsBase64(PXMLNode node, const TXmlName& name, TStream* value, PXMLNode& newNode)
{
    try {
        const auto t = ChildText(node, name, &newNode);
        if (!t || !value)
            return false;
        QByteArray bytes;
        if (!Zolt::Base64Decode(QByteArray::fromRawData(t->data(), qsizetype(t->size())), bytes))
            return false;
        value->Write(bytes);
        value->SetPosition(0);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- typed attributes

void TDOX_Base::Attribute_Write_AsString(PXMLNode node, const TXmlName& name, const QString& value)
{
    WriteAttribute(node, name, value);
}

QString TDOX_Base::Attribute_Read_AsString(PXMLNode node, const TXmlName& name, const QString& def)
{
    return AsQString(AttributeText(node, name)).value_or(def);
}

void TDOX_Base::Attribute_Write_AsBoolean(PXMLNode node, const TXmlName& name, bool value)
{
    WriteAttributeBytes(node, name, BoolText(value));
}

bool TDOX_Base::Attribute_Read_AsBoolean(PXMLNode node, const TXmlName& name, bool def)
{
    const auto t = AttributeText(node, name);
    return t ? BoolFromText(*t) : def;
}

void TDOX_Base::Attribute_Write_AsInteger(PXMLNode node, const TXmlName& name, qint32 value)
{
    WriteAttributeBytes(node, name, TNumberText(value).View());
}

qint32 TDOX_Base::Attribute_Read_AsInteger(PXMLNode node, const TXmlName& name, qint32 def)
{
    return IntOr(AttributeText(node, name), def);
}

void TDOX_Base::Attribute_Write_AsLongInt(PXMLNode node, const TXmlName& name, qint64 value)
{
    WriteAttributeBytes(node, name, TNumberText(value).View());
}

qint64 TDOX_Base::Attribute_Read_AsLongInt(PXMLNode node, const TXmlName& name, qint64 def)
{
    return IntOr(AttributeText(node, name), def);
}

void TDOX_Base::Attribute_Write_AsSingle(PXMLNode node, const TXmlName& name, float value)
{
    WriteAttribute(node, name, DoubleText(double(value)));
}

float TDOX_Base::Attribute_Read_AsSingle(PXMLNode node, const TXmlName& name, float def)
{
    return DoubleOr(AttributeText(node, name), def);
}

void TDOX_Base::Attribute_Write_AsDouble(PXMLNode node, const TXmlName& name, double value)
{
    WriteAttribute(node, name, DoubleText(value));
}

double TDOX_Base::Attribute_Read_AsDouble(PXMLNode node, const TXmlName& name, double def)
{
    return DoubleOr(AttributeText(node, name), def);
}

void TDOX_Base::Attribute_Write_AsDate(PXMLNode node, const TXmlName& name, TDateTime value)
{
    WriteAttributeBytes(node, name, TDateText(value, ZoltTime::tfDate).View());
}

TDateTime TDOX_Base::Attribute_Read_AsDate(PXMLNode node, const TXmlName& name, TDateTime def)
{
    return DateTimeOr(AttributeText(node, name), ZoltTime::tfDate, def);
}

void TDOX_Base::Attribute_Write_AsTime(PXMLNode node, const TXmlName& name, TDateTime value)
{
    WriteAttributeBytes(node, name, TDateText(value, ZoltTime::tfTime).View());
}

TDateTime TDOX_Base::Attribute_Read_AsTime(PXMLNode node, const TXmlName& name, TDateTime def)
{
    return DateTimeOr(AttributeText(node, name), ZoltTime::tfTime, def);
}

void TDOX_Base::Attribute_Write_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime value)
{
    WriteAttributeBytes(node, name, TDateText(value, ZoltTime::tfDateTime).View());
}

TDateTime TDOX_Base::Attribute_Read_AsDateTime(PXMLNode node, const TXmlName& name, TDateTime def)
{
    return DateTimeOr(AttributeText(node, name), ZoltTime::tfDateTime, def);
}

void TDOX_Base::Attribute_Write_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime value)
{
    WriteAttributeBytes(node, name, TDateText(value, ZoltTime::tfDateTimeZ).View());
}

TDateTime TDOX_Base::Attribute_Read_AsDateTimeZ(PXMLNode node, const TXmlName& name, TDateTime def)
{
    return DateTimeOr(AttributeText(node, name), ZoltTime::tfDateTimeZ, def);
}

// ---- pretty form

QString TDOX_Base::XmlToPrettyFormat(const QString& xmlStr)
{
    try {
        const QStringView t = xmlStr.startsWith(QChar(0xFEFF)) ? QStringView(xmlStr).mid(1) : QStringView(xmlStr);
        std::string u(size_t(t.size()) * 3, '\0');
        const auto n = EncodeUtf8(t, u.data(), false);
        if (!n)
            return QString();
        pugi::xml_document doc;
        const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments
            | pugi::parse_pi | pugi::parse_doctype;
        if (!doc.load_buffer(u.data(), *n, flags, pugi::encoding_utf8))
            return QString();
        WriterOptions o;
        o.indent = itIndent;
        o.lineBreak = "\r\n";
        TSink out;
        bool first = true;
        for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
            if (IsEmptyText(c))
                continue;
            if (!first)
                out.Put(o.lineBreak);
            first = false;
            WriteNode(out, c, o, 0);
        }
        const QByteArray bytes = out.Take();
        return TextOf(bytes.constData(), size_t(bytes.size()));
    } catch (...) {
        return QString();
    }
}
