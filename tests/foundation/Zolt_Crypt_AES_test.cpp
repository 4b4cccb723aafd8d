// AES-128 block cipher, CBC chaining, the chunked stream codec and its "AC01" header form;
// SHA-1 digests. Both block-cipher implementations (AES-NI and portable) run every
// known-answer and oracle test.
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_Crypt_AES.h"
#include "foundation/Zolt_Hash_SHA1.h"
#include "support/OpenSslOracle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

TAESKey128 KeyOf(const QByteArray& bytes)
{
    TAESKey128 k{};
    std::memcpy(k.data(), bytes.constData(), 16);
    return k;
}

TAES_IV IvOf(const QByteArray& bytes)
{
    TAES_IV v{};
    std::memcpy(v.data(), bytes.constData(), 16);
    return v;
}

QByteArray Bytes(const std::array<quint8, 16>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), 16);
}

QByteArray RandomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// The raw codec (no header) over whole blocks: exactly CBC.
QByteArray RawEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    TquilAES128_Base c(KeyOf(key), IvOf(iv));
    TMemoryStream src(plain), dst;
    c.EncryptStream(&src, &dst);
    return dst.Data();
}

QByteArray RawDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    TquilAES128_Base c(KeyOf(key), IvOf(iv));
    TMemoryStream src(cipher), dst;
    c.DecryptStream(&src, &dst);
    return dst.Data();
}

QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EZoltError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

using ZoltAES::TCipherCode;

// Deciphers a header-form stream piece by piece, step bytes a piece (the last may be
// shorter); false when the codec refuses it. The plain bytes go after what out held.
bool DecryptInPieces(TquilAES128_Base& codec, const char* tag, const QByteArray& stream, qsizetype step,
                     QByteArray& out)
{
    codec.DecryptPieces_Begin(tag);
    bool ok = true;
    for (qsizetype at = 0; at < stream.size() && ok; at += step)
        ok = codec.DecryptPieces_Add(stream.constData() + at, std::min(step, stream.size() - at), out);
    return codec.DecryptPieces_End(out) && ok;
}

// Every block-cipher code this processor can run: the AES instructions with and without
// their 256-bit forms, and the portable tables.
class AesPathTest : public ::testing::TestWithParam<TCipherCode> {
protected:
    void SetUp() override
    {
        if (int(GetParam()) > int(ZoltAES::BestAvailable()))
            GTEST_SKIP() << "this processor lacks these AES instructions";
        ZoltAES::LimitTo(GetParam());
        ASSERT_EQ(ZoltAES::InUse(), GetParam());
        ASSERT_EQ(ZoltAES::UsingHardware(), GetParam() != TCipherCode::Portable);
    }
    void TearDown() override { ZoltAES::LimitTo(TCipherCode::AesNiVaes); }
};

// A stream that lends none of its memory and reads at most 1,000 bytes a call (not whole
// blocks), so that the codec must fill its batches by reading on, and a short read is not
// the end of the data.
class TTrickleStream : public TStream {
public:
    explicit TTrickleStream(const QByteArray& data = {}) : FMem(data) {}
    qint64 Position() const override { return FMem.Position(); }
    void SetPosition(qint64 pos) override { FMem.SetPosition(pos); }
    qint64 Size() const override { return FMem.Size(); }
    void SetSize(qint64 size) override { FMem.SetSize(size); }
    qint64 Read(char* buffer, qint64 count) override { return FMem.Read(buffer, std::min<qint64>(count, 1000)); }
    void Write(const char* buffer, qint64 count) override { FMem.Write(buffer, count); }
    using TStream::Write;
    const QByteArray& Data() const { return FMem.Data(); }

private:
    TMemoryStream FMem;
};

// A stream over memory that lends none of it and fails at a given byte: a read that would
// pass failReadAt throws (an I/O error), one that would pass endReadAt returns what lies
// before it and then nothing (the data ends early), a write that would pass failWriteAt
// writes nothing and throws (a full disk). -1: no such failure.
class TFaultyStream : public TStream {
public:
    explicit TFaultyStream(const QByteArray& data = {}) : FMem(data) {}
    qint64 FailReadAt = -1, EndReadAt = -1, FailWriteAt = -1;
    qint64 Position() const override { return FMem.Position(); }
    void SetPosition(qint64 pos) override { FMem.SetPosition(pos); }
    qint64 Size() const override { return FMem.Size(); }
    void SetSize(qint64 size) override { FMem.SetSize(size); }
    qint64 Read(char* buffer, qint64 count) override
    {
        if (FailReadAt >= 0 && Position() + count > FailReadAt)
            throw EZoltError(QStringLiteral("Stream read error"));
        if (EndReadAt >= 0)
            count = std::min(count, std::max<qint64>(0, EndReadAt - Position()));
        return FMem.Read(buffer, count);
    }
    void Write(const char* buffer, qint64 count) override
    {
        if (FailWriteAt >= 0 && Position() + count > FailWriteAt)
            throw EZoltError(QStringLiteral("Stream write error"));
        FMem.Write(buffer, count);
    }
    using TStream::Write;
    const QByteArray& Data() const { return FMem.Data(); }

private:
    TMemoryStream FMem;
};

// How the codec meets its source and destination: each takes another way through it.
enum class TShape { MemoryToMemory, TrickleToTrickle, TrickleToMemory, MemoryToTrickle, FileToFile };
constexpr TShape kShapes[] = {TShape::MemoryToMemory, TShape::TrickleToTrickle, TShape::TrickleToMemory,
                              TShape::MemoryToTrickle, TShape::FileToFile};

const char* ShapeName(TShape shape)
{
    switch (shape) {
    case TShape::MemoryToMemory: return "memory to memory";
    case TShape::TrickleToTrickle: return "trickle to trickle";
    case TShape::TrickleToMemory: return "trickle to memory";
    case TShape::MemoryToTrickle: return "memory to trickle";
    case TShape::FileToFile: return "file to file";
    }
    return "?";
}

// Runs the codec's stream operation over input in the given shape; the destination's bytes.
QByteArray RunShape(TShape shape, TquilAES128_Base& codec, bool encrypt, const QByteArray& input)
{
    const auto run = [&](TStream& src, TStream& dst) {
        encrypt ? codec.EncryptStream(&src, &dst) : codec.DecryptStream(&src, &dst);
    };
    switch (shape) {
    case TShape::MemoryToMemory: {
        TMemoryStream src(input), dst;
        run(src, dst);
        return dst.Data();
    }
    case TShape::TrickleToTrickle: {
        TTrickleStream src(input), dst;
        run(src, dst);
        return dst.Data();
    }
    case TShape::TrickleToMemory: {
        TTrickleStream src(input);
        TMemoryStream dst;
        run(src, dst);
        return dst.Data();
    }
    case TShape::MemoryToTrickle: {
        TMemoryStream src(input);
        TTrickleStream dst;
        run(src, dst);
        return dst.Data();
    }
    case TShape::FileToFile: {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in")), out = dir.filePath(QStringLiteral("out"));
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return "<cannot write the input file>";
        f.close();
        {
            TFileStream src(in, TFileStream::fmOpenRead);
            TFileStream dst(out, TFileStream::fmCreate);
            run(src, dst);
        }
        QFile o(out);
        return o.open(QIODevice::ReadOnly) ? o.readAll() : QByteArray("<unreadable>");
    }
    }
    return {};
}

std::string PathName(const ::testing::TestParamInfo<TCipherCode>& info)
{
    switch (info.param) {
    case TCipherCode::AesNiVaes: return "AesNiVaes";
    case TCipherCode::AesNi: return "AesNi";
    case TCipherCode::Portable: return "Portable";
    }
    return "Unknown";
}

} // namespace

// FIPS-197 appendix C.1: one block (CBC with a zero IV is the bare block cipher).
TEST_P(AesPathTest, Fips197AppendixC1)
{
    const QByteArray key = Hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray zero(16, '\0');
    const QByteArray plain = Hex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = Hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(RawEncrypt(key, zero, plain).toHex(), cipher.toHex());
    EXPECT_EQ(RawDecrypt(key, zero, cipher).toHex(), plain.toHex());
}

// NIST SP 800-38A F.2.1 (CBC-AES128 encrypt) and F.2.2 (decrypt).
TEST_P(AesPathTest, Sp80038aCbcAes128)
{
    const QByteArray key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = Hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = Hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = Hex("7649abac8119b246cee98e9b12e9197d"
                                  "5086cb9b507219ee95db113a917678b2"
                                  "73bed6b8e3c1743b7116e69e22229516"
                                  "3ff1caa1681fac09120eca307586e1a7");
    EXPECT_EQ(RawEncrypt(key, iv, plain).toHex(), cipher.toHex());
    EXPECT_EQ(RawDecrypt(key, iv, cipher).toHex(), plain.toHex());
}

#ifdef TOVRA_HAVE_OPENSSL
// Our "AC01" streams against libcrypto's AES-128-CBC on the zero-padded data, across the
// chunk boundaries (1,600 bytes) and the partial-block sizes.
TEST_P(AesPathTest, HeaderStreamsMatchOpenSsl)
{
    const QString password = QStringLiteral("correct horse battery");
    const QByteArray key = QCryptographicHash::hash("correct horse battery", QCryptographicHash::Sha1).left(16);
    for (int size : {0, 1, 15, 16, 17, 1599, 1600, 1601, 3201}) {
        SCOPED_TRACE(size);
        const QByteArray plain = RandomBytes(size, 1000 + size);
        TquilAES128 codec(password);
        ASSERT_EQ(Bytes(codec.Key()), key);
        TMemoryStream src(plain), dst;
        codec.EncryptStream(&src, &dst);

        const int pad = (16 - size % 16) % 16;
        const QByteArray stream = dst.Data();
        ASSERT_EQ(stream.size(), 23 + size + pad);
        EXPECT_EQ(stream.left(4), QByteArray("AC01"));
        EXPECT_EQ(stream.mid(4, 2), QByteArray(2, '\0'));
        EXPECT_EQ(int(quint8(stream.at(6))), pad);
        EXPECT_EQ(stream.mid(7, 16), Bytes(codec.IV()));

        const QByteArray padded = plain + QByteArray(pad, '\0');
        EXPECT_EQ(stream.mid(23).toHex(), OpenSslOracle::Cbc(key, Bytes(codec.IV()), padded, true).toHex());

        // And back: libcrypto's ciphertext under a fresh object of ours.
        const QByteArray iv = RandomBytes(16, 77 + size);
        QByteArray foreign = QByteArray("AC01", 4) + QByteArray(2, '\0') + char(pad) + iv +
                             OpenSslOracle::Cbc(key, iv, padded, true);
        TquilAES128 reader(password);
        TMemoryStream fsrc(foreign), fdst;
        reader.DecryptStream(&fsrc, &fdst);
        EXPECT_EQ(fdst.Data(), plain);
        EXPECT_EQ(Bytes(reader.IV()), iv);   // the stream's IV is adopted
        EXPECT_EQ(fdst.Position(), fdst.Size());
    }
}
#endif

#ifdef TOVRA_HAVE_OPENSSL
// Every way through the codec (a memory stream's bytes where they lie, batches filled by
// short reads, files, the pipeline into a stream that lends no memory) gives libcrypto's
// bytes, at the edges of chunks (1,600 bytes), of the codec's batches of 40 chunks, of the
// pipeline's threshold and of its ring of batches.
TEST_P(AesPathTest, EveryStreamShapeMatchesOpenSsl)
{
    constexpr int batch = TquilAES128_Base::kBatchSize;
    constexpr int ring = TquilAES128_Base::kPipelineSlots * batch;
    constexpr int pipelined = int(TquilAES128_Base::kPipelineMinimum);
    static_assert(batch == 64000 && pipelined > 2 * batch + 1600 + 17);
    const qint64 pipelinedBefore = ZoltAES::PipelinedCount();
    const TAESKey128 key = KeyOf(RandomBytes(16, 3));
    const int sizes[] = {0,         1,           1600,           63999, 64000, 64001, 2 * 64000 + 1600 + 17,
                         pipelined - 1, pipelined, pipelined + 1, pipelined + ring, pipelined + ring + 15,
                         pipelined + 2 * ring + 3 * batch + 1617};
    for (int size : sizes) {
        const QByteArray plain = RandomBytes(size, 500 + size);
        const int pad = (16 - size % 16) % 16;
        for (TShape shape : kShapes) {
            SCOPED_TRACE(testing::Message() << ShapeName(shape) << ", " << size << " bytes");
            TquilAES128 codec(key);
            const QByteArray stream = RunShape(shape, codec, true, plain);
            ASSERT_EQ(stream.size(), 23 + size + pad);
            EXPECT_EQ(int(quint8(stream.at(6))), pad);
            EXPECT_EQ(stream.mid(23), OpenSslOracle::Cbc(Bytes(key), Bytes(codec.IV()), plain + QByteArray(pad, '\0'), true));
            TquilAES128 reader(key);
            EXPECT_EQ(RunShape(shape, reader, false, stream), plain);
        }
    }
    // The raw codec deciphers a last partial block too, and writes only its bytes.
    const TAES_IV iv = IvOf(RandomBytes(16, 4));
    const QByteArray cipher = RandomBytes(64000 + 37, 5);
    // The partial block is deciphered as if zero-padded, chained on the block before it.
    const QByteArray expected = OpenSslOracle::Cbc(Bytes(key), Bytes(iv), cipher.left(64032), false) +
                                OpenSslOracle::Cbc(Bytes(key), cipher.mid(64016, 16), cipher.mid(64032) + QByteArray(11, '\0'), false).left(5);
    for (TShape shape : kShapes) {
        SCOPED_TRACE(ShapeName(shape));
        TquilAES128_Base raw(key, iv);
        EXPECT_EQ(RunShape(shape, raw, false, cipher).toHex(), expected.toHex());
    }
    // The same through the pipeline, the partial block in the last batch of a ring.
    constexpr int whole = pipelined + ring;
    const QByteArray longCipher = RandomBytes(whole + 5, 6);
    const QByteArray longExpected =
        OpenSslOracle::Cbc(Bytes(key), Bytes(iv), longCipher.left(whole), false) +
        OpenSslOracle::Cbc(Bytes(key), longCipher.mid(whole - 16, 16), longCipher.mid(whole) + QByteArray(11, '\0'), false)
            .left(5);
    for (TShape shape : kShapes) {
        SCOPED_TRACE(ShapeName(shape));
        TquilAES128_Base raw(key, iv);
        EXPECT_TRUE(RunShape(shape, raw, false, longCipher) == longExpected);
    }
    // Every shape into a stream that lends no memory went through the pipeline from its
    // threshold on (a deciphered stream's length is its ciphertext's), and no other; the AES
    // instructions decipher without it.
    const bool decipherPipelined = GetParam() == TCipherCode::Portable;
    qint64 expectedPipelined = decipherPipelined ? 3 : 0;   // the long raw ones above
    for (TShape shape : kShapes) {
        if (shape == TShape::MemoryToMemory || shape == TShape::TrickleToMemory)
            continue;
        for (int size : sizes)
            expectedPipelined += (size >= pipelined) + (decipherPipelined && (size + 15) / 16 * 16 >= pipelined);
    }
    EXPECT_EQ(ZoltAES::PipelinedCount() - pipelinedBefore, expectedPipelined);
}
#endif

TEST_P(AesPathTest, BothPathsAgreeOnLongStreams)
{
    // The 16- and 8-block batches of the hardware decipher and their tails, across chunks.
    const QByteArray plain = RandomBytes(3 * 1600 + 16 * 27 + 5, 42);
    const TAESKey128 key = KeyOf(RandomBytes(16, 1));
    const TAES_IV iv = IvOf(RandomBytes(16, 2));
    TquilAES128 codec(key, iv);
    TMemoryStream src(plain), enc;
    codec.EncryptStream(&src, &enc);
    // Decipher with another code.
    ZoltAES::LimitTo(GetParam() == TCipherCode::Portable ? ZoltAES::BestAvailable() : TCipherCode::Portable);
    TquilAES128 reader(key);
    TMemoryStream esrc(enc.Data()), dec;
    reader.DecryptStream(&esrc, &dec);
    EXPECT_EQ(dec.Data(), plain);
}

// A stream that arrives in pieces of any size deciphers to what the whole stream gives,
// also where pieces end inside the header, inside a block or on a chunk's end.
TEST_P(AesPathTest, PieceByPieceMatchesTheWholeStream)
{
    const TAESKey128 key = KeyOf(RandomBytes(16, 7));
    for (int size : {0, 1, 15, 16, 17, 1600, 1601, 3 * 1600 + 16 * 27 + 5}) {
        const QByteArray plain = RandomBytes(size, 900 + size);
        TquilAES128 writer(key);
        TMemoryStream src(plain), enc;
        writer.EncryptStream(&src, &enc);
        for (qsizetype step : {qsizetype(1), qsizetype(5), qsizetype(16), qsizetype(23), qsizetype(24), qsizetype(1600),
                               qsizetype(16384), enc.Size()}) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << step);
            TquilAES128 reader(key);
            QByteArray out("kept");
            ASSERT_TRUE(DecryptInPieces(reader, "AC01", enc.Data(), std::max<qsizetype>(step, 1), out));
            EXPECT_EQ(out, "kept" + plain);
            EXPECT_EQ(reader.IV(), writer.IV());
        }
    }
}

// A read or a write that fails in the middle of a pipelined stream fails the operation with
// the stream's error, and the destination holds what the serial code leaves: the ciphered
// bytes of every batch read before a failing read, every write before a failing write.
TEST_P(AesPathTest, PipelineFailsMidWayLikeTheSerialCode)
{
    constexpr qint64 batch = TquilAES128_Base::kBatchSize;
    const TAESKey128 key = KeyOf(RandomBytes(16, 8));
    static_assert(TquilAES128_Base::kPipelineSlots <= 12, "some failures lie beyond the ring's first round");
    const QByteArray plain = RandomBytes(16 * batch + 1000, 9);
    TquilAES128 writer(key);
    TMemoryStream plainStream(plain), cipherStream;
    writer.EncryptStream(&plainStream, &cipherStream);
    const QByteArray cipher = cipherStream.Data();

    struct Case {
        const char* name;
        qint64 failReadAt, endReadAt, failWriteAt;
        const char* error;
        bool workKept;   // whether some ciphered bytes reach the destination before the failure
    };
    const Case cases[] = {
        {"read fails inside a batch", 5 * batch + 100, -1, -1, "Stream read error", true},
        {"read fails on a batch's edge", 9 * batch + 23, -1, -1, "Stream read error", true},
        {"data end early inside a batch", -1, 12 * batch + 777, -1, "Stream read error", true},
        {"read fails in the first batch", 1000, -1, -1, "Stream read error", false},
        {"write fails inside a batch", -1, -1, 3 * batch + 50, "Stream write error", true},
        {"write fails some rounds of the ring on", -1, -1, 11 * batch, "Stream write error", true},
    };
    for (const bool encrypt : {true, false}) {
        const QByteArray& input = encrypt ? plain : cipher;
        const QByteArray& output = encrypt ? cipher : plain;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (encrypt ? "encipher, " : "decipher, ") << c.name);
            QByteArray left[2];
            for (const bool pipeline : {false, true}) {
                ZoltAES::AllowPipeline(pipeline);
                const qint64 pipelinedBefore = ZoltAES::PipelinedCount();
                TFaultyStream src(input), dst;
                src.FailReadAt = c.failReadAt;
                src.EndReadAt = c.endReadAt;
                dst.FailWriteAt = c.failWriteAt;
                TquilAES128 codec(key, writer.IV());
                EXPECT_EQ(ErrorOf([&] { encrypt ? codec.EncryptStream(&src, &dst) : codec.DecryptStream(&src, &dst); }),
                          c.error);
                const bool pipelined = pipeline && (encrypt || GetParam() == TCipherCode::Portable);
                EXPECT_EQ(ZoltAES::PipelinedCount() - pipelinedBefore, pipelined ? 1 : 0);
                left[pipeline] = dst.Data();
            }
            ZoltAES::AllowPipeline(true);
            EXPECT_TRUE(left[0] == left[1]) << left[0].size() << " and " << left[1].size() << " bytes";
            // What was kept is a true beginning of the whole result (beyond the header when
            // enciphering), except that the stream that ends early has its short last batch
            // padded, as the serial code does, so its last block differs.
            const qsizetype header = encrypt ? TquilAES128_Base::kHeaderSize : 0;
            EXPECT_EQ(left[1].size() > header, c.workKept) << left[1].size();
            EXPECT_LT(left[1].size(), output.size());
            const qsizetype whole = c.endReadAt >= 0 ? left[1].size() - 16 : left[1].size();
            EXPECT_TRUE(left[1].left(whole) == output.left(whole));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AesPathTest,
                         ::testing::Values(TCipherCode::AesNiVaes, TCipherCode::AesNi, TCipherCode::Portable), PathName);

// The openssl command line deciphers one of our streams.
TEST(AesStream, OpenSslCommandLineDeciphersOurStream)
{
    if (!QFile::exists(QStringLiteral(TOVRA_OPENSSL_BIN)))
        GTEST_SKIP() << "no openssl program";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray plain = RandomBytes(2500, 9);
    TquilAES128 codec(QStringLiteral("exam day"));
    TMemoryStream src(plain), dst;
    codec.EncryptStream(&src, &dst);
    const QString cipherFile = dir.filePath(QStringLiteral("cipher.bin"));
    QFile f(cipherFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dst.Data().mid(23));
    f.close();

    QProcess p;
    p.start(QStringLiteral(TOVRA_OPENSSL_BIN),
            {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-nopad"),
             QStringLiteral("-K"), codec.Key_AsHexString(), QStringLiteral("-iv"), codec.IV_AsHexString(),
             QStringLiteral("-in"), cipherFile});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const int pad = quint8(dst.Data().at(6));
    EXPECT_EQ(pad, 12);   // 2,500 = 156 blocks + 4 bytes
    EXPECT_EQ(p.readAllStandardOutput(), plain + QByteArray(pad, '\0'));
}

// Files of many of the codec's batches: the openssl command line enciphers the zero-padded
// file into our ciphertext, and our file operation deciphers openssl's.
TEST(AesStream, OpenSslCommandLineAgreesOnLargeFiles)
{
    if (!QFile::exists(QStringLiteral(TOVRA_OPENSSL_BIN)))
        GTEST_SKIP() << "no openssl program";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray plain = RandomBytes(3 * 1000 * 1000 + 7, 21);
    const QByteArray padded = plain + QByteArray(9, '\0');
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto write = [&](const char* name, const QByteArray& data) {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    const auto read = [&](const char* name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    const auto openssl = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TOVRA_OPENSSL_BIN), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    ASSERT_TRUE(write("plain", plain));
    ASSERT_TRUE(write("padded", padded));

    TquilAES128 codec(QStringLiteral("exam day"));
    codec.EncryptFile(path("plain"), path("ours"));
    const QStringList keyArgs{QStringLiteral("-aes-128-cbc"), QStringLiteral("-nopad"), QStringLiteral("-K"),
                              codec.Key_AsHexString(), QStringLiteral("-iv"), codec.IV_AsHexString()};
    ASSERT_TRUE(openssl(QStringList{QStringLiteral("enc")} + keyArgs +
                        QStringList{QStringLiteral("-in"), path("padded"), QStringLiteral("-out"), path("theirs")}));
    const QByteArray ours = read("ours");
    ASSERT_EQ(ours.size(), 23 + padded.size());
    EXPECT_EQ(int(quint8(ours.at(6))), 9);
    EXPECT_TRUE(ours.mid(23) == read("theirs"));

    ASSERT_TRUE(write("foreign", ours.left(23) + read("theirs")));
    TquilAES128 reader(QStringLiteral("exam day"));
    reader.DecryptFile(path("foreign"), path("back"));
    EXPECT_TRUE(read("back") == plain);
}

#ifdef TOVRA_HAVE_OPENSSL
// A long stream from file to file, enciphered through the pipeline and deciphered by the
// best code (the AES instructions without it), has its file written out to the disk a
// stretch of some MiB at a time while it is written: the bytes are still libcrypto's.
TEST(AesStream, LongFileToFileStreamsMatchOpenSsl)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    QByteArray plain((qsizetype(17) << 20) + 1005, Qt::Uninitialized);
    QRandomGenerator(31).fillRange(reinterpret_cast<quint32*>(plain.data()), plain.size() / 4);
    {
        QFile f(path("plain"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(plain) == plain.size());
    }
    const qint64 pipelinedBefore = ZoltAES::PipelinedCount();
    TquilAES128 codec(QStringLiteral("exam day"));
    {
        TFileStream src(path("plain"), TFileStream::fmOpenRead), dst(path("cipher"), TFileStream::fmCreate);
        ASSERT_GE(dst.FileHandle(), 0);
        codec.EncryptStream(&src, &dst);
    }
    QFile c(path("cipher"));
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QByteArray stream = c.readAll();
    ASSERT_EQ(stream.size(), 23 + plain.size() + 3);
    EXPECT_TRUE(stream.mid(23) == OpenSslOracle::Cbc(Bytes(codec.Key()), Bytes(codec.IV()), plain + QByteArray(3, '\0'), true));
    {
        TquilAES128 reader(QStringLiteral("exam day"));
        TFileStream src(path("cipher"), TFileStream::fmOpenRead), dst(path("back"), TFileStream::fmCreate);
        reader.DecryptStream(&src, &dst);
        EXPECT_EQ(dst.Size(), plain.size());
    }
    QFile b(path("back"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(b.readAll() == plain);
    // Deciphered through the pipeline by the portable code only.
    EXPECT_EQ(ZoltAES::PipelinedCount() - pipelinedBefore, ZoltAES::UsingHardware() ? 1 : 2);
}
#endif

TEST(AesStream, HeaderSizesAndPositions)
{
    struct Case { int size; int pad; int total; };
    for (const Case c : {Case{0, 0, 23}, Case{16, 0, 39}, Case{17, 15, 55}, Case{1600, 0, 1623}, Case{1601, 15, 1639}}) {
        SCOPED_TRACE(c.size);
        TquilAES128 codec(QStringLiteral("pw"));
        TMemoryStream src(QByteArray(c.size, 'x')), dst;
        codec.EncryptStream(&src, &dst);
        EXPECT_EQ(dst.Size(), c.total);
        EXPECT_EQ(int(quint8(dst.Data().at(6))), c.pad);
        EXPECT_EQ(src.Position(), src.Size());
        EXPECT_EQ(dst.Position(), dst.Size());
        TMemoryStream back;
        dst.SetPosition(0);
        codec.DecryptStream(&dst, &back);
        EXPECT_EQ(back.Data(), QByteArray(c.size, 'x'));
    }
}

TEST(AesStream, HeaderFormEnciphersWholeSourceRawOnlyTheRest)
{
    const QByteArray plain = RandomBytes(100, 5);
    TquilAES128 header(QStringLiteral("pw"));
    TMemoryStream src(plain), dst;
    src.SetPosition(40);
    header.EncryptStream(&src, &dst);
    TMemoryStream back;
    header.DecryptStream(&dst, &back);
    EXPECT_EQ(back.Data(), plain);

    TquilAES128_Base raw(header.Key(), header.IV());
    TMemoryStream rsrc(plain), rdst;
    rsrc.SetPosition(40);
    raw.EncryptStream(&rsrc, &rdst);
    EXPECT_EQ(rdst.Size(), 64);   // 60 bytes, zero-padded to 4 blocks
    TMemoryStream rback;
    rdst.SetPosition(0);
    raw.DecryptStream(&rdst, &rback);
    EXPECT_EQ(rback.Data(), plain.mid(40) + QByteArray(4, '\0'));   // raw keeps the padding
}

TEST(AesStream, OneObjectRepeatsItsIvTwoObjectsDiffer)
{
    const QByteArray plain("the same data");
    TquilAES128 a(QStringLiteral("pw")), b(QStringLiteral("pw"));
    TMemoryStream s1(plain), s2(plain), s3(plain), d1, d2, d3;
    a.EncryptStream(&s1, &d1);
    a.EncryptStream(&s2, &d2);
    b.EncryptStream(&s3, &d3);
    EXPECT_EQ(d1.Data(), d2.Data());
    EXPECT_NE(a.IV(), b.IV());
    EXPECT_NE(d1.Data(), d3.Data());
    EXPECT_FALSE(TquilAES128_Base::IsIVZero(a.IV()));
}

TEST(AesStream, WrongPasswordGivesMeaninglessBytesOfTheRightLength)
{
    const QByteArray plain = RandomBytes(50, 3);
    TquilAES128 a(QStringLiteral("right"));
    TMemoryStream src(plain), enc;
    a.EncryptStream(&src, &enc);
    TquilAES128 b(QStringLiteral("wrong"));
    TMemoryStream dec;
    b.DecryptStream(&enc, &dec);
    EXPECT_EQ(dec.Size(), 50);
    EXPECT_NE(dec.Data(), plain);
}

TEST(AesStream, DecipheringAppendsAtPositionThenShortensByPad)
{
    TquilAES128 codec(QStringLiteral("pw"));
    TMemoryStream src(QByteArray("hello")), enc;   // pad 11
    codec.EncryptStream(&src, &enc);
    TMemoryStream dst(QByteArray("ABC"));
    dst.SetPosition(3);
    codec.DecryptStream(&enc, &dst);
    EXPECT_EQ(dst.Data(), QByteArray("ABChello"));
    EXPECT_EQ(dst.Position(), dst.Size());
}

TEST(AesStream, MissingStreams)
{
    TquilAES128 codec;
    TMemoryStream m;
    EXPECT_EQ(ErrorOf([&] { codec.EncryptStream(nullptr, &m); }), "Source (Clear) is required");
    EXPECT_EQ(ErrorOf([&] { codec.EncryptStream(&m, nullptr); }), "Destination (Encrypted) is required");
    EXPECT_EQ(ErrorOf([&] { codec.DecryptStream(nullptr, &m); }), "Source (Encrypted) is required");
    EXPECT_EQ(ErrorOf([&] { codec.DecryptStream(&m, nullptr); }), "Destination (Clear) is required");
    TquilAES128_Base raw;
    EXPECT_EQ(ErrorOf([&] { raw.DecryptStream(nullptr, &m); }), "Source (Encrypted) is required");
}

// Truncated and corrupt streams: the format error, nothing written, the IV kept, and never a
// read or a size past the data.
TEST(AesStream, CorruptStreamsFailCleanly)
{
    TquilAES128 writer(QStringLiteral("pw"));
    TMemoryStream src(QByteArray(20, 'z')), good;   // pad 12, 32 bytes of ciphertext
    writer.EncryptStream(&src, &good);
    const QByteArray g = good.Data();
    ASSERT_EQ(g.size(), 55);
    auto withPad = [&](int p) { QByteArray b = g; b[6] = char(p); return b; };

    struct Case { const char* name; QByteArray stream; };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"three bytes of the tag", QByteArray("AC0")},
        {"the tag alone", QByteArray("AC01")},
        {"header cut at 22 bytes", g.left(22)},
        {"other tag", QByteArray("TVC1") + g.mid(4)},
        {"lower-case tag", QByteArray("ac01") + g.mid(4)},
        {"one byte past a block", g + 'x'},
        {"ciphertext cut inside a block", g.left(23 + 17)},
        {"ciphertext of 15 bytes", g.left(23 + 15)},
        {"pad 16", withPad(16)},
        {"pad 255", withPad(255)},
        {"pad above the ciphertext length", withPad(1).left(23)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TquilAES128 reader(QStringLiteral("pw"));
        const TAES_IV ivBefore = reader.IV();
        TMemoryStream in(c.stream), out;
        EXPECT_EQ(ErrorOf([&] { reader.DecryptStream(&in, &out); }), "Unknown stream format (missing AC01)");
        EXPECT_EQ(out.Size(), 0);
        EXPECT_EQ(reader.IV(), ivBefore);
        in.SetPosition(0);
        EXPECT_EQ(ErrorOf([&] { reader.DecryptStreamToString(&in); }), "Unknown stream format (missing AC01)");
        // Piece by piece, a byte at a time or whole: refused, the caller's bytes untouched.
        for (qsizetype step : {qsizetype(1), std::max<qsizetype>(c.stream.size(), 1)}) {
            QByteArray pieces("kept");
            EXPECT_FALSE(DecryptInPieces(reader, "AC01", c.stream, step, pieces)) << step;
            EXPECT_EQ(pieces.left(4), "kept");
        }
    }
    // The untouched stream still reads, with pad counts 0 and 15 at their limits.
    TquilAES128 reader(QStringLiteral("pw"));
    TMemoryStream in(g), out;
    reader.DecryptStream(&in, &out);
    EXPECT_EQ(out.Data(), QByteArray(20, 'z'));
}

TEST(AesStream, StringForms)
{
    TquilAES128 codec(QStringLiteral("pw"));
    const QString text = QStringLiteral("Grüße, \U0001F600 and <xml/>");
    const QString cypher = codec.EncryptString(text);
    EXPECT_NE(cypher, text);
    EXPECT_EQ(codec.DecryptString(cypher), text);

    TMemoryStream s;
    codec.EncryptStringToStream(text, &s);
    s.SetPosition(0);
    EXPECT_EQ(codec.DecryptStreamToString(&s), text);
    s.SetPosition(0);
    const QString viaStream = codec.EncryptStreamToString(&s);
    EXPECT_FALSE(viaStream.isEmpty());
    TMemoryStream back;
    codec.DecryptStringToStream(cypher, &back);
    EXPECT_EQ(back.Data(), text.toUtf8());

    EXPECT_EQ(ErrorOf([&] { codec.DecryptString(QStringLiteral("not enciphered at all")); }),
              "Unknown stream format (missing AC01)");
    // Deciphered with the wrong password: the bytes are not UTF-8 (fixed IV: deterministic).
    TquilAES128 right(QStringLiteral("right"), IvOf(QByteArray(16, '\x11')));
    TquilAES128 wrong(QStringLiteral("wrong"));
    const QString c2 = right.EncryptString(QString(64, QLatin1Char('a')));
    EXPECT_EQ(ErrorOf([&] { wrong.DecryptString(c2); }),
              "No mapping for the Unicode character exists in the target multi-byte code page");
}

TEST(AesKey, PasswordKeyAndHexForms)
{
    TquilAES128 a(QStringLiteral("secret")), b(QStringLiteral("secret"));
    EXPECT_EQ(a.Key(), b.Key());
    EXPECT_EQ(a.Password(), QStringLiteral("secret"));
    EXPECT_EQ(Bytes(a.Key()), QCryptographicHash::hash("secret", QCryptographicHash::Sha1).left(16));
    EXPECT_EQ(a.Key_AsHexString(), QString::fromLatin1(Bytes(a.Key()).toHex().toUpper()));
    a.SetKey(b.Key());
    EXPECT_TRUE(a.Password().isEmpty());

    TquilAES128 zero;
    EXPECT_TRUE(TquilAES128_Base::IsKeyZero(zero.Key()));
    EXPECT_TRUE(zero.Password().isEmpty());

    const TAESKey128 k = TquilAES128_Base::Key_FromHexString(QStringLiteral("0A 0B"));
    EXPECT_EQ(Bytes(k).toHex(), QByteArray("0000000000000000000000000000" "0a0b"));
    const TAESKey128 longer = TquilAES128_Base::Key_FromHexString(QStringLiteral("FFFF0102030405060708"));
    EXPECT_EQ(Bytes(longer).toHex(), QByteArray("0000000000000000" "0102030405060708"));
}

TEST(Sha1, DigestsOfTextsAndFiles)
{
    EXPECT_EQ(THash_SHA1::FromString(QString()), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(THash_SHA1::FromString(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(THash_SHA1::FromString(QStringLiteral("é")), THash_SHA1::FromString(QStringLiteral("?")));
    EXPECT_EQ(THash_SHA1::FromString(QStringLiteral("a€b")), THash_SHA1::FromString(QStringLiteral("a?b")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    EXPECT_EQ(THash_SHA1::FromFile(path), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(THash_SHA1::FromFile(dir.filePath(QStringLiteral("missing"))), QString());
    EXPECT_EQ(THash_SHA1::FromFile(dir.path()), QString());   // a folder
}

namespace {
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(AesFile, RoundTripAndSameFileRefused)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString cypher = dir.filePath(QStringLiteral("cypher.bin"));
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    const QByteArray data = RandomBytes(4000, 11);
    WriteFile(plain, data);
    WriteFile(back, "old contents");

    TquilAES128 codec(QStringLiteral("pw"));
    codec.EncryptFile(plain, cypher);
    EXPECT_EQ(ReadFile(cypher).left(4), QByteArray("AC01"));
    codec.DecryptFile(cypher, back);   // replaces the existing file
    EXPECT_EQ(ReadFile(back), data);

    // One file as source and destination, also through a link, is refused and kept whole.
    const QString link = dir.filePath(QStringLiteral("link.bin"));
    ASSERT_TRUE(QFile::link(plain, link));
    const QString hard = dir.filePath(QStringLiteral("hard.bin"));
    std::filesystem::create_hard_link(plain.toStdString(), hard.toStdString());
    for (const QString& dest : {plain, link, hard, dir.filePath(QStringLiteral("./plain.bin"))}) {
        SCOPED_TRACE(dest.toStdString());
        EXPECT_NE(ErrorOf([&] { codec.EncryptFile(plain, dest); }), "<no error>");
        EXPECT_EQ(ReadFile(plain), data);
    }
    EXPECT_NE(ErrorOf([&] { codec.DecryptFile(cypher, cypher); }), "<no error>");
    EXPECT_EQ(ReadFile(cypher).size(), 23 + 4000);

    // A failing decipher leaves an existing destination as it was.
    EXPECT_EQ(ErrorOf([&] { codec.DecryptFile(plain, back); }), "Unknown stream format (missing AC01)");
    EXPECT_EQ(ReadFile(back), data);
    EXPECT_NE(ErrorOf([&] { codec.EncryptFile(dir.filePath(QStringLiteral("missing")), back); }), "<no error>");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);   // no temporary files left
}
