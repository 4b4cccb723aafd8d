// The start-code cipher: table look-ups, the run-time password, the pass-through the
// server relies on, and the string, stream and file tools.
#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "support/OpenSslOracle.h"
#include "support/ProcessMemory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Run on its own, outside ctest, the program takes the development settings as ctest gives them.
const bool kDevelopmentSettings = [] {
    if (qEnvironmentVariableIsEmpty("TOVRA_INSTALLATION_FILE"))
        qputenv("TOVRA_INSTALLATION_FILE", TOVRA_SOURCE_DIR "/config/installation.dev.ini");
    return true;
}();

const TInstallationSettings& Settings()
{
    return TInstallationSettings::Instance();
}

// A table code of the development settings and its forms.
QString Code(int index)
{
    return Settings().StartCodeTable[index].Code;
}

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

QByteArray Encipher(const QByteArray& plain, const QString& startCode)
{
    TMemoryStream src(plain), dst;
    EXPECT_TRUE(TquilCryptoStreamTool::Encrypt(&src, &dst, startCode));
    return dst.Data();
}

} // namespace

TEST(StartCodeTable, LookUpsAndTheKernoRule)
{
    ASSERT_EQ(TquilCryptoTool::StartCodeCount(), 259);
    EXPECT_EQ(TquilCryptoTool::GetStartCodeByIndex(0), Code(0));
    EXPECT_EQ(TquilCryptoTool::GetStartCodeByIndex(258), Code(258));
    EXPECT_EQ(TquilCryptoTool::GetStartCodeByIndex(-1), QString());
    EXPECT_EQ(TquilCryptoTool::GetStartCodeByIndex(259), QString());

    const QString code = Code(17);
    const qint32 nbr = Settings().StartCodeTable[17].Number;
    struct Case { QString value; bool valid; };
    const Case cases[] = {
        {code, true},
        {code.toLower(), true},
        {QStringLiteral("KERNO") + code, true},
        {QStringLiteral("kErNo") + code.toLower(), true},
        {QStringLiteral(" ") + code, false},            // the table access does not trim
        {code + QStringLiteral(" "), false},
        {QStringLiteral("KERNO"), false},
        {QStringLiteral("KERNO") + QStringLiteral("-----"), false},
        {QStringLiteral("KERNOKERNO") + code, false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        qint32 found = -1;
        EXPECT_EQ(FindStartCode(c.value, found), c.valid);
        EXPECT_EQ(found, c.valid ? nbr : 0);
        EXPECT_EQ(TquilCryptoTool::IsValid_StartCode(c.value), c.valid);
        EXPECT_EQ(TquilCryptoTool::IsValid_Match(c.value, nbr), c.valid);
        EXPECT_EQ(TquilCryptoTool::GetPassword(c.value).isEmpty(), !c.valid);
    }
    EXPECT_FALSE(TquilCryptoTool::IsValid_Match(code, nbr + 1 == 100000 ? 1 : nbr + 1));
    QString back;
    EXPECT_TRUE(FindSecretNbr(nbr, back));
    EXPECT_EQ(back, code);
    EXPECT_TRUE(TquilCryptoTool::IsValid_SecretNbr(nbr));
    EXPECT_FALSE(FindSecretNbr(0, back));
    EXPECT_EQ(back, QString());
    EXPECT_FALSE(TquilCryptoTool::IsValid_SecretNbr(100000));
}

TEST(StartCodeTable, PasswordIsCodeSeparatorFiveDigitsTail)
{
    // An entry with a number below 10,000 shows the leading zeros.
    int index = -1;
    for (int i = 0; i < 259 && index < 0; ++i)
        if (Settings().StartCodeTable[i].Number < 10000)
            index = i;
    ASSERT_GE(index, 0) << "the development table has no number below 10000";
    const TStartCodeEntry e = Settings().StartCodeTable[index];
    const QString digits = QStringLiteral("%1").arg(e.Number, 5, 10, QLatin1Char('0'));
    EXPECT_EQ(TquilCryptoTool::GetPassword(e.Code), e.Code + Settings().Separator + digits + Settings().Tail);
    // The start code enters exactly as passed, KERNO included.
    const QString kerno = QStringLiteral("KERNO") + e.Code;
    EXPECT_EQ(TquilCryptoTool::GetPassword(kerno), kerno + Settings().Separator + digits + Settings().Tail);
    EXPECT_EQ(TquilCryptoTool::GetPassword(kerno).size(), 20);
    EXPECT_EQ(TquilCryptoTool::GetPassword(e.Code).size(), 15);

    EXPECT_EQ(TquilCryptoTool::GetCodec(QStringLiteral("-----")), nullptr);
    const auto codec = TquilCryptoTool::GetCodec(kerno);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->Password(), TquilCryptoTool::GetPassword(kerno));
    EXPECT_TRUE(TquilAES128_Base::IsKeyZero(TquilCryptoTool::GetCodec()->Key()));
}

#ifdef TOVRA_HAVE_OPENSSL
// End to end under the exchange start code, checked against libcrypto with a key made
// independently from the expected password.
TEST(StartCodeCipher, StreamFormatMatchesOpenSsl)
{
    const QString startCode = Settings().ExchangeStartCode;
    const QByteArray plain("<?xml version=\"1.0\"?><Tovra><x a=\"1\"/></Tovra>");
    const QByteArray stream = Encipher(plain, QStringLiteral("  ") + startCode.toLower() + QStringLiteral("\t"));
    ASSERT_EQ(stream.left(4), QByteArray("TVC1"));
    const int pad = (16 - plain.size() % 16) % 16;
    EXPECT_EQ(int(quint8(stream.at(6))), pad);

    qint32 nbr = 0;
    ASSERT_TRUE(FindStartCode(startCode, nbr));
    const QString password = startCode + Settings().Separator + QStringLiteral("%1").arg(nbr, 5, 10, QLatin1Char('0')) + Settings().Tail;
    const QByteArray key = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha1).left(16);
    EXPECT_EQ(OpenSslOracle::Cbc(key, stream.mid(7, 16), stream.mid(23), false), plain + QByteArray(pad, '\0'));
}
#endif

TEST(StartCodeCipher, UnknownStartCodesPassThrough)
{
    QTemporaryDir dir;
    const QByteArray data("plain bytes, left as they are");
    const QString srcFile = dir.filePath(QStringLiteral("src.bin"));
    WriteFile(srcFile, data);
    for (const QString& sc : {QString(), QStringLiteral("   "), QStringLiteral("NOPE!"), QStringLiteral("KERNO"),
                              QStringLiteral("KERNO-----")}) {
        SCOPED_TRACE(sc.toStdString());
        EXPECT_EQ(TquilCryptoTool::EncryptString(QStringLiteral("some text"), sc), QStringLiteral("some text"));
        EXPECT_EQ(TquilCryptoTool::DecryptString(QStringLiteral("some text"), sc), QStringLiteral("some text"));
        for (bool encrypt : {true, false}) {
            TMemoryStream src(data), dst;
            EXPECT_TRUE(encrypt ? TquilCryptoStreamTool::Encrypt(&src, &dst, sc) : TquilCryptoStreamTool::Decrypt(&src, &dst, sc));
            EXPECT_EQ(dst.Data(), data);
            const QString out = dir.filePath(QStringLiteral("out.bin"));
            WriteFile(out, "a longer file that is to be replaced entirely");
            EXPECT_TRUE(encrypt ? TquilCryptoFileTool::Encrypt(srcFile, out, sc) : TquilCryptoFileTool::Decrypt(srcFile, out, sc));
            EXPECT_EQ(ReadFile(out), data);
        }
        TMemoryStream empty, dst;
        EXPECT_TRUE(TquilCryptoStreamTool::Encrypt(&empty, &dst, sc));
        EXPECT_EQ(dst.Size(), 0);
    }
    // The pass-through copies the source's size from its position: a source that is not at
    // its beginning runs short and fails.
    TMemoryStream src(data), dst;
    src.SetPosition(5);
    EXPECT_FALSE(TquilCryptoStreamTool::Encrypt(&src, &dst, QString()));
}

TEST(StartCodeCipher, StreamToolsUnderAValidStartCode)
{
    const QString sc = Settings().ConfigStartCode;
    const QByteArray data(3000, 'q');
    const QByteArray first = Encipher(data, sc);
    const QByteArray second = Encipher(data, sc);
    EXPECT_NE(first.mid(7, 16), second.mid(7, 16));   // a fresh IV every call
    EXPECT_NE(first, second);
    for (const QByteArray& stream : {first, second}) {
        // Lower case and blanks select the same key; the source is read from its start.
        TMemoryStream src(stream), dst;
        src.SetPosition(src.Size());
        EXPECT_TRUE(TquilCryptoStreamTool::Decrypt(&src, &dst, QStringLiteral(" ") + sc.toLower() + QStringLiteral(" ")));
        EXPECT_EQ(dst.Data(), data);
    }
    // Without the leading word the password, and so the key, differs.
    TMemoryStream src(first), dst;
    EXPECT_TRUE(TquilCryptoStreamTool::Decrypt(&src, &dst, sc.mid(5)));
    EXPECT_EQ(dst.Size(), data.size());
    EXPECT_NE(dst.Data(), data);

    // The empty source gives the header alone, which deciphers to nothing.
    const QByteArray header = Encipher(QByteArray(), sc);
    EXPECT_EQ(header.size(), 23);
    EXPECT_EQ(header.at(6), '\0');
    TMemoryStream hsrc(header), hdst;
    EXPECT_TRUE(TquilCryptoStreamTool::Decrypt(&hsrc, &hdst, sc));
    EXPECT_EQ(hdst.Size(), 0);
}

TEST(StartCodeCipher, StreamToolFailuresReturnFalse)
{
    const QString sc = Settings().ExchangeStartCode;
    TMemoryStream some(QByteArray("abc"));
    TMemoryStream untouched(QByteArray("keep"));
    EXPECT_FALSE(TquilCryptoStreamTool::Encrypt(nullptr, &untouched, sc));
    EXPECT_FALSE(TquilCryptoStreamTool::Decrypt(&some, nullptr, sc));
    EXPECT_FALSE(TquilCryptoStreamTool::Encrypt(nullptr, &untouched, QString()));
    EXPECT_EQ(untouched.Data(), QByteArray("keep"));
    EXPECT_EQ(some.Position(), 0);

    const QByteArray good = Encipher(QByteArray(40, 'x'), sc);
    struct Case { const char* name; QByteArray stream; };
    const Case cases[] = {
        {"plain document", QByteArray("<?xml version=\"1.0\"?><Tovra/>")},
        {"AC01 stream", QByteArray("AC01") + good.mid(4)},
        {"cut inside the header", good.left(10)},
        {"cut inside a block", good.left(good.size() - 3)},
        {"pad count 16", [&] { QByteArray b = good; b[6] = 16; return b; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream src(c.stream), dst;
        EXPECT_FALSE(TquilCryptoStreamTool::Decrypt(&src, &dst, sc));
        EXPECT_EQ(dst.Size(), 0);
        TMemoryStream src2(c.stream), dst2;
        EXPECT_TRUE(TquilCryptoStreamTool::Decrypt(&src2, &dst2, QStringLiteral("NOT A CODE")));
        EXPECT_EQ(dst2.Data(), c.stream);
    }
    // The string tools pass the codec's failure on.
    try {
        TquilCryptoTool::DecryptString(QStringLiteral("<Tovra/>"), sc);
        ADD_FAILURE() << "no exception";
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown stream format (missing TVC1)"));
    }
    const QString text = QStringLiteral("Grüße <Tovra/>");
    EXPECT_EQ(TquilCryptoTool::DecryptString(TquilCryptoTool::EncryptString(text, sc), sc.toLower()), text);
}

TEST(StartCodeCipher, FileTools)
{
    QTemporaryDir dir;
    const QString sc = Settings().ConfigStartCode;
    const QByteArray data(2000, 'd');
    const QString plain = dir.filePath(QStringLiteral("plain.xml"));
    const QString cypher = dir.filePath(QStringLiteral("cypher.bin"));
    const QString back = dir.filePath(QStringLiteral("sub/../back.xml"));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    WriteFile(plain, data);

    EXPECT_TRUE(TquilCryptoFileTool::Encrypt(plain, cypher, sc));
    EXPECT_TRUE(TquilCryptoFileTool::IsValid(cypher));
    EXPECT_TRUE(TquilCryptoFileTool::Decrypt(cypher, back, sc));
    EXPECT_EQ(ReadFile(back), data);
    EXPECT_FALSE(TquilCryptoFileTool::Encrypt(dir.filePath(QStringLiteral("missing")), cypher, sc));
    EXPECT_FALSE(TquilCryptoFileTool::Decrypt(plain, back, sc));   // not enciphered
    EXPECT_EQ(ReadFile(back), data);                               // and the old file kept

    // One file as source and destination: refused, with and without a cipher.
    for (const QString& code : {sc, QString()}) {
        EXPECT_FALSE(TquilCryptoFileTool::Encrypt(plain, plain, code));
        EXPECT_FALSE(TquilCryptoFileTool::Decrypt(plain, dir.filePath(QStringLiteral("sub/../plain.xml")), code));
        EXPECT_EQ(ReadFile(plain), data);
    }

    // IsValid looks at the tag only.
    const QString tagOnly = dir.filePath(QStringLiteral("tag.bin"));
    WriteFile(tagOnly, "TVC1 and anything");
    EXPECT_TRUE(TquilCryptoFileTool::IsValid(tagOnly));
    const QString short3 = dir.filePath(QStringLiteral("short.bin"));
    WriteFile(short3, "TVC");
    EXPECT_FALSE(TquilCryptoFileTool::IsValid(short3));
    EXPECT_FALSE(TquilCryptoFileTool::IsValid(plain));
    EXPECT_FALSE(TquilCryptoFileTool::IsValid(dir.filePath(QStringLiteral("missing"))));
    TquilAES128 other(QStringLiteral("pw"));
    const QString ac01 = dir.filePath(QStringLiteral("ac01.bin"));
    other.EncryptFile(plain, ac01);
    EXPECT_FALSE(TquilCryptoFileTool::IsValid(ac01));
}

TEST(StartCodeCipher, StreamFileTools)
{
    QTemporaryDir dir;
    const QString sc = Settings().ExchangeStartCode;
    const QByteArray data("a document of some length, enciphered to a file");
    const QString file = dir.filePath(QStringLiteral("x.bin"));

    TMemoryStream src(data);
    EXPECT_TRUE(TquilCryptoStreamFileTool::Encrypt(&src, file, sc));
    EXPECT_TRUE(TquilCryptoFileTool::IsValid(file));
    TMemoryStream back;
    EXPECT_TRUE(TquilCryptoStreamFileTool::Decrypt(file, &back, sc));
    EXPECT_EQ(back.Data(), data);

    TMemoryStream copy;   // pass-through copies the whole file
    EXPECT_TRUE(TquilCryptoStreamFileTool::Decrypt(file, &copy, QString()));
    EXPECT_EQ(copy.Data(), ReadFile(file));
    TMemoryStream enc;
    EXPECT_TRUE(TquilCryptoStreamFileTool::Encrypt(file, &enc, sc));
    TMemoryStream dec(enc.Data());
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    EXPECT_TRUE(TquilCryptoStreamFileTool::Decrypt(&dec, out, sc));
    EXPECT_EQ(ReadFile(out), ReadFile(file));

    EXPECT_FALSE(TquilCryptoStreamFileTool::Encrypt(dir.filePath(QStringLiteral("missing")), &back, sc));
    EXPECT_FALSE(TquilCryptoStreamFileTool::Encrypt(file, nullptr, sc));
    EXPECT_FALSE(TquilCryptoStreamFileTool::Decrypt(static_cast<TStream*>(nullptr), out, sc));
    TMemoryStream garbage(QByteArray("not a stream"));
    EXPECT_FALSE(TquilCryptoStreamFileTool::Decrypt(&garbage, out, sc));
    EXPECT_EQ(ReadFile(out), ReadFile(file));   // a failed write keeps the old file
}

namespace {

// A "Vm..." figure of /proc/self/status in KiB; -1 when it cannot be read.
// How far work() raises the peak resident memory above what was resident before it, in KiB,
// measured in a child process whose peak is first reset to its resident size, so that what
// the rest of this program did before does not count. Negative when work() failed (-2) or
// the peak cannot be measured (-1).
qint64 PeakGrowthKiB(const std::function<bool()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        qint64 result = -1;
        if (ProcessMemory::ResetPeak()) {
            const qint64 before = ProcessMemory::StatusKiB("VmHWM:");
            const bool ok = work();
            const qint64 after = ProcessMemory::StatusKiB("VmHWM:");
            result = !ok ? -2 : before < 0 || after < 0 ? -1 : after - before;
        }
        if (write(fds[1], &result, sizeof result) != sizeof result)
            _exit(1);
        _exit(0);   // no destructors: the parent's temporary folders stay
    }
    close(fds[1]);
    qint64 result = -1;
    if (pid < 0 || read(fds[0], &result, sizeof result) != sizeof result)
        result = -1;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return result;
}

// While it lives, files of this process cannot grow past limit bytes: a write beyond that
// is cut short (EFBIG), as on a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t limit)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit tight = FSaved;
        tight.rlim_cur = limit;
        FSet = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    bool IsSet() const { return FSet; }

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
    bool FSet = false;
};

bool FileIsZeros(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        return false;
    const QByteArray zeros(1 << 20, '\0');
    while (!f.atEnd()) {
        const QByteArray part = f.read(zeros.size());
        if (part.isEmpty() || std::memcmp(part.constData(), zeros.constData(), size_t(part.size())) != 0)
            return false;
    }
    return true;
}

} // namespace

// Ciphering a file streams it: a file of 256 MiB goes through both file tools and the
// resident memory stays within a few MiB of where it was.
TEST(StartCodeCipher, LargeFilesKeepMemoryFlat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sc = Settings().ExchangeStartCode;
    constexpr qint64 size = (qint64(256) << 20) + 5;   // a last partial block
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString cypher = dir.filePath(QStringLiteral("cypher.bin"));
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    {
        QFile f(plain);   // sparse: zeros that take no room on the disk
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    const qint64 growth = PeakGrowthKiB([&] {
        return TquilCryptoFileTool::Encrypt(plain, cypher, sc) && TquilCryptoFileTool::Decrypt(cypher, back, sc);
    });
    if (growth == -1)
        GTEST_SKIP() << "the peak resident memory cannot be measured here";
    ASSERT_NE(growth, -2) << "a file tool failed";
    EXPECT_LT(growth, 16 * 1024) << "KiB of resident memory added while ciphering " << size << " bytes";
    EXPECT_EQ(QFileInfo(cypher).size(), 23 + size + 11);
    EXPECT_TRUE(FileIsZeros(back, size));
}

// A write cut short (a full disk; here a file-size limit) fails the operation, and the
// destination keeps what it held, with no temporary file left beside it.
TEST(StartCodeCipher, ShortWriteFailsAndKeepsTheDestination)
{
    QTemporaryDir dir;
    const QString sc = Settings().ConfigStartCode;
    QByteArray data(1 << 20, Qt::Uninitialized);   // several of the codec's batches
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4093);
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString cypher = dir.filePath(QStringLiteral("cypher.bin"));
    const QString dest = dir.filePath(QStringLiteral("dest.bin"));
    WriteFile(plain, data);
    ASSERT_TRUE(TquilCryptoFileTool::Encrypt(plain, cypher, sc));
    const QByteArray old("what the destination held before");

    // pipelined: the cipher runs beside the writes (a long stream into a file; deciphering
    // so only by the portable code).
    const bool decipher = !ZoltAES::UsingHardware();
    struct Case { const char* name; std::function<bool()> run; bool pipelined; };
    const Case cases[] = {
        {"file tool encipher", [&] { return TquilCryptoFileTool::Encrypt(plain, dest, sc); }, true},
        {"file tool decipher", [&] { return TquilCryptoFileTool::Decrypt(cypher, dest, sc); }, decipher},
        {"file tool pass-through", [&] { return TquilCryptoFileTool::Encrypt(plain, dest, QString()); }, false},
        {"stream to file encipher", [&] { TMemoryStream s(data); return TquilCryptoStreamFileTool::Encrypt(&s, dest, sc); }, true},
        {"stream to file decipher", [&] {
             TMemoryStream s(ReadFile(cypher));
             return TquilCryptoStreamFileTool::Decrypt(&s, dest, sc);
         }, decipher},
        {"codec's own EncryptFile", [&] {
             try {
                 TquilAES128(QStringLiteral("pw")).EncryptFile(plain, dest);
                 return true;
             } catch (const EZoltError&) {
                 return false;
             }
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dest, old);
        bool ok = true;
        const qint64 pipelinedBefore = ZoltAES::PipelinedCount();
        {
            TFileSizeLimit limit(200000);
            ASSERT_TRUE(limit.IsSet());
            ok = c.run();
        }
        EXPECT_EQ(ZoltAES::PipelinedCount() - pipelinedBefore, c.pipelined ? 1 : 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadFile(dest), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        // Without the limit the same call succeeds.
        EXPECT_TRUE(c.run());
        EXPECT_GT(QFileInfo(dest).size(), 200000);
    }
}

namespace {
// A memory stream that lends none of its bytes and whose reads fail from a given position
// on (none at its size), as a file whose disk fails.
class TFailingSource : public TMemoryStream {
public:
    TFailingSource(const QByteArray& data, qint64 failAt) : TMemoryStream(data), FFailAt(failAt) {}
    qint64 Read(char* buffer, qint64 count) override
    {
        if (FFailAt < Size() && Position() + count > FFailAt)
            throw EZoltError(QStringLiteral("Stream read error"));
        return TMemoryStream::Read(buffer, count);
    }
    const char* RemainingBytes(qint64& count) const override
    {
        count = 0;
        return nullptr;
    }

private:
    qint64 FFailAt;
};
} // namespace

// A source that fails in the middle of a long stream into a file (the cipher pipelined
// beside the writes): the tool reports the failure, the destination keeps what it held and
// no temporary file is left; the same source without the failure goes through.
TEST(StartCodeCipher, SourceFailingMidWayKeepsTheDestination)
{
    QTemporaryDir dir;
    const QString sc = Settings().ExchangeStartCode;
    QByteArray data(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + i / 1021);
    const QString dest = dir.filePath(QStringLiteral("dest.bin"));
    const QByteArray old("the file the user had");
    TMemoryStream plainStream(data), cypherStream;
    ASSERT_TRUE(TquilCryptoStreamTool::Encrypt(&plainStream, &cypherStream, sc));

    // The portable code deciphers through the pipeline too, the AES instructions without it.
    for (const bool portable : {false, true}) {
        for (const bool encrypt : {true, false}) {
            SCOPED_TRACE(testing::Message() << (encrypt ? "encipher" : "decipher") << (portable ? ", portable" : ""));
            ZoltAES::ForcePortable(portable);
            const QByteArray& input = encrypt ? data : cypherStream.Data();
            WriteFile(dest, old);
            const qint64 pipelinedBefore = ZoltAES::PipelinedCount();
            TFailingSource failing(input, input.size() / 2);
            EXPECT_FALSE(encrypt ? TquilCryptoStreamFileTool::Encrypt(&failing, dest, sc)
                                 : TquilCryptoStreamFileTool::Decrypt(&failing, dest, sc));
            EXPECT_EQ(ZoltAES::PipelinedCount() - pipelinedBefore, encrypt || !ZoltAES::UsingHardware() ? 1 : 0);
            EXPECT_EQ(ReadFile(dest), old);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

            TFailingSource sound(input, input.size());
            EXPECT_TRUE(encrypt ? TquilCryptoStreamFileTool::Encrypt(&sound, dest, sc)
                                : TquilCryptoStreamFileTool::Decrypt(&sound, dest, sc));
            TMemoryStream back;
            if (encrypt) {
                EXPECT_TRUE(TquilCryptoStreamFileTool::Decrypt(dest, &back, sc));
            }
            EXPECT_TRUE((encrypt ? back.Data() : ReadFile(dest)) == data);
        }
    }
    ZoltAES::ForcePortable(false);
}
