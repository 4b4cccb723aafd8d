// AES-128 in CBC mode over streams, texts and files. TquilAES128_Base is the engine (key,
// initialisation vector, key from a password, chunked CBC with zero padding);
// TquilAES128 adds the 23-byte self-describing stream header with the tag "AC01".
//
// Stream header form (all sizes in bytes):
//   0  4  tag ("AC01"; the start-code codec writes "TVC1")
//   4  2  reserved, zero
//   6  1  pad count p, 0..15: zero bytes appended to the plain data
//   7  16 initialisation vector
//   23 S+p AES-128-CBC ciphertext of the S plain bytes followed by p zero bytes
// The stream carries no authentication: a wrong key deciphers into meaningless bytes.
#pragma once

#include "foundation/Zolt_Stream.h"

#include <QString>
#include <array>
#include <cstdint>

using TAESKey128 = std::array<quint8, 16>;
using TAES_IV = std::array<quint8, 16>;

// Which block-cipher code runs. The CPU's AES instructions are used when the processor has
// them (deciphering, which CBC lets run in parallel, also with the 256-bit VAES forms); the
// portable table code otherwise. All give the same bytes.
namespace ZoltAES {
enum class TCipherCode { Portable = 0, AesNi = 1, AesNiVaes = 2 };
TCipherCode BestAvailable();
TCipherCode InUse();
// Tests and benchmarks: run at most this code (the processor's best when it lacks it).
void LimitTo(TCipherCode code);
bool HardwareAvailable();
bool UsingHardware();
// Tests and benchmarks: true forces the portable code, false returns to the best available.
void ForcePortable(bool on);
// Tests and benchmarks: false runs every stream operation serially, true (the default) lets
// long streams into files go through the pipeline.
void AllowPipeline(bool on);
// How many stream operations have gone through the pipeline in this process.
qint64 PipelinedCount();
} // namespace ZoltAES

class TquilAES128_Base {
public:
    // Every constructor first runs Initialize: zero key, no password, 16 random IV bytes.
    TquilAES128_Base();
    explicit TquilAES128_Base(const TAESKey128& key);
    TquilAES128_Base(const TAESKey128& key, const TAES_IV& iv);
    explicit TquilAES128_Base(const QString& password);
    TquilAES128_Base(const QString& password, const TAES_IV& iv);
    virtual ~TquilAES128_Base();
    TquilAES128_Base(const TquilAES128_Base&) = delete;
    TquilAES128_Base& operator=(const TquilAES128_Base&) = delete;

    void Initialize();

    const TAESKey128& Key() const { return FUserKey; }
    void SetKey(const TAESKey128& key);            // also clears Password
    const TAES_IV& IV() const { return FUserIV; }
    void SetIV(const TAES_IV& iv);
    const QString& Password() const { return FUserPassword; }
    // The key becomes the first 16 bytes of the SHA-1 digest of the password (no salt).
    void SetPassword(const QString& password);

    QString Key_AsHexString() const;                // 32 upper-case hex digits
    QString IV_AsHexString() const;

    // Stream operations of the object's class. Throw EZoltError on a missing stream, a
    // malformed enciphered stream or a stream error.
    void EncryptStream(TStream* srce_Clear, TStream* dest_Cypher);
    void DecryptStream(TStream* srce_Cypher, TStream* dest_Clear);

    // The text form of enciphered bytes is their Base64 text (one line).
    QString EncryptString(const QString& clearText);
    QString DecryptString(const QString& cypherText);
    // Source read, destination written through a temporary file that replaces it only when
    // the operation succeeded. One file as both source and destination is refused.
    void EncryptFile(const QString& srce_Clear, const QString& dest_Cypher);
    void DecryptFile(const QString& srce_Cypher, const QString& dest_Clear);
    void EncryptStringToStream(const QString& clearText, TStream* dest_Cypher);
    void DecryptStringToStream(const QString& cypherText, TStream* dest_Clear);
    QString EncryptStreamToString(TStream* srce_Clear);
    QString DecryptStreamToString(TStream* srce_Cypher);

    static void InitializeKey(TAESKey128& key);
    static void InitializeIV(TAES_IV& iv);
    static bool IsKeyZero(const TAESKey128& key);
    static bool IsIVZero(const TAES_IV& iv);
    // Spaces removed, left-padded with zeros, the last 16 hex digits give 8 bytes, which
    // fill the last 8 bytes of the key (the first 8 are zero). A non-hex digit counts as 0.
    static TAESKey128 Key_FromHexString(const QString& value);

    // Size of the stream header.
    static constexpr int kHeaderSize = 23;
    static constexpr int kChunkSize = 1600;             // 100 blocks: the codec's chunk
    static constexpr int kBatchSize = 40 * kChunkSize;  // chunks per read and write of a file
    static constexpr int kPipelineSlots = 3;            // batches in flight in the pipeline
    // From this many bytes to cipher, a stream into a destination that lends no memory (a
    // file) is pipelined: the cipher runs on a worker thread beside the reads and writes.
    static constexpr qint64 kPipelineMinimum = 4 * qint64(kBatchSize);

    // Deciphers the header form with the given tag piece by piece, as its bytes arrive (a
    // reply being received): DecryptPieces_Begin, then DecryptPieces_Add for every piece,
    // then DecryptPieces_End. The plain bytes, the same as DecryptStream's, are appended to
    // out as soon as each block is complete; only a partial block is held back, and the
    // pad is taken off out's end at the close. Add is false, and stays false, once the
    // header shows a stream not of this form (another tag, a pad count above 15); End is
    // false as well for a stream cut inside its header or inside a block, or whose pad
    // count is above its data. The IV becomes the stream's, as with DecryptStream.
    void DecryptPieces_Begin(const char* tag);
    bool DecryptPieces_Add(const char* data, qint64 size, QByteArray& out);
    bool DecryptPieces_End(QByteArray& out);

protected:
    // The raw chunked codec, without header: enciphers from Source's position to its end
    // (the last block zero-padded), deciphers likewise writing every deciphered byte.
    virtual void DoEncryptStream(TStream* source, TStream* destination);
    virtual void DoDecryptStream(TStream* source, TStream* destination);

    // The header form shared by TquilAES128 and the start-code codec; tag is four ASCII
    // characters. Deciphering fails with "Unknown stream format (missing <tag>)" when the
    // tag differs or the stream is not a whole header plus whole blocks, or its pad count
    // is above 15 or above the ciphertext length.
    void EncryptStreamWithHeader(TStream* source, TStream* destination, const char* tag);
    void DecryptStreamWithHeader(TStream* source, TStream* destination, const char* tag);

private:
    void PrepareOperation();                    // working copies, key expansion
    void ChainEncrypt(const quint8* in, quint8* out, qint64 n);
    void ChainDecrypt(const quint8* in, quint8* out, qint64 n);
    // Chains n bytes from in to out, a last partial block zero-padded: enciphering writes
    // whole blocks, deciphering n bytes. in and out may be one buffer.
    void ChainBytes(bool encrypt, const quint8* in, quint8* out, qint64 n);
    // The raw chunked codec of both directions (DoEncryptStream, DoDecryptStream).
    void RunChunks(TStream* source, TStream* destination, bool encrypt);
    // The same with the cipher on a worker thread beside the reads and writes; false, with
    // nothing read or written, when no worker can be started.
    bool RunPipelined(TStream* source, TStream* destination, bool encrypt);
    void Wipe();

    // State of a piece-by-piece deciphering.
    struct TPieces {
        char Tag[4]{};
        quint8 Header[kHeaderSize]{};
        int HeaderHave = 0;
        alignas(16) quint8 Partial[16]{};
        int PartialHave = 0;
        qint64 Plain = 0;                 // deciphered bytes appended so far
        bool Failed = false;
    } FPieces;

    TAESKey128 FUserKey{};
    TAES_IV FUserIV{};
    QString FUserPassword;

    // Working state of one stream operation.
    alignas(16) quint8 FworkingRoundKey[176]{};      // round keys 0..10
    alignas(16) quint8 FworkingInvRoundKey[176]{};   // the equivalent inverse cipher's keys
    alignas(16) quint8 FworkingKey[16]{};            // the key expanded last
    alignas(16) quint8 FworkingIV[16]{};             // chaining value
};

class TquilAES128 : public TquilAES128_Base {
public:
    using TquilAES128_Base::TquilAES128_Base;

protected:
    void DoEncryptStream(TStream* source, TStream* destination) override;
    void DoDecryptStream(TStream* source, TStream* destination) override;
};
