#include "foundation/Zolt_Common.h"

#include <algorithm>
#include <array>
#include <atomic>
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

// ---- Base64 decoding
//
// One table-driven pass (the scalar decoder) decides everything: white space is skipped,
// the standard alphabet only, padding only at the end of the last whole quantum. Runs of
// alphabet characters, the bulk of every line, go through a wide decoder first, 32
// characters at a time with AVX2 or 16 with SSE4.1, whichever the CPU has; what a wide
// decoder leaves (line ends, padding, a fault, a run too short for it) the scalar decoder
// takes as it always did. A wide decoder decodes only whole quanta of alphabet
// characters, so the result is the scalar decoder's in every case.

namespace {

const std::array<qint8, 256>& Base64Table()
{
    // 0..63 a sextet, -1 not Base64, -2 white space, -3 padding.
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
    return table;
}

#ifdef ZOLT_BASE64_SSE

// The wide decoders. Each decodes, from in, the longest run of whole quanta of alphabet
// characters that its blocks reach, and returns the characters consumed (a multiple of
// 4); out advances by three quarters of them. A block that holds something else ends the
// run: the whole quanta before that character are decoded too, by one more block laid
// back over characters already decoded (it writes the same bytes again), when the run is
// long enough for one. Stores run up to 8 bytes (AVX2) or 4 bytes (SSE4.1) beyond what
// is kept, so out needs that room.
//
// Classifying 16 characters (per 128-bit lane): every alphabet character has a low-nibble
// class and a high-nibble class with no bit in common; any other byte shares one. Then a
// per-class offset turns each character into its sextet, and two multiply-adds and a
// shuffle pack four sextets into three bytes.
#define ZOLT_SSE __attribute__((target("ssse3,sse4.1")))
#define ZOLT_AVX2 __attribute__((target("avx2")))

// Non-zero bytes where text holds no alphabet character; hiNibbles for DecodeSse.
ZOLT_SSE inline __m128i ClassifySse(__m128i text, __m128i& hiNibbles)
{
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                        0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    hiNibbles = _mm_and_si128(_mm_srli_epi32(text, 4), mask2F);
    return _mm_and_si128(_mm_shuffle_epi8(lutLo, _mm_and_si128(text, mask2F)), _mm_shuffle_epi8(lutHi, hiNibbles));
}

// The 16 alphabet characters of text as 12 bytes at to (16 stored).
ZOLT_SSE inline void DecodeSse(char* to, __m128i text, __m128i hiNibbles)
{
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i eq2F = _mm_cmpeq_epi8(text, _mm_set1_epi8(0x2F));
    text = _mm_add_epi8(text, _mm_shuffle_epi8(lutRoll, _mm_add_epi8(eq2F, hiNibbles)));
    const __m128i merged = _mm_maddubs_epi16(text, _mm_set1_epi32(0x01400140));
    const __m128i bytes = _mm_shuffle_epi8(_mm_madd_epi16(merged, _mm_set1_epi32(0x00011000)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}

// The index of the first non-zero byte of bad (which has one).
ZOLT_SSE inline int FirstFaultSse(__m128i bad)
{
    return __builtin_ctz(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128()))) ^ 0xFFFFu);
}

ZOLT_AVX2 inline __m256i ClassifyAvx2(__m256i text, __m256i& hiNibbles)
{
    const __m256i lutLo = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
    const __m256i lutHi = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    hiNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
    return _mm256_and_si256(_mm256_shuffle_epi8(lutLo, _mm256_and_si256(text, mask2F)),
                            _mm256_shuffle_epi8(lutHi, hiNibbles));
}

// The 32 alphabet characters of text as 24 bytes at to (32 stored).
ZOLT_AVX2 inline void DecodeAvx2(char* to, __m256i text, __m256i hiNibbles)
{
    const __m256i lutRoll =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i pack = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i eq2F = _mm256_cmpeq_epi8(text, _mm256_set1_epi8(0x2F));
    text = _mm256_add_epi8(text, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles)));
    const __m256i merged = _mm256_maddubs_epi16(text, _mm256_set1_epi32(0x01400140));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_madd_epi16(merged, _mm256_set1_epi32(0x00011000)), pack);
    // Each lane holds 12 bytes: joined into 24.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7)));
}

ZOLT_AVX2 inline int FirstFaultAvx2(__m256i bad)
{
    return __builtin_ctz(~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256()))));
}

ZOLT_SSE qint64 DecodeRunSse(const unsigned char* in, qint64 available, char*& out)
{
    char* const base = out;
    qint64 done = 0;
    while (available - done >= 16) {
        __m128i hiNibbles;
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i bad = ClassifySse(text, hiNibbles);
        if (_mm_testz_si128(bad, bad)) {
            DecodeSse(base + done / 4 * 3, text, hiNibbles);
            done += 16;
            continue;
        }
        const qint64 whole = qint64(FirstFaultSse(bad)) & ~qint64(3);
        if (whole > 0 && done + whole >= 16) {
            const qint64 at = done + whole - 16;
            const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            ClassifySse(back, hiNibbles);
            DecodeSse(base + at / 4 * 3, back, hiNibbles);
            done += whole;
        }
        break;
    }
    out = base + done / 4 * 3;
    return done;
}

ZOLT_AVX2 qint64 DecodeRunAvx2(const unsigned char* in, qint64 available, char*& out)
{
    char* const base = out;
    qint64 done = 0;
    while (available - done >= 32) {
        __m256i hiNibbles;
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i bad = ClassifyAvx2(text, hiNibbles);
        if (_mm256_testz_si256(bad, bad)) {
            DecodeAvx2(base + done / 4 * 3, text, hiNibbles);
            done += 32;
            continue;
        }
        const qint64 whole = qint64(FirstFaultAvx2(bad)) & ~qint64(3);
        if (whole > 0 && done + whole >= 32) {
            const qint64 at = done + whole - 32;
            const __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
            ClassifyAvx2(back, hiNibbles);
            DecodeAvx2(base + at / 4 * 3, back, hiNibbles);
            done += whole;
        }
        break;
    }
    out = base + done / 4 * 3;
    return done;
}

// The number of alphabet characters at the start of in (at most available); fewer than a
// block in all are left to the caller.
ZOLT_SSE qint64 AlphabetRunSse(const unsigned char* in, qint64 available)
{
    qint64 done = 0;
    for (; available - done >= 16; done += 16) {
        __m128i hiNibbles;
        const __m128i bad = ClassifySse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)), hiNibbles);
        if (!_mm_testz_si128(bad, bad))
            return done + FirstFaultSse(bad);
    }
    // The rest, shorter than a block: one block laid back over characters counted already.
    if (done < available && available >= 16) {
        __m128i hiNibbles;
        const __m128i bad =
            ClassifySse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + available - 16)), hiNibbles);
        return _mm_testz_si128(bad, bad) ? available : available - 16 + FirstFaultSse(bad);
    }
    return done;
}

ZOLT_AVX2 qint64 AlphabetRunAvx2(const unsigned char* in, qint64 available)
{
    qint64 done = 0;
    for (; available - done >= 32; done += 32) {
        __m256i hiNibbles;
        const __m256i bad =
            ClassifyAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done)), hiNibbles);
        if (!_mm256_testz_si256(bad, bad))
            return done + FirstFaultAvx2(bad);
    }
    if (done < available && available >= 32) {
        __m256i hiNibbles;
        const __m256i bad =
            ClassifyAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + available - 32)), hiNibbles);
        return _mm256_testz_si256(bad, bad) ? available : available - 32 + FirstFaultAvx2(bad);
    }
    return done;
}

#undef ZOLT_SSE
#undef ZOLT_AVX2

TBase64Decoder WidestDecoder()
{
    static const TBase64Decoder widest = __builtin_cpu_supports("avx2") ? bdAvx2
                                         : (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1"))
                                             ? bdSse41
                                             : bdScalar;
    return widest;
}

#else

TBase64Decoder WidestDecoder()
{
    return bdScalar;
}

#endif

std::atomic<int> g_forcedDecoder{bdBest};

TBase64Decoder DecoderInUse()
{
    const auto forced = TBase64Decoder(g_forcedDecoder.load(std::memory_order_relaxed));
    return forced == bdBest ? WidestDecoder() : forced;
}

// Decodes text into out from out's end on; out keeps its size when false.
bool DecodeAppend(const unsigned char* p, qsizetype n, QByteArray& out)
{
    const auto& table = Base64Table();
    const qsizetype start = out.size();
    out.resize(start + n / 4 * 3 + 3 + 16);   // room for the last wide store
    char* dst = out.data() + start;
    quint32 quantum = 0;
    int filled = 0;   // sextets in the current quantum
    int pad = 0;      // '=' seen
    const unsigned char* const end = p + n;
    const TBase64Decoder decoder = DecoderInUse();
    while (p < end) {
        // Runs of the alphabet go to the wide decoder; whole quanta of it four characters
        // at once; the rest (white space, padding, faults) one at a time below.
        if (filled == 0 && pad == 0) {
#ifdef ZOLT_BASE64_SSE
            if (decoder != bdScalar && table[*p] >= 0) {
                qint64 used = 0;
                if (decoder == bdAvx2 && end - p >= 32)
                    used = DecodeRunAvx2(p, end - p, dst);
                // What AVX2 left short of a block, or a run too short for it.
                if (end - p - used >= 16 && table[p[used]] >= 0)
                    used += DecodeRunSse(p + used, end - p - used, dst);
                p += used;
                if (used > 0)
                    continue;
            }
#endif
            if (end - p >= 4) {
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
        }
        const qint8 v = table[*p++];
        if (v == -2)
            continue;
        if (v == -1) {
            out.truncate(start);
            return false;
        }
        if (v == -3) {
            // '=' may only stand in the last two places of a quantum.
            if (filled < 2) {
                out.truncate(start);
                return false;
            }
            ++pad;
            ++filled;
        } else {
            if (pad > 0) {
                out.truncate(start);
                return false;   // data after padding
            }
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
    if (filled != 0) {
        out.truncate(start);
        return false;   // not whole quanta
    }
    out.truncate(dst - out.constData());
    return true;
}

} // namespace

bool Base64Decode(const QByteArray& text, QByteArray& out)
{
    QByteArray result;
    if (!DecodeAppend(reinterpret_cast<const unsigned char*>(text.constData()), text.size(), result))
        return false;
    out = result;
    return true;
}

bool Base64DecodeAppend(const char* text, qsizetype n, QByteArray& out)
{
    return DecodeAppend(reinterpret_cast<const unsigned char*>(text), n, out);
}

qsizetype Base64AlphabetRun(const char* text, qsizetype n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto& table = Base64Table();
    qsizetype done = 0;
#ifdef ZOLT_BASE64_SSE
    const TBase64Decoder decoder = DecoderInUse();
    if (decoder == bdAvx2)
        done = AlphabetRunAvx2(p, n);
    if (decoder != bdScalar && done == 0)
        done = AlphabetRunSse(p, n);
#endif
    while (done < n && table[p[done]] >= 0)
        ++done;
    return done;
}

TBase64Decoder Base64DecoderInUse()
{
    return DecoderInUse();
}

bool SetBase64DecoderForTests(TBase64Decoder decoder)
{
    if (decoder != bdBest && decoder < WidestDecoder())
        return false;   // the CPU does not have it
    g_forcedDecoder.store(decoder, std::memory_order_relaxed);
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
