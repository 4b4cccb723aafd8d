#include "foundation/Zolt_Common.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOLT_BASE64_SSE 1
#endif

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringDecoder>

EZoltError::EZoltError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}

QString EZoltError::Message() const
{
    return QString::fromUtf8(what());
}

namespace Zolt {

QString Trim(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString TrimLeft(const QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && s.at(b).unicode() <= 0x20)
        ++b;
    return b == 0 ? s : s.mid(b);
}

QString TrimRight(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && s.at(e - 1).unicode() <= 0x20)
        --e;
    return e == s.size() ? s : s.left(e);
}

QString UpperAscii(const QString& s)
{
    QString r = s;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const char16_t c = r.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            r[i] = QChar(char16_t(c - 32));
    }
    return r;
}

bool DecodeUtf8Strict(const QByteArray& bytes, QString& out)
{
    QStringDecoder dec(QStringConverter::Utf8,
                       QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError())
        return false;
    out = s;
    return true;
}

qsizetype Base64LinesSize(qsizetype size)
{
    const qsizetype chars = (size + 2) / 3 * 4;
    return chars + (chars > 0 ? (chars - 1) / 76 : 0);
}

void Base64LinesTo(const char* data, qsizetype n, char* o)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The two characters of every 12 bits, for the whole lines.
    static const auto pairs = [] {
        std::array<quint16, 4096> t{};
        for (int v = 0; v < 4096; ++v)
            t[size_t(v)] = quint16(quint8(alphabet[v >> 6]) | quint8(alphabet[v & 63]) << 8);
        return t;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    // Whole lines first: 57 bytes make the 76 characters of one line, each line but the
    // last followed by LF.
    const qsizetype wholeLines = n / 57;
    for (qsizetype line = 0; line < wholeLines; ++line) {
        if (line > 0)
            *o++ = '\n';
        for (int k = 0; k < 19; ++k, i += 3) {
            const quint32 q = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | quint32(in[i + 2]);
            const quint16 hi = pairs[q >> 12];
            const quint16 lo = pairs[q & 4095];
            o[0] = char(hi);
            o[1] = char(hi >> 8);
            o[2] = char(lo);
            o[3] = char(lo >> 8);
            o += 4;
        }
    }
    if (i == n)
        return;
    if (wholeLines > 0)
        *o++ = '\n';
    for (; i + 3 <= n; i += 3) {
        const quint32 q = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | quint32(in[i + 2]);
        o[0] = alphabet[q >> 18];
        o[1] = alphabet[(q >> 12) & 63];
        o[2] = alphabet[(q >> 6) & 63];
        o[3] = alphabet[q & 63];
        o += 4;
    }
    if (n - i == 1) {
        const quint32 q = quint32(in[i]) << 16;
        o[0] = alphabet[q >> 18];
        o[1] = alphabet[(q >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (n - i == 2) {
        const quint32 q = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8);
        o[0] = alphabet[q >> 18];
        o[1] = alphabet[(q >> 12) & 63];
        o[2] = alphabet[(q >> 6) & 63];
        o[3] = '=';
    }
}

QByteArray Base64Lines(const QByteArray& data)
{
    QByteArray out(Base64LinesSize(data.size()), Qt::Uninitialized);
    Base64LinesTo(data.constData(), data.size(), out.data());
    return out;
}

#ifdef ZOLT_BASE64_SSE
namespace {

// Decodes whole blocks of 16 alphabet characters into 12 bytes each with SSE4.1, from in
// while at least `minimum` characters remain; stops at the first block holding anything
// else (white space, padding, a fault), which the caller decodes one by one. Writes 16
// bytes per block, so out needs 4 bytes of room beyond what it keeps. Returns the
// characters consumed; out advances by three quarters of them.
__attribute__((target("ssse3,sse4.1"))) qint64 DecodeBlocksSse(const unsigned char* in, qint64 available,
                                                               char*& out)
{
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                        0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qint64 done = 0;
    while (available - done >= 16) {
        __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(text, 4), mask2F);
        const __m128i lo = _mm_shuffle_epi8(lutLo, _mm_and_si128(text, mask2F));
        const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
        if (!_mm_testz_si128(lo, hi))
            break;   // not 16 alphabet characters
        const __m128i eq2F = _mm_cmpeq_epi8(text, mask2F);
        text = _mm_add_epi8(text, _mm_shuffle_epi8(lutRoll, _mm_add_epi8(eq2F, hiNibbles)));
        const __m128i merged = _mm_maddubs_epi16(text, _mm_set1_epi32(0x01400140));
        const __m128i bytes = _mm_shuffle_epi8(_mm_madd_epi16(merged, _mm_set1_epi32(0x00011000)), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        out += 12;
        done += 16;
    }
    return done;
}

bool HasSse41()
{
    static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return has;
}

} // namespace
#endif

bool Base64Decode(const QByteArray& text, QByteArray& out)
{
    // One pass with a table: white space is skipped; the standard alphabet only; padding
    // only at the end of the last whole quantum.
    static const auto table = [] {
        std::array<qint8, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
        for (unsigned char c : {' ', '\t', '\r', '\n', '\f', '\v'})
            t[c] = -2;
        t[static_cast<unsigned char>('=')] = -3;
        return t;
    }();

    QByteArray result;
    result.resize(text.size() / 4 * 3 + 3 + 16);   // room for the last wide store
    char* dst = result.data();
    quint32 quantum = 0;
    int filled = 0;   // sextets in the current quantum
    int pad = 0;      // '=' seen
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    const unsigned char* const end = p + text.size();
#ifdef ZOLT_BASE64_SSE
    const bool wide = HasSse41();
#endif
    while (p < end) {
        // Whole quanta of the alphabet, the bulk of every line, go sixteen or four
        // characters at once; the rest (white space, padding, faults) one at a time below.
#ifdef ZOLT_BASE64_SSE
        if (wide && filled == 0 && pad == 0 && end - p >= 16) {
            const qint64 used = DecodeBlocksSse(p, end - p, dst);
            p += used;
            if (used > 0)
                continue;
        }
#endif
        if (filled == 0 && pad == 0 && end - p >= 4) {
            const qint8 a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
            if ((a | b | c | d) >= 0) {
                const quint32 q = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                dst[0] = static_cast<char>(q >> 16);
                dst[1] = static_cast<char>(q >> 8);
                dst[2] = static_cast<char>(q);
                dst += 3;
                p += 4;
                continue;
            }
        }
        const qint8 v = table[*p++];
        if (v == -2)
            continue;
        if (v == -1)
            return false;
        if (v == -3) {
            // '=' may only stand in the last two places of a quantum.
            if (filled < 2)
                return false;
            ++pad;
            ++filled;
        } else {
            if (pad > 0)
                return false;   // data after padding
            quantum = (quantum << 6) | static_cast<quint32>(v);
            ++filled;
        }
        if (filled == 4) {
            if (pad == 0) {
                *dst++ = static_cast<char>(quantum >> 16);
                *dst++ = static_cast<char>(quantum >> 8);
                *dst++ = static_cast<char>(quantum);
            } else if (pad == 1) {
                quantum <<= 6;
                *dst++ = static_cast<char>(quantum >> 16);
                *dst++ = static_cast<char>(quantum >> 8);
            } else {
                quantum <<= 12;
                *dst++ = static_cast<char>(quantum >> 16);
            }
            quantum = 0;
            filled = 0;
        }
    }
    if (filled != 0)
        return false;   // not whole quanta
    result.truncate(dst - result.data());
    out = result;
    return true;
}

namespace {
QMutex g_randomMutex;
std::function<quint32(quint32)> g_randomOverride;

std::function<quint32(quint32)> CurrentOverride()
{
    QMutexLocker lock(&g_randomMutex);
    return g_randomOverride;
}
} // namespace

quint32 SecureRandomBounded(quint32 bound)
{
    if (bound == 0)
        return 0;
    if (auto draw = CurrentOverride())
        return draw(bound) % bound;
    return QRandomGenerator::system()->bounded(bound);
}

QByteArray SecureRandomBytes(int n)
{
    QByteArray r;
    if (n <= 0)
        return r;
    r.resize(n);
    if (auto draw = CurrentOverride()) {
        for (int i = 0; i < n; ++i)
            r[i] = char(draw(256) % 256);
        return r;
    }
    QRandomGenerator* g = QRandomGenerator::system();
    int i = 0;
    while (i < n) {
        quint32 v = g->generate();
        for (int k = 0; k < 4 && i < n; ++k, ++i) {
            r[i] = char(v & 0xFF);
            v >>= 8;
        }
    }
    return r;
}

void SetRandomForTests(std::function<quint32(quint32)> draw)
{
    QMutexLocker lock(&g_randomMutex);
    g_randomOverride = std::move(draw);
}

} // namespace Zolt
