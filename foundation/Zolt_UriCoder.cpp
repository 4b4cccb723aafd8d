/*
 * Escapes text for URLs, reverses that, and converts between a URL and its parts. Both encoders
 * walk the text by code point and write the UTF-8 bytes of what they escape. Decoding yields one
 * character per byte, so getting non-ASCII text back takes Decode and then UnUTF8: "%C3%A9"
 * becomes two characters first and "é" after that. Split and Build leave query keys as they stand,
 * and only Build can encode values.
 */
#include "foundation/Zolt_UriCoder.h"

#include "foundation/Util_Hex.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_StrUtils.h"

namespace {

void AppendEscaped(QString& out, uchar byte)
{
    out += QLatin1Char('%');
    out += Util_Hex::THexTool::ByteToHex(byte);
}

// The code point starting at s[i]; advances i past it. A lone surrogate reads as U+FFFD.
char32_t NextCodePoint(const QString& s, qsizetype& i)
{
    const char16_t c = s.at(i++).unicode();
    // A high surrogate joins only with a low one right after it, and i then moves by two: D83D
    // DE00 reads as U+1F600.
    if (QChar::isHighSurrogate(c) && i < s.size() && QChar::isLowSurrogate(s.at(i).unicode()))
        return QChar::surrogateToUcs4(c, s.at(i++).unicode());
    if (QChar::isSurrogate(c))
        return 0xFFFD;
    return c;
}

// The lead byte carries the highest bits and tells the length; every further byte carries six
// bits. U+20AC becomes E2 82 AC.
void AppendUtf8Escaped(QString& out, char32_t cp)
{
    if (cp < 0x80) {
        AppendEscaped(out, uchar(cp));
    } else if (cp < 0x800) {
        AppendEscaped(out, uchar(0xC0 | (cp >> 6)));
        AppendEscaped(out, uchar(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        AppendEscaped(out, uchar(0xE0 | (cp >> 12)));
        AppendEscaped(out, uchar(0x80 | ((cp >> 6) & 0x3F)));
        AppendEscaped(out, uchar(0x80 | (cp & 0x3F)));
    } else {
        AppendEscaped(out, uchar(0xF0 | (cp >> 18)));
        AppendEscaped(out, uchar(0x80 | ((cp >> 12) & 0x3F)));
        AppendEscaped(out, uchar(0x80 | ((cp >> 6) & 0x3F)));
        AppendEscaped(out, uchar(0x80 | (cp & 0x3F)));
    }
}

bool IsSafe(char16_t c)
{
    // Plain range tests keep this to ASCII; a Unicode letter test would also let "é" through
    // unescaped.
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'!': case u'\'': case u'(': case u')': case u'*': case u'-': case u'.': case u'_': case u'~':
        return true;
    default:
        return false;
    }
}

} // namespace

QString TUriCoder::Encode(const QString& aSrc, bool spaceToPlus)
{
    QString out;
    // Enough when each character is ASCII; others can take more, such as nine for U+20AC, and the
    // string then grows.
    out.reserve(aSrc.size() * 3);
    for (qsizetype i = 0; i < aSrc.size();) {
        const char32_t cp = NextCodePoint(aSrc, i);
        // The range is tested before narrowing to 16 bits, or U+10041 would be cut down to "A".
        if (cp < 0x80 && IsSafe(char16_t(cp)))
            out += QChar(char16_t(cp));
        else if (cp == U' ' && spaceToPlus)
            out += QLatin1Char('+');
        else
            AppendUtf8Escaped(out, cp);
    }
    return out;
}

QString TUriCoder::EncodeEx(const QString& s, const TUnsafeCharSet& unsafeChars)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const char16_t c = s.at(i).unicode();
        // Surrogates lie above U+20AC, so pairs always take the escaping branch and are never
        // copied by halves. "%" is copied unless the caller lists it.
        if (unsafeChars.Contains(c) || c < 0x20 || c >= 0x20AC) {
            // Escaped characters are written as their UTF-8 bytes, so that the receiver reads
            // back the same character (a surrogate pair is one character).
            AppendUtf8Escaped(out, NextCodePoint(s, i));
        } else {
            out += QChar(c);
            // Only this branch steps i itself; NextCodePoint does so in the other.
            ++i;
        }
    }
    return out;
}

QString TUriCoder::Decode(const QString& aSrc)
{
    QString out;
    out.reserve(aSrc.size());
    for (qsizetype i = 0; i < aSrc.size(); ++i) {
        const QChar c = aSrc.at(i);
        if (c == QLatin1Char('+')) {
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('%')) {
            // At the end of the text mid returns fewer than two characters: a final "%4" is read
            // as U+0004, while a bare "%" has no digits and throws.
            const QString digits = aSrc.mid(i + 1, 2);
            int value = digits.isEmpty() ? -1 : 0;
            for (QChar d : digits) {
                const int v = Util_Hex::THexTool::DigitValue(d);   // -1: no escape
                if (v < 0) {
                    value = -1;
                    break;
                }
                // "%41" gives 4 * 16 + 1 = 65, "A".
                value = value * 16 + v;
            }
            if (value < 0)
                throw EZoltError(QStringLiteral("'%1' is not a valid percent escape").arg(QLatin1Char('%') + digits));
            out += QChar(char16_t(value));
            // Skips the digits; the loop's own step covers the "%".
            i += digits.size();
        } else {
            out += c;
        }
    }
    return out;
}

bool TUriCoder::IsUTF8(const QString& s)
{
    QByteArray bytes;
    bytes.reserve(s.size());
    for (QChar c : s) {
        if (c.unicode() > 0xFF)
            return false;
        bytes += char(c.unicode());
    }
    QString decoded;
    return Zolt::DecodeUtf8Strict(bytes, decoded);
}

QString TUriCoder::UnUTF8(const QString& s)
{
    if (!IsUTF8(s))
        return s;
    QString decoded;
    // toLatin1 loses nothing here, since IsUTF8 has ruled out characters above U+00FF.
    Zolt::DecodeUtf8Strict(s.toLatin1(), decoded);
    return decoded;
}

TUrlRec TUriCoder::Split(const QString& url)
{
    TUrlRec rec;
    // The query is cut off first, so that "://", "/" or ":" inside a value cannot be taken for
    // part of the address.
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    const QString address = question < 0 ? url : url.left(question);
    QString query = question < 0 ? QString() : url.mid(question + 1);

    // Without "://" the address part is not kept: "a/b?x=1" fills only the query lists.
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        rec.Protocol = address.left(schemeEnd);
        const QString rest = address.mid(schemeEnd + 3);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // A host without a path after it ("https://server") is still the host.
        const QString host = slash < 0 ? rest : rest.left(slash);
        if (slash >= 0)
            rec.Path = rest.mid(slash + 1);
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            rec.Domain = host;
        } else {
            rec.Domain = host.left(colon);
            bool ok = false;
            // A port that is not a decimal number in range counts as none given.
            const qint32 port = host.mid(colon + 1).toInt(&ok, 10);
            rec.Port = ok ? port : 0;
        }
    }

    // "a=1&b&c=x=y" gives the keys a, b, c and the values "1", "" and "x=y". Both lists grow
    // together, which Build relies on.
    while (!query.isEmpty()) {
        QString pair = Fetch(query, QStringLiteral("&"));
        const QString key = Fetch(pair, QStringLiteral("="));
        rec.QueryK.append(key);
        rec.QueryV.append(pair);   // what is left after the first "=", may hold more "="
    }
    return rec;
}

QString TUriCoder::Build(const TUrlRec& url, bool encode, bool spaceToPlus)
{
    QString out = url.Protocol.isEmpty() ? QStringLiteral("http://") : url.Protocol + QLatin1String("://");
    out += url.Domain;
    if (url.Port > 0)
        out += QLatin1Char(':') + QString::number(url.Port);
    if (!url.Path.startsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    out += url.Path;
    // Also keeps the loop below from indexing past the end of QueryV.
    if (url.QueryK.size() != url.QueryV.size())
        throw EZoltError(QStringLiteral("Url key/value mismatch"));
    for (qsizetype i = 0; i < url.QueryK.size(); ++i) {
        out += i == 0 ? QLatin1Char('?') : QLatin1Char('&');
        out += url.QueryK.at(i);
        out += QLatin1Char('=');
        // Values from Split are still escaped, so encoding them here escapes them twice: "a%20b"
        // becomes "a%2520b".
        out += encode ? Encode(url.QueryV.at(i), spaceToPlus) : url.QueryV.at(i);
    }
    return out;
}
