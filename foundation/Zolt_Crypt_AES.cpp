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

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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
    const __m128i* K = reinterpret_cast<const __m128i*>(rk);
    const __m128i k0 = _mm_load_si128(K + 0), k1 = _mm_load_si128(K + 1), k2 = _mm_load_si128(K + 2),
                  k3 = _mm_load_si128(K + 3), k4 = _mm_load_si128(K + 4), k5 = _mm_load_si128(K + 5),
                  k6 = _mm_load_si128(K + 6), k7 = _mm_load_si128(K + 7), k8 = _mm_load_si128(K + 8),
                  k9 = _mm_load_si128(K + 9), k10 = _mm_load_si128(K + 10);
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    for (qint64 b = 0; b < blocks; ++b, in += 16, out += 16) {
        // The plain block meets the first round key off the chain's critical path.
        const __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k0);
        __m128i x = _mm_xor_si128(p, c);
        x = _mm_aesenc_si128(x, k1);
        x = _mm_aesenc_si128(x, k2);
        x = _mm_aesenc_si128(x, k3);
        x = _mm_aesenc_si128(x, k4);
        x = _mm_aesenc_si128(x, k5);
        x = _mm_aesenc_si128(x, k6);
        x = _mm_aesenc_si128(x, k7);
        x = _mm_aesenc_si128(x, k8);
        x = _mm_aesenc_si128(x, k9);
        c = _mm_aesenclast_si128(x, k10);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), c);
}

// CBC deciphering is parallel: eight blocks in flight. The round keys are read from memory
// and the cipher blocks are re-read for the chaining XOR, so that everything fits the
// sixteen vector registers. Safe when in and out are the same buffer.
__attribute__((target("aes,sse4.1"))) void CbcDecryptNI(const quint8* dk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
    const __m128i* K = reinterpret_cast<const __m128i*>(dk);
    const __m128i* I = reinterpret_cast<const __m128i*>(in);
    __m128i* O = reinterpret_cast<__m128i*>(out);
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    while (blocks >= 8) {
        const __m128i k0 = _mm_load_si128(K);
        __m128i x0 = _mm_xor_si128(_mm_loadu_si128(I + 0), k0);
        __m128i x1 = _mm_xor_si128(_mm_loadu_si128(I + 1), k0);
        __m128i x2 = _mm_xor_si128(_mm_loadu_si128(I + 2), k0);
        __m128i x3 = _mm_xor_si128(_mm_loadu_si128(I + 3), k0);
        __m128i x4 = _mm_xor_si128(_mm_loadu_si128(I + 4), k0);
        __m128i x5 = _mm_xor_si128(_mm_loadu_si128(I + 5), k0);
        __m128i x6 = _mm_xor_si128(_mm_loadu_si128(I + 6), k0);
        __m128i x7 = _mm_xor_si128(_mm_loadu_si128(I + 7), k0);
#define ZOLT_DEC_ROUND(r)                                   \
        {                                                   \
            const __m128i k = _mm_load_si128(K + (r));      \
            x0 = _mm_aesdec_si128(x0, k);                   \
            x1 = _mm_aesdec_si128(x1, k);                   \
            x2 = _mm_aesdec_si128(x2, k);                   \
            x3 = _mm_aesdec_si128(x3, k);                   \
            x4 = _mm_aesdec_si128(x4, k);                   \
            x5 = _mm_aesdec_si128(x5, k);                   \
            x6 = _mm_aesdec_si128(x6, k);                   \
            x7 = _mm_aesdec_si128(x7, k);                   \
        }
        ZOLT_DEC_ROUND(1) ZOLT_DEC_ROUND(2) ZOLT_DEC_ROUND(3) ZOLT_DEC_ROUND(4) ZOLT_DEC_ROUND(5)
        ZOLT_DEC_ROUND(6) ZOLT_DEC_ROUND(7) ZOLT_DEC_ROUND(8) ZOLT_DEC_ROUND(9)
#undef ZOLT_DEC_ROUND
        const __m128i k10 = _mm_load_si128(K + 10);
        x0 = _mm_aesdeclast_si128(x0, k10);
        x1 = _mm_aesdeclast_si128(x1, k10);
        x2 = _mm_aesdeclast_si128(x2, k10);
        x3 = _mm_aesdeclast_si128(x3, k10);
        x4 = _mm_aesdeclast_si128(x4, k10);
        x5 = _mm_aesdeclast_si128(x5, k10);
        x6 = _mm_aesdeclast_si128(x6, k10);
        x7 = _mm_aesdeclast_si128(x7, k10);
        const __m128i next = _mm_loadu_si128(I + 7);
        // Last to first, so that an in-place call reads each cipher block before it is overwritten.
        _mm_storeu_si128(O + 7, _mm_xor_si128(x7, _mm_loadu_si128(I + 6)));
        _mm_storeu_si128(O + 6, _mm_xor_si128(x6, _mm_loadu_si128(I + 5)));
        _mm_storeu_si128(O + 5, _mm_xor_si128(x5, _mm_loadu_si128(I + 4)));
        _mm_storeu_si128(O + 4, _mm_xor_si128(x4, _mm_loadu_si128(I + 3)));
        _mm_storeu_si128(O + 3, _mm_xor_si128(x3, _mm_loadu_si128(I + 2)));
        _mm_storeu_si128(O + 2, _mm_xor_si128(x2, _mm_loadu_si128(I + 1)));
        _mm_storeu_si128(O + 1, _mm_xor_si128(x1, _mm_loadu_si128(I + 0)));
        _mm_storeu_si128(O + 0, _mm_xor_si128(x0, prev));
        prev = next;
        I += 8;
        O += 8;
        blocks -= 8;
    }
    for (; blocks > 0; --blocks, ++I, ++O) {
        const __m128i c = _mm_loadu_si128(I);
        __m128i x = _mm_xor_si128(c, _mm_load_si128(K));
        for (int r = 1; r < 10; ++r)
            x = _mm_aesdec_si128(x, _mm_load_si128(K + r));
        x = _mm_aesdeclast_si128(x, _mm_load_si128(K + 10));
        _mm_storeu_si128(O, _mm_xor_si128(x, prev));
        prev = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), prev);
}

// Sixteen blocks of deciphering per loop with the 256-bit AES instructions (VAES): two blocks
// per instruction. The chaining values are the cipher blocks shifted by one, read from the
// input before anything is stored (safe in place).
__attribute__((target("aes,vaes,avx2"))) void CbcDecryptVaes(const quint8* dk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
    const __m128i* K = reinterpret_cast<const __m128i*>(dk);
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    while (blocks >= 16) {
        const __m256i* I = reinterpret_cast<const __m256i*>(in);
        const __m256i k0 = _mm256_broadcastsi128_si256(_mm_load_si128(K));
        __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(I + 0), k0);
        __m256i y1 = _mm256_xor_si256(_mm256_loadu_si256(I + 1), k0);
        __m256i y2 = _mm256_xor_si256(_mm256_loadu_si256(I + 2), k0);
        __m256i y3 = _mm256_xor_si256(_mm256_loadu_si256(I + 3), k0);
        __m256i y4 = _mm256_xor_si256(_mm256_loadu_si256(I + 4), k0);
        __m256i y5 = _mm256_xor_si256(_mm256_loadu_si256(I + 5), k0);
        __m256i y6 = _mm256_xor_si256(_mm256_loadu_si256(I + 6), k0);
        __m256i y7 = _mm256_xor_si256(_mm256_loadu_si256(I + 7), k0);
        for (int r = 1; r < 10; ++r) {
            const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128(K + r));
            y0 = _mm256_aesdec_epi128(y0, k);
            y1 = _mm256_aesdec_epi128(y1, k);
            y2 = _mm256_aesdec_epi128(y2, k);
            y3 = _mm256_aesdec_epi128(y3, k);
            y4 = _mm256_aesdec_epi128(y4, k);
            y5 = _mm256_aesdec_epi128(y5, k);
            y6 = _mm256_aesdec_epi128(y6, k);
            y7 = _mm256_aesdec_epi128(y7, k);
        }
        const __m256i k10 = _mm256_broadcastsi128_si256(_mm_load_si128(K + 10));
        y0 = _mm256_aesdeclast_epi128(y0, k10);
        y1 = _mm256_aesdeclast_epi128(y1, k10);
        y2 = _mm256_aesdeclast_epi128(y2, k10);
        y3 = _mm256_aesdeclast_epi128(y3, k10);
        y4 = _mm256_aesdeclast_epi128(y4, k10);
        y5 = _mm256_aesdeclast_epi128(y5, k10);
        y6 = _mm256_aesdeclast_epi128(y6, k10);
        y7 = _mm256_aesdeclast_epi128(y7, k10);
        const __m256i p0 = _mm256_inserti128_si256(_mm256_castsi128_si256(prev),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 1);
        const __m256i* S = reinterpret_cast<const __m256i*>(in + 16);
        y0 = _mm256_xor_si256(y0, p0);
        y1 = _mm256_xor_si256(y1, _mm256_loadu_si256(S + 0));
        y2 = _mm256_xor_si256(y2, _mm256_loadu_si256(S + 1));
        y3 = _mm256_xor_si256(y3, _mm256_loadu_si256(S + 2));
        y4 = _mm256_xor_si256(y4, _mm256_loadu_si256(S + 3));
        y5 = _mm256_xor_si256(y5, _mm256_loadu_si256(S + 4));
        y6 = _mm256_xor_si256(y6, _mm256_loadu_si256(S + 5));
        y7 = _mm256_xor_si256(y7, _mm256_loadu_si256(S + 6));
        prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * 15));
        __m256i* O = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(O + 0, y0);
        _mm256_storeu_si256(O + 1, y1);
        _mm256_storeu_si256(O + 2, y2);
        _mm256_storeu_si256(O + 3, y3);
        _mm256_storeu_si256(O + 4, y4);
        _mm256_storeu_si256(O + 5, y5);
        _mm256_storeu_si256(O + 6, y6);
        _mm256_storeu_si256(O + 7, y7);
        in += 256;
        out += 256;
        blocks -= 16;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), prev);
    _mm256_zeroupper();
    if (blocks > 0)
        CbcDecryptNI(dk, iv, in, out, blocks);
}

ZoltAES::TCipherCode DetectBest()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("aes") || !__builtin_cpu_supports("sse4.1"))
        return ZoltAES::TCipherCode::Portable;
    if (__builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx2"))
        return ZoltAES::TCipherCode::AesNiVaes;
    return ZoltAES::TCipherCode::AesNi;
}

#else

ZoltAES::TCipherCode DetectBest() { return ZoltAES::TCipherCode::Portable; }

#endif

ZoltAES::TCipherCode BestCode()
{
    static const ZoltAES::TCipherCode best = DetectBest();
    return best;
}

std::atomic<int> gLimit{int(ZoltAES::TCipherCode::AesNiVaes)};
std::atomic<bool> gPipelineAllowed{true};
std::atomic<qint64> gPipelined{0};

ZoltAES::TCipherCode CodeInUse()
{
    return ZoltAES::TCipherCode(std::min(int(BestCode()), gLimit.load(std::memory_order_relaxed)));
}

void CbcEncrypt(const quint8* rk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
#ifdef ZOLT_HAVE_AESNI_CODE
    if (CodeInUse() != ZoltAES::TCipherCode::Portable)
        return CbcEncryptNI(rk, iv, in, out, blocks);   // serial by nature: no wider form helps
#endif
    CbcEncryptPortable(rk, iv, in, out, blocks);
}

void CbcDecrypt(const quint8* dk, quint8 iv[16], const quint8* in, quint8* out, qint64 blocks)
{
#ifdef ZOLT_HAVE_AESNI_CODE
    switch (CodeInUse()) {
    case ZoltAES::TCipherCode::AesNiVaes:
        return CbcDecryptVaes(dk, iv, in, out, blocks);
    case ZoltAES::TCipherCode::AesNi:
        return CbcDecryptNI(dk, iv, in, out, blocks);
    case ZoltAES::TCipherCode::Portable:
        break;
    }
#endif
    CbcDecryptPortable(dk, iv, in, out, blocks);
}

// ---------------------------------------------------------------------------------------
// Helpers.

// Clears key material; the barrier keeps the compiler from dropping the store.
void SecureZero(void* p, size_t n)
{
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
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
    if (TSaveFileStream::IsSameFile(source, destination))
        throw EZoltError(QStringLiteral("The source and the destination are the same file (\"%1\")").arg(destination));
}

} // namespace

// ---------------------------------------------------------------------------------------

namespace ZoltAES {
TCipherCode BestAvailable() { return BestCode(); }
TCipherCode InUse() { return CodeInUse(); }
void LimitTo(TCipherCode code) { gLimit.store(int(code)); }
bool HardwareAvailable() { return BestCode() != TCipherCode::Portable; }
bool UsingHardware() { return CodeInUse() != TCipherCode::Portable; }
void ForcePortable(bool on) { LimitTo(on ? TCipherCode::Portable : TCipherCode::AesNiVaes); }
void AllowPipeline(bool on) { gPipelineAllowed.store(on); }
qint64 PipelinedCount() { return gPipelined.load(); }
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

// Fills buffer with up to capacity bytes from the source, reading on after a short read;
// fewer arrive only at the source's end. Nothing at all is a read error: the caller asks
// only while the source's position is below its size.
qint64 FillBuffer(TStream* source, quint8* buffer, qint64 capacity)
{
    qint64 n = 0;
    while (n < capacity) {
        const qint64 got = source->Read(reinterpret_cast<char*>(buffer) + n, capacity - n);
        if (got <= 0)
            break;
        n += got;
    }
    if (n == 0)
        throw EZoltError(QStringLiteral("Stream read error"));
    return n;
}
} // namespace

void TquilAES128_Base::ChainBytes(bool encrypt, const quint8* in, quint8* out, qint64 n)
{
    const qint64 whole = n / 16 * 16;
    if (whole > 0)
        encrypt ? ChainEncrypt(in, out, whole) : ChainDecrypt(in, out, whole);
    if (n > whole) {
        // The last, partial block, zero-padded; enciphering writes it whole, deciphering
        // only its n - whole bytes.
        alignas(16) quint8 block[16]{};
        std::memcpy(block, in + whole, size_t(n - whole));
        encrypt ? ChainEncrypt(block, block, 16) : ChainDecrypt(block, block, 16);
        std::memcpy(out + whole, block, size_t(encrypt ? 16 : n - whole));
        SecureZero(block, sizeof block);
    }
}

namespace {
// Starts writing a long file out to the disk while it is still being written, a stretch at a
// time, so that its bytes need not all wait for the final sync (which still makes them safe:
// this is a hint, never a promise). Nothing for a stream without a file of its own.
class TWriteOut {
public:
    explicit TWriteOut(TStream* destination)
        : FHandle(destination->FileHandle()), FFrom(FHandle >= 0 ? destination->Position() : 0)
    {
    }
    void Wrote(TStream* destination)
    {
#ifdef SYNC_FILE_RANGE_WRITE
        if (FHandle < 0)
            return;
        const qint64 to = destination->Position();
        if (to - FFrom < kStretch)
            return;
        // Only starts the write-out; a failure leaves it to the final sync.
        (void)::sync_file_range(FHandle, FFrom, to - FFrom, SYNC_FILE_RANGE_WRITE);
        FFrom = to;
#else
        (void)destination;
#endif
    }

private:
    static constexpr qint64 kStretch = qint64(8) << 20;
    const int FHandle;
    qint64 FFrom;
};
} // namespace

// The chunked codec of both directions. The data are 1,600-byte chunks chained on from
// one to the next, each written whole when enciphering (the last zero-padded to whole
// blocks) and as read when deciphering; since only the last chunk can be short, the
// result is the same however many chunks one read or write carries. So the chunks go
// through in batches: a memory stream's bytes are read, and written, where they lie, and
// a file is read and written a batch at a time rather than a chunk at a time.
void TquilAES128_Base::RunChunks(TStream* source, TStream* destination, bool encrypt)
{
    // A stream that is its own destination is read a chunk at a time, as writes into it
    // can overtake what is still to be read.
    const bool oneStream = source == destination;
    const qint64 batch = oneStream ? kChunkSize : kBatchSize;
    std::unique_ptr<quint8[]> buffer;
    const auto bufferPtr = [&] {
        if (!buffer)
            buffer = std::make_unique<quint8[]>(size_t(batch));
        return buffer.get();
    };
    PrepareOperation();
    TScopeExit wipe{[&] {
        Wipe();
        if (buffer)
            SecureZero(buffer.get(), size_t(batch));
    }};
    const auto outBytes = [encrypt](qint64 n) { return encrypt ? (n + 15) / 16 * 16 : n; };

    // A long stream into a destination that lends no memory (a file) goes through the
    // pipeline where the cipher is the slow side: enciphering, which CBC makes one block
    // after the other, and the portable code. The AES instructions decipher many blocks at
    // once, far faster than a file is read and written, and the hand-overs would cost more
    // than they win. No pipeline either when no thread can be started for it.
    if (!oneStream && !destination->OffersWriteSpan() && gPipelineAllowed.load(std::memory_order_relaxed) &&
        (encrypt || CodeInUse() == ZoltAES::TCipherCode::Portable) &&
        source->Size() - source->Position() >= kPipelineMinimum && RunPipelined(source, destination, encrypt))
        return;
    TWriteOut writeOut(destination);

    while (source->Position() < source->Size()) {
        // n bytes at in: all the rest of a memory source, or a batch read into the buffer.
        qint64 n = 0;
        const quint8* in = oneStream ? nullptr : reinterpret_cast<const quint8*>(source->RemainingBytes(n));
        if (in && n > 0) {
            source->SetPosition(source->Position() + n);
        } else {
            in = bufferPtr();
            n = FillBuffer(source, buffer.get(), batch);
        }
        for (qint64 done = 0; done < n;) {
            const qint64 rest = n - done;
            if (!oneStream) {
                if (auto* out = reinterpret_cast<quint8*>(destination->WriteSpan(outBytes(rest)))) {
                    ChainBytes(encrypt, in + done, out, rest);   // into the destination's memory
                    break;
                }
            }
            const qint64 part = std::min(rest, batch);
            quint8* out = bufferPtr();   // in place when in is the buffer
            ChainBytes(encrypt, in + done, out, part);
            destination->Write(reinterpret_cast<const char*>(out), outBytes(part));
            writeOut.Wrote(destination);
            done += part;
        }
    }
}


// The pipelined codec. Batches go round a ring of kPipelineSlots buffers: the calling thread
// reads a batch into a free buffer (or points at a memory source's bytes), a worker thread
// chains it, and the calling thread writes it, so the cipher of one batch runs while the
// calling thread writes the ones before and reads the next. Only the calling thread touches
// the streams, so any stream serves; only the worker touches the working state, one batch
// after the other in stream order. The batches are those of the serial code and are written
// in order, so the destination receives the same bytes, also when a read fails: what was
// read before the failure is ciphered and written, then the failure is thrown, as the serial
// code does. A failing write stops the worker at once and is thrown.
bool TquilAES128_Base::RunPipelined(TStream* source, TStream* destination, bool encrypt)
{
    constexpr qint64 batch = kBatchSize;
    constexpr int slotCount = kPipelineSlots;
    struct TSlot {
        const quint8* In = nullptr;   // the batch's bytes: its buffer, or a memory source's
        qint64 N = 0;
    };
    std::unique_ptr<quint8[]> ring(new (std::nothrow) quint8[size_t(slotCount * batch)]);
    if (!ring)
        return false;
    TSlot batches[slotCount];
    std::mutex mutex;
    std::condition_variable toWorker, toCaller;
    qint64 handed = 0;     // batches given to the worker (written by the caller)
    qint64 ciphered = 0;   // batches the worker has chained (written by the worker)
    bool stop = false;

    std::thread worker;
    try {
        worker = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                toWorker.wait(lock, [&] { return stop || ciphered < handed; });
                if (stop)
                    return;
                const int at = int(ciphered % slotCount);
                const TSlot slot = batches[at];
                lock.unlock();
                ChainBytes(encrypt, slot.In, ring.get() + at * batch, slot.N);
                lock.lock();
                ++ciphered;
                toCaller.notify_one();
            }
        });
    } catch (const std::system_error&) {
        SecureZero(ring.get(), size_t(slotCount * batch));
        return false;
    }
    gPipelined.fetch_add(1, std::memory_order_relaxed);
    // At the end, and on a failure, the worker is stopped and waited for before the buffers
    // and the working state are cleared.
    TScopeExit join{[&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        toWorker.notify_one();
        worker.join();
        SecureZero(ring.get(), size_t(slotCount * batch));
    }};
    const auto outBytes = [encrypt](qint64 n) { return encrypt ? (n + 15) / 16 * 16 : n; };

    // A memory source's bytes are chained where they lie.
    qint64 lentLeft = 0;
    const quint8* lent = reinterpret_cast<const quint8*>(source->RemainingBytes(lentLeft));
    if (lent && lentLeft > 0)
        source->SetPosition(source->Position() + lentLeft);
    else
        lent = nullptr;

    TWriteOut writeOut(destination);
    qint64 written = 0;   // batches written (the caller's alone)
    bool inputDone = false;
    std::exception_ptr readFailure;
    for (;;) {
        qint64 ready;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready = ciphered - written;
        }
        if (ready > 0) {
            // One write per batch, as the serial code writes, so that a destination that
            // refuses a write has received what it would have received from it.
            const int at = int(written % slotCount);
            destination->Write(reinterpret_cast<const char*>(ring.get() + at * batch), outBytes(batches[at].N));
            ++written;
            writeOut.Wrote(destination);
            continue;
        }
        if (!inputDone && handed - written < slotCount) {
            const int at = int(handed % slotCount);
            TSlot slot;
            if (lent) {
                slot.In = lent;
                slot.N = std::min(lentLeft, batch);
                lent += slot.N;
                lentLeft -= slot.N;
                inputDone = lentLeft == 0;
            } else if (source->Position() >= source->Size()) {
                inputDone = true;
                continue;
            } else {
                try {
                    slot.In = ring.get() + at * batch;
                    slot.N = FillBuffer(source, ring.get() + at * batch, batch);
                } catch (...) {
                    readFailure = std::current_exception();
                    inputDone = true;
                    continue;
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                batches[at] = slot;
                ++handed;
            }
            toWorker.notify_one();
            continue;
        }
        if (inputDone && written == handed)
            break;
        std::unique_lock<std::mutex> lock(mutex);
        toCaller.wait(lock, [&] { return ciphered > written; });
    }
    if (readFailure)
        std::rethrow_exception(readFailure);
    return true;
}

void TquilAES128_Base::DoEncryptStream(TStream* source, TStream* destination)
{
    if (!source)
        throw EZoltError(QStringLiteral("Source (Clear) is required"));
    if (!destination)
        throw EZoltError(QStringLiteral("Destination (Encrypted) is required"));
    RunChunks(source, destination, true);
}

void TquilAES128_Base::DoDecryptStream(TStream* source, TStream* destination)
{
    if (!source)
        throw EZoltError(QStringLiteral("Source (Encrypted) is required"));
    if (!destination)
        throw EZoltError(QStringLiteral("Destination (Clear) is required"));
    RunChunks(source, destination, false);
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

// ---------------------------------------------------------------------------------------
// Piece by piece.

void TquilAES128_Base::DecryptPieces_Begin(const char* tag)
{
    FPieces = TPieces{};
    std::memcpy(FPieces.Tag, tag, 4);
    PrepareOperation();
}

bool TquilAES128_Base::DecryptPieces_Add(const char* data, qint64 size, QByteArray& out)
{
    if (FPieces.Failed)
        return false;
    const auto* in = reinterpret_cast<const quint8*>(data);
    if (FPieces.HeaderHave < kHeaderSize) {
        const qint64 take = std::min<qint64>(size, kHeaderSize - FPieces.HeaderHave);
        std::memcpy(FPieces.Header + FPieces.HeaderHave, in, size_t(take));
        FPieces.HeaderHave += int(take);
        in += take;
        size -= take;
        const int tagBytes = std::min(FPieces.HeaderHave, 4);
        if (std::memcmp(FPieces.Header, FPieces.Tag, size_t(tagBytes)) != 0 ||
            (FPieces.HeaderHave > 6 && FPieces.Header[6] > 15)) {
            FPieces.Failed = true;
            Wipe();
            return false;
        }
        if (FPieces.HeaderHave < kHeaderSize)
            return true;
        TAES_IV iv;
        std::memcpy(iv.data(), FPieces.Header + 7, 16);
        SetIV(iv);
        std::memcpy(FworkingIV, iv.data(), 16);
    }
    // A block begun in an earlier piece is completed first.
    if (FPieces.PartialHave > 0 && size > 0) {
        const qint64 take = std::min<qint64>(size, 16 - FPieces.PartialHave);
        std::memcpy(FPieces.Partial + FPieces.PartialHave, in, size_t(take));
        FPieces.PartialHave += int(take);
        in += take;
        size -= take;
        if (FPieces.PartialHave == 16) {
            const qsizetype at = out.size();
            out.resize(at + 16);
            ChainDecrypt(FPieces.Partial, reinterpret_cast<quint8*>(out.data()) + at, 16);
            FPieces.Plain += 16;
            FPieces.PartialHave = 0;
        }
    }
    const qint64 whole = size / 16 * 16;
    if (whole > 0) {
        const qsizetype at = out.size();
        out.resize(at + qsizetype(whole));
        ChainDecrypt(in, reinterpret_cast<quint8*>(out.data()) + at, whole);
        FPieces.Plain += whole;
        in += whole;
        size -= whole;
    }
    if (size > 0) {
        std::memcpy(FPieces.Partial, in, size_t(size));
        FPieces.PartialHave = int(size);
    }
    return true;
}

bool TquilAES128_Base::DecryptPieces_End(QByteArray& out)
{
    const int pad = FPieces.Header[6];
    const bool ok = !FPieces.Failed && FPieces.HeaderHave == kHeaderSize && FPieces.PartialHave == 0 &&
                    pad <= FPieces.Plain;
    if (ok)
        out.chop(pad);
    Wipe();
    SecureZero(FPieces.Partial, sizeof FPieces.Partial);
    FPieces.Failed = true;   // a further Add needs a new Begin
    return ok;
}
