#include "foundation/Zolt_XML_WellFormed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using Byte = unsigned char;

bool IsSpace(Byte c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

// The characters XML 1.0 can hold.
bool IsXmlChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartChar(uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6)
        || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
        || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Byte tables for the hot loops: a true entry is a byte that may stand as it is and needs
// no further look. Everything else (markup, references, control bytes, the first byte of a
// multi-byte character) is looked at one by one.
struct TTables {
    std::array<bool, 256> Text{};        // character data
    std::array<bool, 256> AttrDouble{};  // attribute value in double quotes
    std::array<bool, 256> AttrSingle{};  // attribute value in single quotes
    std::array<bool, 256> NameChar{};    // ASCII name characters
    std::array<bool, 256> NameStart{};   // ASCII characters that may begin a name

    TTables()
    {
        for (int c = 0x20; c < 0x80; ++c) {
            Text[c] = c != '<' && c != '&' && c != ']';
            AttrDouble[c] = c != '<' && c != '&' && c != '"';
            AttrSingle[c] = c != '<' && c != '&' && c != '\'';
            NameChar[c] = IsNameChar(uint32_t(c));
            NameStart[c] = IsNameStartChar(uint32_t(c));
        }
        for (int c : {0x09, 0x0A, 0x0D})
            Text[c] = AttrDouble[c] = AttrSingle[c] = true;
    }
};

const TTables& Tables()
{
    static const TTables t;
    return t;
}

// Eight bytes at a time: how many leading bytes of the word at p are printable ASCII other
// than a, b and c (8 when all are). The lowest flagged byte of each test is exact.
int PlainPrefix(const Byte* p, uint64_t a, uint64_t b, uint64_t c)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t x;
    std::memcpy(&x, p, 8);
    auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const uint64_t bad = (x & kHigh) | ((x - kOnes * 0x20) & ~x & kHigh) | hasZero(x ^ (kOnes * a))
        | hasZero(x ^ (kOnes * b)) | hasZero(x ^ (kOnes * c));
    if (bad == 0)
        return 8;
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(bad) >> 3;
    else
        return 0;   // the byte-by-byte path decides
}

struct TName {
    const Byte* Text;
    size_t Size;
    bool operator==(const TName& o) const
    {
        return Size == o.Size && Text[0] == o.Text[0] && std::memcmp(Text, o.Text, Size) == 0;
    }
    bool operator<(const TName& o) const
    {
        if (Size != o.Size)
            return Size < o.Size;
        return std::memcmp(Text, o.Text, Size) < 0;
    }
};

class TChecker {
public:
    // tolerant: characters XML cannot hold are taken inside values (and noted), else fatal.
    TChecker(const char* data, size_t size, bool tolerant, ZoltXml::TDocumentIndex* index = nullptr)
        : P(reinterpret_cast<const Byte*>(data)), E(P + size), T(Tables()), FTolerant(tolerant), FBase(P),
          FIndex(size < 0xFFFFFFFFull ? index : nullptr)
    {
        if (FIndex) {
            // Room for what documents of records hold: an element in every 160 bytes, an
            // attribute in every 40; reserved, not touched, until filled.
            FIndex->Elements.reserve(size / 160 + 16);
            FIndex->Attributes.reserve(size / 40 + 16);
        }
    }

    // After a successful Run: whether a value held a character XML cannot hold.
    bool Dropped() const { return FDropped; }

    bool Run()
    {
        if (StartsWith("<?xml") && E - P > 5 && IsSpace(P[5])) {
            P += 5;
            if (!XmlDecl())
                return false;
        }
        if (!Misc())
            return false;
        if (P >= E || *P != '<')
            return false;              // text before the root, or no root at all
        if (!Root())
            return false;
        return Misc() && P == E;       // only comments, PIs and blanks after the root
    }

private:
    const Byte* P;
    const Byte* E;
    const TTables& T;
    const bool FTolerant;
    bool FDropped = false;
    bool FSawControl = false;      // SkipPlain passed a tab, LF or CR
    std::vector<TName> FOpen;      // the elements open around the current position
    std::vector<TName> FAttrs;     // the attribute names of the current start tag
    std::vector<TName> FSorted;
    // Indexing: the open elements' places in the index and their last children so far.
    const Byte* const FBase;
    ZoltXml::TDocumentIndex* const FIndex;
    struct TOpenElement {
        quint32 Element;
        quint32 LastChild;
    };
    std::vector<TOpenElement> FOpenIndexed;

    quint32 Offset(const Byte* p) const { return quint32(p - FBase); }

    // A new element whose '<' is at start and whose name was just read; linked to its parent.
    void IndexElement(const Byte* start, const TName& name)
    {
        using TIndex = ZoltXml::TDocumentIndex;
        const quint32 self = quint32(FIndex->Elements.size());
        TIndex::TElement e;
        e.Start = Offset(start);
        e.End = 0;
        e.Name = Offset(name.Text);
        e.NameSize = quint32(name.Size);
        e.ContentBegin = e.ContentEnd = 0;
        e.FirstAttribute = quint32(FIndex->Attributes.size());
        e.AttributeCount = 0;
        e.FirstChild = e.NextSibling = TIndex::kNone;
        FIndex->Elements.push_back(e);
        if (!FOpenIndexed.empty()) {
            TOpenElement& parent = FOpenIndexed.back();
            if (parent.LastChild == TIndex::kNone)
                FIndex->Elements[parent.Element].FirstChild = self;
            else
                FIndex->Elements[parent.LastChild].NextSibling = self;
            parent.LastChild = self;
        }
    }

    bool StartsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return size_t(E - P) >= n && std::memcmp(P, s, n) == 0;
    }

    bool Literal(const char* s)
    {
        if (!StartsWith(s))
            return false;
        P += std::strlen(s);
        return true;
    }

    // The hot loops work on local copies of the position: P is a member, and a store to it
    // could alias the bytes read through it, which would keep it out of a register.
    bool SkipSpace()
    {
        const Byte* p = P;
        const Byte* const e = E;
        while (p < e && IsSpace(*p))
            ++p;
        const bool any = p != P;
        P = p;
        return any;
    }

    // Decodes one character of strict UTF-8 at P (no overlong forms, no surrogates, nothing
    // above U+10FFFF) and moves past it.
    bool NextChar(uint32_t& c)
    {
        if (P >= E)
            return false;
        const Byte b = *P;
        if (b < 0x80) {
            c = b;
            ++P;
            return true;
        }
        int more;
        Byte lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            c = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            c = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (E - P <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const Byte x = P[i];
            if (x < (i == 1 ? lo : 0x80) || x > (i == 1 ? hi : 0xBF))
                return false;
            c = (c << 6) | (x & 0x3F);
        }
        P += more + 1;
        return true;
    }

    bool XmlCharAt()
    {
        uint32_t c;
        return NextChar(c) && IsXmlChar(c);
    }

    // A character inside an attribute value or element text that is not plain: a control
    // byte, or the first byte of a multi-byte character. What XML cannot hold is taken
    // when tolerant (reading drops it); a raw '<' or bytes that are no UTF-8 never are.
    bool ValueCharAt()
    {
        const Byte b = *P;
        if (b < 0x20) {
            ++P;
            return Forbidden();
        }
        if (b < 0x80)
            return false;
        uint32_t c;
        if (!NextChar(c))
            return false;
        return IsXmlChar(c) || Forbidden();    // decoded, only U+FFFE and U+FFFF are left out
    }

    bool Forbidden()
    {
        FDropped = true;
        return FTolerant;
    }

    bool Name(TName& name)
    {
        const Byte* s = P;
        uint32_t c;
        if (P < E && *P < 0x80) {
            if (!T.NameStart[*P])
                return false;
            ++P;
        } else if (!NextChar(c) || !IsNameStartChar(c)) {
            return false;
        }
        // Names are short: a table loop is faster on them than sixteen-byte scans.
        for (;;) {
            const Byte* p = P;
            const Byte* const e = E;
            const bool* const nameChar = T.NameChar.data();
            while (p < e && nameChar[*p])
                ++p;
            P = p;
            if (P >= E || *P < 0x80)
                break;
            const Byte* before = P;
            if (!NextChar(c))
                return false;
            if (!IsNameChar(c)) {
                P = before;
                break;
            }
        }
        name = {s, size_t(P - s)};
        return true;
    }

    // Moves P over a run of bytes that the table lets stand as they are; a, b and c are
    // the printable bytes the table stops at.
    void SkipPlain(const std::array<bool, 256>& plain, Byte a, Byte b, Byte c)
    {
        const Byte* p = P;
        const Byte* const e = E;
#ifdef __SSE2__
        // Sixteen at a time: a byte below 0x20 or beyond ASCII (both below 0x20 as signed
        // bytes), or one of a, b and c, stops the run; the lines below look at it.
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i ca = _mm_set1_epi8(char(a)), cb = _mm_set1_epi8(char(b)), cc = _mm_set1_epi8(char(c));
        for (;;) {
            while (e - p >= 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, ca)),
                                                  _mm_or_si128(_mm_cmpeq_epi8(x, cb), _mm_cmpeq_epi8(x, cc)));
                const unsigned m = unsigned(_mm_movemask_epi8(stop));
                if (m != 0) {
                    p += std::countr_zero(m);
                    break;
                }
                p += 16;
            }
            if (e - p >= 16) {
                if (plain[*p]) {
                    FSawControl |= *p < 0x20;
                    ++p;                   // tab, LF or CR
                    continue;
                }
                P = p;
                return;
            }
            break;
        }
#endif
        for (;;) {
            while (e - p >= 8) {
                const int n = PlainPrefix(p, a, b, c);
                p += n;
                if (n < 8)
                    break;
            }
            if (p < e && plain[*p]) {
                FSawControl |= *p < 0x20;
                ++p;                   // tab, LF, CR, or the last few bytes
            } else {
                break;
            }
        }
        P = p;
    }

    bool Eq()
    {
        SkipSpace();
        if (P >= E || *P != '=')
            return false;
        ++P;
        SkipSpace();
        return true;
    }

    // A quoted value of the declaration; its text without the quotes.
    bool DeclValue(TName& value)
    {
        if (P >= E || (*P != '"' && *P != '\''))
            return false;
        const Byte q = *P++;
        const Byte* s = P;
        while (P < E && *P != q)
            ++P;
        if (P >= E)
            return false;
        value = {s, size_t(P - s)};
        ++P;
        return true;
    }

    // After "<?xml" and before its blank: version, then the optional encoding and
    // standalone, in this order, each after a blank.
    bool XmlDecl()
    {
        TName v;
        SkipSpace();
        if (!Literal("version") || !Eq() || !DeclValue(v))
            return false;
        if (v.Size < 3 || v.Text[0] != '1' || v.Text[1] != '.')
            return false;
        for (size_t i = 2; i < v.Size; ++i)
            if (v.Text[i] < '0' || v.Text[i] > '9')
                return false;
        bool space = SkipSpace();
        if (space && Literal("encoding")) {
            if (!Eq() || !DeclValue(v) || v.Size == 0)
                return false;
            auto alpha = [](Byte c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            if (!alpha(v.Text[0]))
                return false;
            for (size_t i = 1; i < v.Size; ++i) {
                const Byte c = v.Text[i];
                if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-')
                    return false;
            }
            space = SkipSpace();
        }
        if (space && Literal("standalone")) {
            if (!Eq() || !DeclValue(v))
                return false;
            const bool yes = v.Size == 3 && std::memcmp(v.Text, "yes", 3) == 0;
            const bool no = v.Size == 2 && std::memcmp(v.Text, "no", 2) == 0;
            if (!yes && !no)
                return false;
            SkipSpace();
        }
        return Literal("?>");
    }

    // Comments, processing instructions and blanks outside the root; stops before anything
    // else. A document type declaration fails.
    bool Misc()
    {
        while (P < E) {
            if (SkipSpace())
                continue;
            if (Literal("<!--")) {
                if (!Comment())
                    return false;
            } else if (Literal("<?")) {
                if (!PI())
                    return false;
            } else if (StartsWith("<!")) {
                return false;
            } else {
                return true;
            }
        }
        return true;
    }

    // After "<!--": no "--" inside, ends with "-->".
    bool Comment()
    {
        while (P < E) {
            const Byte c = *P;
            if (c == '-') {
                if (E - P >= 2 && P[1] == '-')
                    return E - P >= 3 && P[2] == '>' ? (P += 3, true) : false;
                ++P;
            } else if (c >= 0x20 && c < 0x80) {
                ++P;
            } else if (!XmlCharAt()) {
                return false;
            }
        }
        return false;
    }

    // After "<?": a target other than "xml" in any letter case (a declaration anywhere but
    // at the start is not one), then "?>" or a blank and text up to "?>".
    bool PI()
    {
        TName target;
        if (!Name(target))
            return false;
        if (target.Size == 3 && (target.Text[0] | 0x20) == 'x' && (target.Text[1] | 0x20) == 'm'
            && (target.Text[2] | 0x20) == 'l')
            return false;
        if (Literal("?>"))
            return true;
        if (!SkipSpace())
            return false;
        while (P < E) {
            if (*P == '?' && E - P >= 2 && P[1] == '>') {
                P += 2;
                return true;
            }
            if (*P >= 0x20 && *P < 0x80)
                ++P;
            else if (!XmlCharAt())
                return false;
        }
        return false;
    }

    // After "<![CDATA[": text up to "]]>".
    bool CData()
    {
        while (P < E) {
            if (*P == ']' && E - P >= 3 && P[1] == ']' && P[2] == '>') {
                P += 3;
                return true;
            }
            if (T.Text[*P] || *P == '<' || *P == '&' || *P == ']')
                ++P;
            else if (!ValueCharAt())
                return false;
        }
        return false;
    }

    // At '&': one of the five predefined entities, or a character reference to a character
    // XML can hold.
    bool Reference()
    {
        ++P;
        if (P < E && *P == '#') {
            ++P;
            const bool hex = P < E && *P == 'x';
            if (hex)
                ++P;
            uint32_t v = 0;
            int digits = 0;
            while (P < E) {
                const Byte c = *P;
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else
                    break;
                v = std::min<uint32_t>(v * (hex ? 16 : 10) + uint32_t(d), 0x110000);
                ++digits;
                ++P;
            }
            if (digits == 0 || P >= E || *P != ';' || !IsXmlChar(v))
                return false;
            ++P;
            return true;
        }
        TName name;
        if (!Name(name) || P >= E || *P != ';')
            return false;
        ++P;
        static const char* const predefined[] = {"lt", "gt", "amp", "apos", "quot"};
        for (const char* p : predefined)
            if (name.Size == std::strlen(p) && std::memcmp(name.Text, p, name.Size) == 0)
                return true;
        return false;
    }

    // A quoted value; value is its text between the quotes, and resolved tells whether
    // reading it changes it (a reference, a tab, LF or CR in it).
    bool AttValue(TName& value, bool& resolved)
    {
        if (P >= E || (*P != '"' && *P != '\''))
            return false;
        const Byte q = *P++;
        const Byte* const begin = P;
        const std::array<bool, 256>& plain = q == '"' ? T.AttrDouble : T.AttrSingle;
        FSawControl = false;
        bool resolve = false;
        for (;;) {
            SkipPlain(plain, '<', '&', q);
            if (P >= E)
                return false;
            const Byte c = *P;
            if (c == q) {
                value = {begin, size_t(P - begin)};
                resolved = resolve || FSawControl;
                ++P;
                return true;
            }
            if (c == '&') {
                resolve = true;
                if (!Reference())
                    return false;
            } else if (!ValueCharAt()) {
                return false;          // a raw '<' (the other quote is plain)
            }
        }
    }

    bool UniqueAttributes()
    {
        const size_t n = FAttrs.size();
        if (n <= 12) {
            // A name is compared with the earlier ones only when its length and last byte
            // were seen before: usually never.
            uint64_t seen = 0;
            for (size_t i = 0; i < n; ++i) {
                const TName& a = FAttrs[i];
                const uint64_t bit = uint64_t(1) << ((a.Size * 7 + a.Text[a.Size - 1]) & 63);
                if (seen & bit) {
                    for (size_t j = 0; j < i; ++j)
                        if (a == FAttrs[j])
                            return false;
                }
                seen |= bit;
            }
            return true;
        }
        FSorted = FAttrs;
        std::sort(FSorted.begin(), FSorted.end());
        return std::adjacent_find(FSorted.begin(), FSorted.end()) == FSorted.end();
    }

    // After '<': the name, the attributes, then "/>" or '>' (the element is then open).
    bool StartTag()
    {
        const Byte* const start = P - 1;
        TName name;
        if (!Name(name))
            return false;
        if (FIndex)
            IndexElement(start, name);
        FAttrs.clear();
        for (;;) {
            const bool space = SkipSpace();
            if (P >= E)
                return false;
            if (*P == '/') {
                if (E - P < 2 || P[1] != '>')
                    return false;
                P += 2;
                if (FIndex) {
                    auto& e = FIndex->Elements.back();
                    e.End = e.ContentBegin = e.ContentEnd = Offset(P);
                }
                return UniqueAttributes();
            }
            if (*P == '>') {
                ++P;
                FOpen.push_back(name);
                if (FIndex) {
                    FIndex->Elements.back().ContentBegin = Offset(P);
                    FOpenIndexed.push_back({quint32(FIndex->Elements.size() - 1), ZoltXml::TDocumentIndex::kNone});
                }
                return UniqueAttributes();
            }
            TName attr;
            TName value;
            bool resolved = false;
            if (!space || !Name(attr) || !Eq() || !AttValue(value, resolved))
                return false;
            FAttrs.push_back(attr);
            if (FIndex) {
                FIndex->Attributes.push_back({Offset(attr.Text), quint32(attr.Size), Offset(value.Text),
                                              quint32(value.Size), resolved});
                ++FIndex->Elements.back().AttributeCount;
            }
        }
    }

    // After "</": the name of the innermost open element.
    bool EndTag()
    {
        const Byte* const start = P - 2;
        TName name;
        if (!Name(name) || FOpen.empty() || !(name == FOpen.back()))
            return false;
        SkipSpace();
        if (P >= E || *P != '>')
            return false;
        ++P;
        FOpen.pop_back();
        if (FIndex) {
            auto& e = FIndex->Elements[FOpenIndexed.back().Element];
            e.ContentEnd = Offset(start);
            e.End = Offset(P);
            FOpenIndexed.pop_back();
        }
        return true;
    }

    // Character data up to the next '<' (or the end).
    bool CharData()
    {
        for (;;) {
            SkipPlain(T.Text, '<', '&', ']');
            if (P >= E || *P == '<')
                return true;
            const Byte c = *P;
            if (c == '&') {
                if (!Reference())
                    return false;
            } else if (c == ']') {
                if (E - P >= 3 && P[1] == ']' && P[2] == '>')
                    return false;
                ++P;
            } else if (!ValueCharAt()) {
                return false;
            }
        }
    }

    // The root element and everything inside it, without recursion.
    bool Root()
    {
        ++P;
        if (!StartTag())
            return false;
        while (!FOpen.empty()) {
            if (P >= E)
                return false;
            if (*P != '<') {
                if (!CharData())
                    return false;
                continue;
            }
            const Byte next = E - P >= 2 ? P[1] : 0;
            bool ok;
            if (next == '/') {
                P += 2;
                ok = EndTag();
            } else if (next == '?') {
                P += 2;
                ok = PI();
            } else if (next != '!') {
                ++P;
                ok = StartTag();
            } else if (Literal("<!--")) {
                ok = Comment();
            } else if (Literal("<![CDATA[")) {
                ok = CData();
            } else {
                ok = false;            // no declarations inside the root
            }
            if (!ok)
                return false;
        }
        return true;
    }
};

} // namespace

namespace ZoltXml {

bool IsWellFormed(const char* data, size_t size)
{
    if (!data)
        return false;
    return TChecker(data, size, false).Run();
}

TDocumentCheck CheckDocument(const char* data, size_t size)
{
    if (!data)
        return TDocumentCheck::Refused;
    TChecker checker(data, size, true);
    if (!checker.Run())
        return TDocumentCheck::Refused;
    return checker.Dropped() ? TDocumentCheck::WellFormedWhenDropped : TDocumentCheck::WellFormed;
}

TDocumentCheck CheckDocument(const char* data, size_t size, TDocumentIndex& index)
{
    index.Elements.clear();
    index.Attributes.clear();
    index.Complete = false;
    if (!data)
        return TDocumentCheck::Refused;
    TChecker checker(data, size, true, &index);
    if (!checker.Run()) {
        index.Elements.clear();
        index.Attributes.clear();
        return TDocumentCheck::Refused;
    }
    if (checker.Dropped())
        return TDocumentCheck::WellFormedWhenDropped;
    index.Complete = size < 0xFFFFFFFFull;
    return TDocumentCheck::WellFormed;
}

size_t DropForbiddenCharacters(char* data, size_t size)
{
    // In strict UTF-8, EF BF BE and EF BF BF are always U+FFFE and U+FFFF (EF only ever
    // leads a character), and a byte below 0x20 is always a character of its own.
    const Byte* in = reinterpret_cast<const Byte*>(data);
    const Byte* const end = in + size;
    Byte* out = reinterpret_cast<Byte*>(data);
    while (in < end) {
        const Byte b = *in;
        if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) {
            ++in;
        } else if (b == 0xEF && end - in >= 3 && in[1] == 0xBF && (in[2] == 0xBE || in[2] == 0xBF)) {
            in += 3;
        } else {
            *out++ = b;
            ++in;
        }
    }
    return size_t(out - reinterpret_cast<Byte*>(data));
}

} // namespace ZoltXml
