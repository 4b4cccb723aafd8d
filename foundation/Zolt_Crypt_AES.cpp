// AES-128 (FIPS-197) and CBC chaining (SP 800-38A), our own code.
//
// Two implementations of the block cipher: the CPU's AES instructions (AES-NI, chosen at
// run time when the processor has them) and portable 32-bit table code. Both use the same
// round keys: the encryption key schedule in the standard's byte order, and the equivalent
// inverse cipher's schedule (reversed, InvMixColumns applied to rounds 1 to 9).
#include "foundation/Zolt_Crypt_AES.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_Hash_SHA1.h"
#include "foundation/Zolt_Hex.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QFileInfo>

#include <atomic>
#include <cstring>
#include <filesystem>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOLT_HAVE_AESNI_CODE 1
#endif

namespace {

// ---------------------------------------------------------------------------------------
// Tables, computed at compile time from the field arithmetic of the standard.

constexpr quint8 XTime(quint8 x)
{
    return quint8((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr quint8 GMul(quint8 a, quint8 b)
{
    quint8 p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return p;
}

constexpr quint8 GInverse(quint8 x)
{
    // x^254 is the multiplicative inverse in GF(2^8); 0 maps to 0.
    quint8 result = 1;
    quint8 base = x;
    unsigned e = 254;
    while (e) {
        if (e & 1)
            result = GMul(result, base);
        base = GMul(base, base);
        e >>= 1;
    }
    return x ? result : 0;
}

constexpr quint8 Rotl8(quint8 x, int n)
{
    return quint8((x << n) | (x >> (8 - n)));
}

constexpr quint32 Ror32(quint32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

struct TAesTables {
    quint8 S[256]{};
    quint8 IS[256]{};
    quint32 Te[4][256]{};
    quint32 Td[4][256]{};
};

constexpr TAesTables MakeTables()
{
    TAesTables t{};
    for (int i = 0; i < 256; ++i) {
        const quint8 b = GInverse(quint8(i));
        const quint8 s = quint8(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
        t.S[i] = s;
        t.IS[s] = quint8(i);
    }
    for (int i = 0; i < 256; ++i) {
        const quint8 s = t.S[i];
        const quint32 te = (quint32(GMul(s, 2)) << 24) | (quint32(s) << 16) | (quint32(s) << 8) | quint32(GMul(s, 3));
        const quint8 is = t.IS[i];
        const quint32 td = (quint32(GMul(is, 14)) << 24) | (quint32(GMul(is, 9)) << 16) |
                           (quint32(GMul(is, 13)) << 8) | quint32(GMul(is, 11));
        for (int k = 0; k < 4; ++k) {
            t.Te[k][i] = k ? Ror32(te, 8 * k) : te;
            t.Td[k][i] = k ? Ror32(td, 8 * k) : td;
        }
    }
    return t;
}

constexpr TAesTables kT = MakeTables();
static_assert(kT.S[0x00] == 0x63 && kT.S[0x53] == 0xED && kT.IS[0x63] == 0x00, "S-box");

inline quint32 Load32(const quint8* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

inline void Store32(quint8* p, quint32 v)
{
    p[0] = quint8(v >> 24);
    p[1] = quint8(v >> 16);
    p[2] = quint8(v >> 8);
    p[3] = quint8(v);
}

// ---------------------------------------------------------------------------------------
// Key expansion (shared by both implementations).

void ExpandKey(const quint8 key[16], quint8 enc[176], quint8 dec[176])
{
    quint32 w[44];
    for (int i = 0; i < 4; ++i)
        w[i] = Load32(key + 4 * i);
    quint8 rcon = 0x01;
    for (int i = 4; i < 44; ++i) {
        quint32 temp = w[i - 1];
        if (i % 4 == 0) {
            temp = (temp << 8) | (temp >> 24);   // RotWord
            temp = (quint32(kT.S[temp >> 24]) << 24) | (quint32(kT.S[(temp >> 16) & 0xFF]) << 16) |
                   (quint32(kT.S[(temp >> 8) & 0xFF]) << 8) | quint32(kT.S[temp & 0xFF]);
            temp ^= quint32(rcon) << 24;
            rcon = XTime(rcon);
        }
        w[i] = w[i - 4] ^ temp;
    }
    for (int i = 0; i < 44; ++i)
        Store32(enc + 4 * i, w[i]);

    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on rounds 1..9.
    for (int r = 0; r <= 10; ++r) {
        for (int c = 0; c < 4; ++c) {
            quint32 v = w[4 * (10 - r) + c];
            if (r != 0 && r != 10)
                v = kT.Td[0][kT.S[v >> 24]] ^ kT.Td[1][kT.S[(v >> 16) & 0xFF]] ^
                    kT.Td[2][kT.S[(v >> 8) & 0xFF]] ^ kT.Td[3][kT.S[v & 0xFF]];
            Store32(dec + 16 * r + 4 * c, v);
        }
    }
    std::memset(w, 0, sizeof w);
}

// ---------------------------------------------------------------------------------------
// Portable block cipher.

void EncryptBlockPortable(const quint8* rk, const quint8 in[16], quint8 out[16])
{
    quint32 s0 = Load32(in) ^ Load32(rk);
    quint32 s1 = Load32(in + 4) ^ Load32(rk + 4);
    quint32 s2 = Load32(in + 8) ^ Load32(rk + 8);
    quint32 s3 = Load32(in + 12) ^ Load32(rk + 12);
    for (int r = 1; r < 10; ++r) {
        const quint8* k = rk + 16 * r;
        const quint32 t0 = kT.Te[0][s0 >> 24] ^ kT.Te[1][(s1 >> 16) & 0xFF] ^ kT.Te[2][(s2 >> 8) & 0xFF] ^ kT.Te[3][s3 & 0xFF] ^ Load32(k);
        const quint32 t1 = kT.Te[0][s1 >> 24] ^ kT.Te[1][(s2 >> 16) & 0xFF] ^ kT.Te[2][(s3 >> 8) & 0xFF] ^ kT.Te[3][s0 & 0xFF] ^ Load32(k + 4);
        const quint32 t2 = kT.Te[0][s2 >> 24] ^ kT.Te[1][(s3 >> 16) & 0xFF] ^ kT.Te[2][(s0 >> 8) & 0xFF] ^ kT.Te[3][s1 & 0xFF] ^ Load32(k + 8);
        const quint32 t3 = kT.Te[0][s3 >> 24] ^ kT.Te[1][(s0 >> 16) & 0xFF] ^ kT.Te[2][(s1 >> 8) & 0xFF] ^ kT.Te[3][s2 & 0xFF] ^ Load32(k + 12);
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    const quint8* k = rk + 160;
    const auto last = [](quint32 a, quint32 b, quint32 c, quint32 d) {
        return (quint32(kT.S[a >> 24]) << 24) | (quint32(kT.S[(b >> 16) & 0xFF]) << 16) |
               (quint32(kT.S[(c >> 8) & 0xFF]) << 8) | quint32(kT.S[d & 0xFF]);
    };
    Store32(out, last(s0, s1, s2, s3) ^ Load32(k));
    Store32(out + 4, last(s1, s2, s3, s0) ^ Load32(k + 4));
    Store32(out + 8, last(s2, s3, s0, s1) ^ Load32(k + 8));
    Store32(out + 12, last(s3, s0, s1, s2) ^ Load32(k + 12));
}

void DecryptBlockPortable(const quint8* dk, const quint8 in[16], quint8 out[16])
{
    quint32 s0 = Load32(in) ^ Load32(dk);
    quint32 s1 = Load32(in + 4) ^ Load32(dk + 4);
    quint32 s2 = Load32(in + 8) ^ Load32(dk + 8);
    quint32 s3 = Load32(in + 12) ^ Load32(dk + 12);
    for (int r = 1; r < 10; ++r) {
        const quint8* k = dk + 16 * r;
        const quint32 t0 = kT.Td[0][s0 >> 24] ^ kT.Td[1][(s3 >> 16) & 0xFF] ^ kT.Td[2][(s2 >> 8) & 0xFF] ^ kT.Td[3][s1 & 0xFF] ^ Load32(k);
        const quint32 t1 = kT.Td[0][s1 >> 24] ^ kT.Td[1][(s0 >> 16) & 0xFF] ^ kT.Td[2][(s3 >> 8) & 0xFF] ^ kT.Td[3][s2 & 0xFF] ^ Load32(k + 4);
        const quint32 t2 = kT.Td[0][s2 >> 24] ^ kT.Td[1][(s1 >> 16) & 0xFF] ^ kT.Td[2][(s0 >> 8) & 0xFF] ^ kT.Td[3][s3 & 0xFF] ^ Load32(k + 8);
        const quint32 t3 = kT.Td[0][s3 >> 24] ^ kT.Td[1][(s2 >> 16) & 0xFF] ^ kT.Td[2][(s1 >> 8) & 0xFF] ^ kT.Td[3][s0 & 0xFF] ^ Load32(k + 12);
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    const quint8* k = dk + 160;
    const auto last = [](quint32 a, quint32 b, quint32 c, quint32 d) {
        return (quint32(kT.IS[a >> 24]) << 24) | (quint32(kT.IS[(b >> 16) & 0xFF]) << 16) |
               (quint32(kT.IS[(c >> 8) & 0xFF]) << 8) | quint32(kT.IS[d & 0xFF]);
    };
    Store32(out, last(s0, s3, s2, s1) ^ Load32(k));
    Store32(out + 4, last(s1, s0, s3, s2) ^ Load32(k + 4));
    Store32(out + 8, last(s2, s1, s0, s3) ^ Load32(k + 8));
    Store32(out + 12, last(s3, s2, s1, s0) ^ Load32(k + 12));
}

void CbcEncryptPortable(const quint8* rk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
    quint8 x[16];
    for (qint64 b = 0; b < blocks; ++b, in += 16, out += 16) {
        for (int i = 0; i < 16; ++i)
            x[i] = in[i] ^ iv[i];
        EncryptBlockPortable(rk, x, out);
        std::memcpy(iv, out, 16);
    }
}

void CbcDecryptPortable(const quint8* dk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
    quint8 x[16];
    quint8 c[16];
    for (qint64 b = 0; b < blocks; ++b, in += 16, out += 16) {
        std::memcpy(c, in, 16);   // in and out may be the same buffer
        DecryptBlockPortable(dk, c, x);
        for (int i = 0; i < 16; ++i)
            out[i] = x[i] ^ iv[i];
        std::memcpy(iv, c, 16);
    }
}

// ---------------------------------------------------------------------------------------
// AES-NI block cipher.

#ifdef ZOLT_HAVE_AESNI_CODE

__attribute__((target("aes,sse4.1"))) void CbcEncryptNI(const quint8* rk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
    __m128i k[11];
    for (int r = 0; r < 11; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    for (qint64 b = 0; b < blocks; ++b, in += 16, out += 16) {
        __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), c);
        x = _mm_xor_si128(x, k[0]);
        x = _mm_aesenc_si128(x, k[1]);
        x = _mm_aesenc_si128(x, k[2]);
        x = _mm_aesenc_si128(x, k[3]);
        x = _mm_aesenc_si128(x, k[4]);
        x = _mm_aesenc_si128(x, k[5]);
        x = _mm_aesenc_si128(x, k[6]);
        x = _mm_aesenc_si128(x, k[7]);
        x = _mm_aesenc_si128(x, k[8]);
        x = _mm_aesenc_si128(x, k[9]);
        c = _mm_aesenclast_si128(x, k[10]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), c);
}

__attribute__((target("aes,sse4.1"))) void CbcDecryptNI(const quint8* dk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
    __m128i k[11];
    for (int r = 0; r < 11; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(dk + 16 * r));
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    constexpr int W = 8;   // blocks in flight: CBC deciphering is parallel
    while (blocks >= W) {
        __m128i c[W], x[W];
        for (int j = 0; j < W; ++j) {
            c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
            x[j] = _mm_xor_si128(c[j], k[0]);
        }
        for (int r = 1; r < 10; ++r)
            for (int j = 0; j < W; ++j)
                x[j] = _mm_aesdec_si128(x[j], k[r]);
        for (int j = 0; j < W; ++j)
            x[j] = _mm_aesdeclast_si128(x[j], k[10]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(x[0], prev));
        for (int j = 1; j < W; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm_xor_si128(x[j], c[j - 1]));
        prev = c[W - 1];
        in += 16 * W;
        out += 16 * W;
        blocks -= W;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        __m128i x = _mm_xor_si128(c, k[0]);
        for (int r = 1; r < 10; ++r)
            x = _mm_aesdec_si128(x, k[r]);
        x = _mm_aesdeclast_si128(x, k[10]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(x, prev));
        prev = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), prev);
}

bool DetectHardware()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

#else

bool DetectHardware() { return false; }

#endif

std::atomic<bool> gForcePortable{false};

bool UseHardware()
{
    static const bool available = DetectHardware();
    return available && !gForcePortable.load(std::memory_order_relaxed);
}

void CbcEncrypt(const quint8* rk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
#ifdef ZOLT_HAVE_AESNI_CODE
    if (UseHardware())
        return CbcEncryptNI(rk, iv, in, out, blocks);
#endif
    CbcEncryptPortable(rk, iv, in, out, blocks);
}

void CbcDecrypt(const quint8* dk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
#ifdef ZOLT_HAVE_AESNI_CODE
    if (UseHardware())
        return CbcDecryptNI(dk, iv, in, out, blocks);
#endif
    CbcDecryptPortable(dk, iv, in, out, blocks);
}

// ---------------------------------------------------------------------------------------
// Helpers.

void SecureZero(void* p, size_t n)
{
    volatile quint8* v = static_cast<volatile quint8*>(p);
    while (n--)
        *v++ = 0;
}

QString BytesToHexUpper(const quint8* bytes, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s(2 * n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        s[2 * i] = QLatin1Char(digits[bytes[i] >> 4]);
        s[2 * i + 1] = QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return s;
}

[[noreturn]] void ThrowFormat(const char* tag)
{
    throw EZoltError(QStringLiteral("Unknown stream format (missing ") + QString::fromLatin1(tag, 4) + QStringLiteral(")"));
}

QString EncodeCypherBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The text form back to bytes; text that is not Base64 gives no bytes (the header form then
// reports its format error).
QByteArray DecodeCypherText(const QString& text)
{
    QByteArray out;
    if (!Zolt::Base64Decode(text.toUtf8(), out))
        out.clear();
    return out;
}

QString DecodeClearBytes(const QByteArray& bytes)
{
    QString text;
    if (!Zolt::DecodeUtf8Strict(bytes, text))
        throw EZoltError(QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
    return text;
}

void RefuseSameFile(const QString& source, const QString& destination)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(source.toStdString()),
                                                  std::filesystem::path(destination.toStdString()), ec);
    if (same && !ec)
        throw EZoltError(QStringLiteral("The source and the destination are the same file (\"%1\")").arg(destination));
}

} // namespace

// ---------------------------------------------------------------------------------------

namespace ZoltAES {
bool HardwareAvailable()
{
    static const bool available = DetectHardware();
    return available;
}
bool UsingHardware() { return UseHardware(); }
void ForcePortable(bool on) { gForcePortable.store(on); }
} // namespace ZoltAES

TquilAES128_Base::TquilAES128_Base()
{
    Initialize();
}

TquilAES128_Base::TquilAES128_Base(const TAESKey128& key)
{
    Initialize();
    SetKey(key);
}

TquilAES128_Base::TquilAES128_Base(const TAESKey128& key, const TAES_IV& iv)
{
    Initialize();
    SetKey(key);
    SetIV(iv);
}

TquilAES128_Base::TquilAES128_Base(const QString& password)
{
    Initialize();
    SetPassword(password);
}

TquilAES128_Base::TquilAES128_Base(const QString& password, const TAES_IV& iv)
{
    Initialize();
    SetPassword(password);
    SetIV(iv);
}

TquilAES128_Base::~TquilAES128_Base()
{
    SecureZero(FUserKey.data(), FUserKey.size());
    Wipe();
}

void TquilAES128_Base::Initialize()
{
    InitializeKey(FUserKey);
    FUserPassword.clear();
    // The IV comes from the system's secure random source.
    const QByteArray random = Zolt::SecureRandomBytes(16);
    std::memcpy(FUserIV.data(), random.constData(), 16);
}

void TquilAES128_Base::SetKey(const TAESKey128& key)
{
    FUserKey = key;
    FUserPassword.clear();
}

void TquilAES128_Base::SetIV(const TAES_IV& iv)
{
    FUserIV = iv;
}

void TquilAES128_Base::SetPassword(const QString& password)
{
    const QByteArray digest = Zolt_Hex::THexTool::HexToBytes(THash_SHA1::FromString(password));
    TAESKey128 key{};
    std::memcpy(key.data(), digest.constData(), qMin<qsizetype>(16, digest.size()));
    FUserKey = key;
    SecureZero(key.data(), key.size());
    FUserPassword = password;
}

QString TquilAES128_Base::Key_AsHexString() const
{
    return BytesToHexUpper(FUserKey.data(), 16);
}

QString TquilAES128_Base::IV_AsHexString() const
{
    return BytesToHexUpper(FUserIV.data(), 16);
}

void TquilAES128_Base::EncryptStream(TStream* srce_Clear, TStream* dest_Cypher)
{
    DoEncryptStream(srce_Clear, dest_Cypher);
}

void TquilAES128_Base::DecryptStream(TStream* srce_Cypher, TStream* dest_Clear)
{
    DoDecryptStream(srce_Cypher, dest_Clear);
}

QString TquilAES128_Base::EncryptString(const QString& clearText)
{
    TMemoryStream source(clearText.toUtf8());
    TMemoryStream destination;
    EncryptStream(&source, &destination);
    return EncodeCypherBytes(destination.Data());
}

QString TquilAES128_Base::DecryptString(const QString& cypherText)
{
    TMemoryStream source(DecodeCypherText(cypherText));
    TMemoryStream destination;
    DecryptStream(&source, &destination);
    return DecodeClearBytes(destination.Data());
}

void TquilAES128_Base::EncryptFile(const QString& srce_Clear, const QString& dest_Cypher)
{
    RefuseSameFile(srce_Clear, dest_Cypher);
    TFileStream source(srce_Clear, TFileStream::fmOpenRead);
    TSaveFileStream destination(dest_Cypher);
    EncryptStream(&source, &destination);
    destination.Commit();
}

void TquilAES128_Base::DecryptFile(const QString& srce_Cypher, const QString& dest_Clear)
{
    RefuseSameFile(srce_Cypher, dest_Clear);
    TFileStream source(srce_Cypher, TFileStream::fmOpenRead);
    TSaveFileStream destination(dest_Clear);
    DecryptStream(&source, &destination);
    destination.Commit();
}

void TquilAES128_Base::EncryptStringToStream(const QString& clearText, TStream* dest_Cypher)
{
    TMemoryStream source(clearText.toUtf8());
    EncryptStream(&source, dest_Cypher);
}

void TquilAES128_Base::DecryptStringToStream(const QString& cypherText, TStream* dest_Clear)
{
    TMemoryStream source(DecodeCypherText(cypherText));
    DecryptStream(&source, dest_Clear);
}

QString TquilAES128_Base::EncryptStreamToString(TStream* srce_Clear)
{
    TMemoryStream destination;
    EncryptStream(srce_Clear, &destination);
    return EncodeCypherBytes(destination.Data());
}

QString TquilAES128_Base::DecryptStreamToString(TStream* srce_Cypher)
{
    TMemoryStream destination;
    DecryptStream(srce_Cypher, &destination);
    return DecodeClearBytes(destination.Data());
}

void TquilAES128_Base::InitializeKey(TAESKey128& key)
{
    key.fill(0);
}

void TquilAES128_Base::InitializeIV(TAES_IV& iv)
{
    iv.fill(0);
}

bool TquilAES128_Base::IsKeyZero(const TAESKey128& key)
{
    for (quint8 b : key)
        if (b)
            return false;
    return true;
}

bool TquilAES128_Base::IsIVZero(const TAES_IV& iv)
{
    for (quint8 b : iv)
        if (b)
            return false;
    return true;
}

TAESKey128 TquilAES128_Base::Key_FromHexString(const QString& value)
{
    QString digits = value;
    digits.remove(QLatin1Char(' '));
    digits = QString(17, QLatin1Char('0')) + digits;
    const QByteArray bytes = Zolt_Hex::THexTool::HexToBytes(digits.right(16));
    TAESKey128 key{};
    std::memcpy(key.data() + 8, bytes.constData(), 8);
    return key;
}

// ---------------------------------------------------------------------------------------
// The chunked codec.

void TquilAES128_Base::PrepareOperation()
{
    std::memcpy(FworkingKey, FUserKey.data(), 16);
    std::memcpy(FworkingIV, FUserIV.data(), 16);
    ExpandKey(FworkingKey, FworkingRoundKey, FworkingInvRoundKey);
}

void TquilAES128_Base::Wipe()
{
    SecureZero(FworkingRoundKey, sizeof FworkingRoundKey);
    SecureZero(FworkingInvRoundKey, sizeof FworkingInvRoundKey);
    SecureZero(FworkingKey, sizeof FworkingKey);
    SecureZero(FworkingIV, sizeof FworkingIV);
}

void TquilAES128_Base::ChainEncrypt(const quint8* in, quint8* out, qint64 n)
{
    CbcEncrypt(FworkingRoundKey, FworkingIV, in, out, (n + 15) / 16);
}

void TquilAES128_Base::ChainDecrypt(const quint8* in, quint8* out, qint64 n)
{
    CbcDecrypt(FworkingInvRoundKey, FworkingIV, in, out, (n + 15) / 16);
}

namespace {
// Clears the working state when an operation ends, also by an exception.
template <typename F>
struct TScopeExit {
    F f;
    ~TScopeExit() { f(); }
};
template <typename F>
TScopeExit(F) -> TScopeExit<F>;
} // namespace

void TquilAES128_Base::DoEncryptStream(TStream* source, TStream* destination)
{
    if (!source)
        throw EZoltError(QStringLiteral("Source (Clear) is required"));
    if (!destination)
        throw EZoltError(QStringLiteral("Destination (Encrypted) is required"));
    PrepareOperation();
    TScopeExit wipe{[this] { Wipe(); }};

    alignas(16) quint8 in[kChunkSize];
    alignas(16) quint8 out[kChunkSize];
    while (source->Position() < source->Size()) {
        const qint64 n = source->Read(reinterpret_cast<char*>(in), kChunkSize);
        if (n <= 0)
            throw EZoltError(QStringLiteral("Stream read error"));
        const qint64 whole = (n + 15) / 16 * 16;
        std::memset(in + n, 0, size_t(whole - n));   // zero padding of the last block
        ChainEncrypt(in, out, n);
        destination->Write(reinterpret_cast<const char*>(out), whole);
    }
    SecureZero(in, sizeof in);
}

void TquilAES128_Base::DoDecryptStream(TStream* source, TStream* destination)
{
    if (!source)
        throw EZoltError(QStringLiteral("Source (Encrypted) is required"));
    if (!destination)
        throw EZoltError(QStringLiteral("Destination (Clear) is required"));
    PrepareOperation();
    TScopeExit wipe{[this] { Wipe(); }};

    alignas(16) quint8 in[kChunkSize];
    alignas(16) quint8 out[kChunkSize];
    while (source->Position() < source->Size()) {
        const qint64 n = source->Read(reinterpret_cast<char*>(in), kChunkSize);
        if (n <= 0)
            throw EZoltError(QStringLiteral("Stream read error"));
        const qint64 whole = (n + 15) / 16 * 16;
        std::memset(in + n, 0, size_t(whole - n));
        ChainDecrypt(in, out, n);
        destination->Write(reinterpret_cast<const char*>(out), n);
    }
    SecureZero(out, sizeof out);
}

void TquilAES128_Base::EncryptStreamWithHeader(TStream* source, TStream* destination, const char* tag)
{
    if (!source)
        throw EZoltError(QStringLiteral("Source (Clear) is required"));
    if (!destination)
        throw EZoltError(QStringLiteral("Destination (Encrypted) is required"));
    source->SetPosition(0);
    const qint64 size = source->Size();
    quint8 header[kHeaderSize];
    std::memcpy(header, tag, 4);
    header[4] = 0;
    header[5] = 0;
    header[6] = quint8((16 - size % 16) % 16);
    std::memcpy(header + 7, FUserIV.data(), 16);
    destination->Write(reinterpret_cast<const char*>(header), kHeaderSize);
    TquilAES128_Base::DoEncryptStream(source, destination);
}

void TquilAES128_Base::DecryptStreamWithHeader(TStream* source, TStream* destination, const char* tag)
{
    if (!source)
        throw EZoltError(QStringLiteral("Source (Encrypted) is required"));
    if (!destination)
        throw EZoltError(QStringLiteral("Destination (Clear) is required"));
    source->SetPosition(0);
    const qint64 total = source->Size();
    quint8 header[kHeaderSize];
    const qint64 got = source->Read(reinterpret_cast<char*>(header), kHeaderSize);
    if (got < 4 || std::memcmp(header, tag, 4) != 0)
        ThrowFormat(tag);
    // A stream cut inside its header, a ciphertext of partial blocks or a pad count that
    // does not fit are not ours: refuse them before anything is written.
    if (got < kHeaderSize)
        ThrowFormat(tag);
    const qint64 cipherLength = total - kHeaderSize;
    const int pad = header[6];
    if (cipherLength < 0 || cipherLength % 16 != 0 || pad > 15 || pad > cipherLength)
        ThrowFormat(tag);
    TAES_IV iv;
    std::memcpy(iv.data(), header + 7, 16);
    SetIV(iv);
    TquilAES128_Base::DoDecryptStream(source, destination);
    destination->SetSize(destination->Size() - pad);
}

void TquilAES128::DoEncryptStream(TStream* source, TStream* destination)
{
    EncryptStreamWithHeader(source, destination, "AC01");
}

void TquilAES128::DoDecryptStream(TStream* source, TStream* destination)
{
    DecryptStreamWithHeader(source, destination, "AC01");
}
