// Throughput of the start-code stream cipher (AES-NI and portable block cipher) and the
// time to save and load an enciphered record document of 2,000 child elements; then ours
// against its anchors in turns (ours, anchor, ours, anchor...) with the ratio of each pair:
//   - a 64 MiB stream in memory, deciphered and enciphered, against OpenSSL's EVP in this
//     process on the same bytes;
//   - files of 16 MiB, 256 MiB and 1 GiB in a temporary folder, enciphered and deciphered by
//     our file tool, against the openssl command ("openssl enc [-d] -aes-128-cbc -nopad") on
//     the same file. Both sides write a fresh output file every round and are timed until it
//     is on disk: our tool's commit ends with an fdatasync, the openssl run is followed by an
//     fdatasync of its output file, timed with it. (--dir=/dev/shm takes both to memory,
//     where the sync costs nothing.) Beside them, labelled as unequal work, our encipher
//     against a plain copy by cat, synced the same way. The ratio is printed at every size,
//     and whether it grows faster than its anchor's.
//
//   build/bench/bench_crypto_bench [--paired-only] [--rounds=N] [--file-mb=N[,N...]]
//                                  [--stream-mb=N] [--dir=FOLDER] [--no-files] [benchmark flags]
#include "BenchEnvironment.h"
#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_BaseXML.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#ifdef TOVRA_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qint64 kStreamSize = 16 * 1024 * 1024;

QByteArray Pattern(qint64 n)
{
    QByteArray b(n, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

const QByteArray& Plain()
{
    static const QByteArray data = Pattern(kStreamSize);
    return data;
}

// range(0): 2 = AES instructions with their 256-bit forms, 1 = 128-bit AES instructions,
// 0 = portable tables.
bool SelectPath(benchmark::State& state)
{
    const auto code = ZoltAES::TCipherCode(state.range(0));
    if (int(code) > int(ZoltAES::BestAvailable())) {
        state.SkipWithError("this processor lacks these AES instructions");
        return false;
    }
    ZoltAES::LimitTo(code);
    state.SetLabel(code == ZoltAES::TCipherCode::AesNiVaes ? "aes-ni+vaes"
                   : code == ZoltAES::TCipherCode::AesNi   ? "aes-ni"
                                                           : "portable");
    return true;
}

void RestorePath()
{
    ZoltAES::LimitTo(ZoltAES::TCipherCode::AesNiVaes);
}

void BM_StartCodeEncipher(benchmark::State& state)
{
    if (!SelectPath(state))
        return;
    const QString code = TInstallationSettings::Instance().ExchangeStartCode;
    TMemoryStream dst;   // reused: the figure is the cipher's, not the allocator's
    for (auto _ : state) {
        TMemoryStream src(Plain());
        dst.Clear();
        if (!TquilCryptoStreamTool::Encrypt(&src, &dst, code))
            state.SkipWithError("enciphering failed");
        benchmark::DoNotOptimize(dst.Data().constData());
    }
    state.SetBytesProcessed(state.iterations() * kStreamSize);
    RestorePath();
}

void BM_StartCodeDecipher(benchmark::State& state)
{
    if (!SelectPath(state))
        return;
    const QString code = TInstallationSettings::Instance().ExchangeStartCode;
    TMemoryStream plain(Plain()), cypher;
    TquilCryptoStreamTool::Encrypt(&plain, &cypher, code);
    TMemoryStream dst;
    for (auto _ : state) {
        TMemoryStream src(cypher.Data());
        dst.Clear();
        if (!TquilCryptoStreamTool::Decrypt(&src, &dst, code) || dst.Size() != kStreamSize)
            state.SkipWithError("deciphering failed");
        benchmark::DoNotOptimize(dst.Data().constData());
    }
    state.SetBytesProcessed(state.iterations() * kStreamSize);
    RestorePath();
}

// The floor for any 16 MiB stream: copying it through the same stream layer.
void BM_StreamCopyFloor(benchmark::State& state)
{
    TMemoryStream dst;
    for (auto _ : state) {
        TMemoryStream src(Plain());
        dst.Clear();
        dst.CopyFrom(src, kStreamSize);
        benchmark::DoNotOptimize(dst.Data().constData());
    }
    state.SetBytesProcessed(state.iterations() * kStreamSize);
}

BENCHMARK(BM_StreamCopyFloor)->Unit(benchmark::kMillisecond);

// The codec alone on a 16 KiB buffer that stays in the cache, as "openssl speed" measures.
void BM_CodecInCache(benchmark::State& state)
{
    if (!SelectPath(state))
        return;
    const bool decipher = state.range(1) != 0;
    constexpr qint64 n = 16 * 1024;
    TquilAES128_Base codec(QStringLiteral("bench"));
    TMemoryStream src(Plain().left(n)), dst;
    for (auto _ : state) {
        src.SetPosition(0);
        dst.SetPosition(0);
        if (decipher)
            codec.DecryptStream(&src, &dst);
        else
            codec.EncryptStream(&src, &dst);
        benchmark::DoNotOptimize(dst.Data().constData());
    }
    state.SetBytesProcessed(state.iterations() * n);
    RestorePath();
}

// Args: code, then 0 = encipher, 1 = decipher.
BENCHMARK(BM_CodecInCache)->Args({1, 0})->Args({0, 0})->Args({2, 1})->Args({1, 1})->Args({0, 1});
// Enciphering is serial (CBC): the 256-bit forms do not apply.
BENCHMARK(BM_StartCodeEncipher)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartCodeDecipher)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A small record document: a list of 2,000 entries with a few attributes each.
class TDO_BenchEntry : public TDOX_BaseCorvantis {
public:
    TDO_BenchEntry() : TDOX_BaseCorvantis(QStringLiteral("entry")) { ResetEntry(); }
    void Initialize() override
    {
        TDOX_BaseCorvantis::Initialize();
        ResetEntry();
    }
    void WriteToNode(PXMLNode node) const override
    {
        Attribute_Write_AsInteger(node, QStringLiteral("index"), FIndex);
        Attribute_Write_AsString(node, QStringLiteral("student_id"), FStudentId);
        Attribute_Write_AsString(node, QStringLiteral("name"), FName);
        Attribute_Write_AsBoolean(node, QStringLiteral("accommodated"), FAccommodated);
        Attribute_Write_AsDateTime(node, QStringLiteral("started"), FStarted);
    }
    void ReadFromNode(PXMLNode node) override
    {
        TDOX_BaseCorvantis::ReadFromNode(node);
        FIndex = Attribute_Read_AsInteger(node, QStringLiteral("index"), 0);
        FStudentId = Attribute_Read_AsString(node, QStringLiteral("student_id"), QString());
        FName = Attribute_Read_AsString(node, QStringLiteral("name"), QString());
        FAccommodated = Attribute_Read_AsBoolean(node, QStringLiteral("accommodated"), false);
        FStarted = Attribute_Read_AsDateTime(node, QStringLiteral("started"), 0.0);
    }
    qint32 FIndex = 0;
    QString FStudentId, FName;
    bool FAccommodated = false;
    TDateTime FStarted = 0.0;

private:
    void ResetEntry()
    {
        FIndex = 0;
        FStudentId.clear();
        FName.clear();
        FAccommodated = false;
        FStarted = 0.0;
    }
};

class TDO_BenchList : public TDOX_BaseCorvantis {
public:
    TDO_BenchList() : TDOX_BaseCorvantis(QStringLiteral("entry_list")) {}
    void Initialize() override
    {
        TDOX_BaseCorvantis::Initialize();
        FEntries.clear();
    }
    void WriteToNode(PXMLNode node) const override
    {
        for (const auto& e : FEntries)
            ChildNode_AddAndWrite(node, e.get());
    }
    void ReadFromNode(PXMLNode node) override
    {
        TDOX_BaseCorvantis::ReadFromNode(node);
        for (PXMLNode c : node.children("entry")) {
            auto e = std::make_unique<TDO_BenchEntry>();
            e->ReadFromNode(c);
            FEntries.push_back(std::move(e));
        }
    }
    std::vector<std::unique_ptr<TDO_BenchEntry>> FEntries;
};

void BM_RecordSaveAndLoad(benchmark::State& state)
{
    const QString code = TInstallationSettings::Instance().ExchangeStartCode;
    TDO_BenchList list;
    for (int i = 0; i < 2000; ++i) {
        auto e = std::make_unique<TDO_BenchEntry>();
        e->FIndex = i;
        e->FStudentId = QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0'));
        e->FName = QStringLiteral("Student number %1 & <friends>").arg(i);
        e->FAccommodated = i % 7 == 0;
        e->FStarted = 45000.0 + i / 1440.0;
        list.FEntries.push_back(std::move(e));
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        TMemoryStream s;
        if (!list.SaveTo_Stream(&s, code))
            state.SkipWithError("save failed");
        bytes = s.Size();
        TDO_BenchList back;
        if (!back.LoadFrom_Stream(&s, code) || back.FEntries.size() != 2000)
            state.SkipWithError("load failed");
    }
    state.counters["document_bytes"] = double(bytes);
}

BENCHMARK(BM_RecordSaveAndLoad)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// Ours against the anchors, in turns.

namespace paired {

struct TOptions {
    int Rounds = 5;
    std::vector<qint64> FileSizes{qint64(16) << 20, qint64(256) << 20, qint64(1024) << 20};
    qint64 StreamBytes = qint64(64) << 20;
    QString Dir;
    bool Files = true;
    bool PairedOnly = false;
};

double Seconds(const std::function<bool()>& run, bool& ok)
{
    const auto t0 = std::chrono::steady_clock::now();
    ok = run() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians of one comparison.
struct TPairResult {
    double OursMedian = 0;
    double AnchorMedian = 0;
    double RatioMedian = 0;
    double OursFastest = 0;
    double AnchorFastest = 0;
};

// Runs ours then the anchor, rounds times (after an untimed warm-up pair), with prepare(true)
// before ours and prepare(false) before the anchor, untimed; prints the times and the ratio
// ours/anchor, and gives the medians to result when asked.
bool Compare(const char* work, const char* anchorName, qint64 bytes, int rounds, const std::function<void(bool)>& prepare,
             const std::function<bool()>& ours, const std::function<bool()>& anchor, TPairResult* result = nullptr)
{
    bool ok = true;
    std::vector<double> a, b, ratio;
    for (int r = -1; r < rounds; ++r) {
        prepare(true);
        const double ta = Seconds(ours, ok);
        prepare(false);
        const double tb = Seconds(anchor, ok);
        if (r < 0)
            continue;
        a.push_back(ta);
        b.push_back(tb);
        ratio.push_back(ta / tb);
    }
    if (!ok) {
        std::printf("%-34s FAILED (a run reported an error)\n", work);
        return false;
    }
    const double mb = double(bytes) / (1 << 20);
    std::printf("%-34s ours %8.1f ms (%6.0f MiB/s)  %-28s %8.1f ms (%6.0f MiB/s)  ratio min %.2f  median %.2f  max %.2f\n",
                work, 1000 * Median(a), mb / Median(a), anchorName, 1000 * Median(b), mb / Median(b),
                *std::min_element(ratio.begin(), ratio.end()), Median(ratio), *std::max_element(ratio.begin(), ratio.end()));
    std::fflush(stdout);
    if (result)
        *result = TPairResult{Median(a), Median(b), Median(ratio), *std::min_element(a.begin(), a.end()),
                              *std::min_element(b.begin(), b.end())};
    return true;
}

#ifdef TOVRA_HAVE_OPENSSL
// OpenSSL's AES-128-CBC without padding into a buffer of the right size made beforehand.
bool Evp(bool encrypt, const TAESKey128& key, const QByteArray& iv, const char* in, qint64 n, char* out)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(),
                                       reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) == 1;
    if (ok)
        EVP_CIPHER_CTX_set_padding(ctx, 0);
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out), &len, reinterpret_cast<const unsigned char*>(in), int(n)) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok && len + fin == n;
}
#endif

TAESKey128 KeyOf(const QString& startCode)
{
    return TquilCryptoTool::GetCodec(Zolt::UpperAscii(Zolt::Trim(startCode)))->Key();
}

void Streams(const TOptions& o)
{
#ifdef TOVRA_HAVE_OPENSSL
    const QString code = TInstallationSettings::Instance().ExchangeStartCode;
    const TAESKey128 key = KeyOf(code);
    const QByteArray plain = Pattern(o.StreamBytes);   // whole blocks: no padding on either side
    TMemoryStream plainStream(plain), cypher;
    TquilCryptoStreamTool::Encrypt(&plainStream, &cypher, code);
    const QByteArray iv = cypher.Data().mid(7, 16);
    const QByteArray body = cypher.Data().mid(TquilAES128_Base::kHeaderSize);
    QByteArray evpOut(o.StreamBytes, Qt::Uninitialized);
    TMemoryStream dst;   // reused, as evpOut is

    Compare("stream decipher in memory", "OpenSSL EVP", o.StreamBytes, 3 * o.Rounds, [](bool) {},
            [&] {
                TMemoryStream src(cypher.Data());
                dst.Clear();
                return TquilCryptoStreamTool::Decrypt(&src, &dst, code) && dst.Size() == o.StreamBytes;
            },
            [&] { return Evp(false, key, iv, body.constData(), body.size(), evpOut.data()); });
    if (dst.Data() != plain || evpOut != plain)
        std::printf("  stream decipher: the results differ from the plain data!\n");

    Compare("stream encipher in memory", "OpenSSL EVP", o.StreamBytes, 3 * o.Rounds, [](bool) {},
            [&] {
                TMemoryStream src(plain);
                dst.Clear();
                return TquilCryptoStreamTool::Encrypt(&src, &dst, code);
            },
            [&] {
                return Evp(true, key, QByteArray(reinterpret_cast<const char*>(dst.Data().constData()) + 7, 16),
                           plain.constData(), plain.size(), evpOut.data());
            });
    if (dst.Data().mid(TquilAES128_Base::kHeaderSize) != evpOut)
        std::printf("  stream encipher: ours and OpenSSL's differ!\n");
#else
    Q_UNUSED(o);
    std::printf("stream comparisons skipped: built without OpenSSL\n");
#endif
}

bool WritePatternFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block = Pattern(1 << 20);
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (f.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return f.flush();
}

bool SameFiles(const QString& a, const QString& b, qint64 skipA)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() - skipA != fb.size())
        return false;
    fa.seek(skipA);
    while (!fb.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

// The flush our file tool's commit ends with (fdatasync of the new file), given to a file
// another program wrote.
bool SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

bool RunTool(const QString& program, const QStringList& args, const QString& stdoutFile = QString())
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile, QIODevice::Truncate);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// openssl enc on the same bytes, then its output synced to disk as our commit syncs ours;
// both are timed.
bool OpenSslEnc(bool decipher, const TAESKey128& key, const QByteArray& iv, const QString& in, const QString& out)
{
    QStringList args{QStringLiteral("enc")};
    if (decipher)
        args << QStringLiteral("-d");
    args << QStringLiteral("-aes-128-cbc") << QStringLiteral("-nopad")
         << QStringLiteral("-K") << QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.data()), 16).toHex())
         << QStringLiteral("-iv") << QString::fromLatin1(iv.toHex()) << QStringLiteral("-in") << in
         << QStringLiteral("-out") << out;
    return RunTool(QStringLiteral(TOVRA_OPENSSL_BIN), args) && SyncFile(out);
}

// The floor of any file operation: a plain copy by cat, synced the same way (unequal work:
// no cipher).
bool CatCopy(const QString& in, const QString& out)
{
    return RunTool(QStringLiteral("/bin/cat"), {in}, out) && SyncFile(out);
}

// One row of the file comparisons at one size.
struct TFileFigure {
    qint64 Bytes = 0;
    TPairResult Result;
};

// Whether ours grows faster than its anchor from one size to the next. Each side's fixed
// cost (a run on an empty file: the anchor's process start, both sides' open, sync and close)
// is taken off first, so that only what grows with the size is compared; ours grows faster
// when its part rises by more than a tenth above the anchor's. The check takes each side's
// fastest round, as what other work on the machine adds only ever slows a round down.
void PrintGrowth(const char* work, const TPairResult& fixed, const std::vector<TFileFigure>& figures)
{
    if (figures.size() < 2)
        return;
    std::printf("%-34s ratio by size:", work);
    for (const TFileFigure& f : figures)
        std::printf("  %lld MiB %.2f", f.Bytes >> 20, f.Result.RatioMedian);
    std::printf("   (fixed cost, fastest: ours %.1f ms, anchor %.1f ms)\n", 1000 * fixed.OursFastest,
                1000 * fixed.AnchorFastest);
    bool faster = false;
    for (size_t i = 1; i < figures.size(); ++i) {
        const TFileFigure& a = figures[i - 1];
        const TFileFigure& b = figures[i];
        const double ours =
            (b.Result.OursFastest - fixed.OursFastest) / std::max(1e-6, a.Result.OursFastest - fixed.OursFastest);
        const double anchor =
            (b.Result.AnchorFastest - fixed.AnchorFastest) / std::max(1e-6, a.Result.AnchorFastest - fixed.AnchorFastest);
        std::printf("%-34s %lld -> %lld MiB (x%.0f bytes), fastest rounds beyond the fixed cost: ours x%.1f, anchor x%.1f\n", "",
                    a.Bytes >> 20, b.Bytes >> 20, double(b.Bytes) / double(a.Bytes), ours, anchor);
        faster = faster || ours > 1.10 * anchor;
    }
    std::printf("%-34s grows faster than its anchor: %s\n", "", faster ? "YES" : "no");
    std::fflush(stdout);
}

void Files(const TOptions& o)
{
    if (!QFile::exists(QStringLiteral(TOVRA_OPENSSL_BIN))) {
        std::printf("file comparisons skipped: no %s\n", TOVRA_OPENSSL_BIN);
        return;
    }
    QTemporaryDir dir(o.Dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/crypto_bench-XXXXXX")
                                      : o.Dir + QStringLiteral("/crypto_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::printf("file comparisons skipped: no temporary folder\n");
        return;
    }
    const QString code = TInstallationSettings::Instance().ExchangeStartCode;
    const TAESKey128 key = KeyOf(code);
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString cypher = dir.filePath(QStringLiteral("cypher.tvc"));   // ours, with its header
    const QString body = dir.filePath(QStringLiteral("cypher.raw"));     // the same without it
    const QString oursOut = dir.filePath(QStringLiteral("ours.out"));
    const QString anchorOut = dir.filePath(QStringLiteral("openssl.out"));
    std::printf("files in %s: every round writes fresh output files, and both sides end with their output on disk\n"
                "(ours: the fdatasync of its commit; the anchors: an fdatasync of their output file, timed with them)\n",
                qPrintable(dir.path()));
    std::fflush(stdout);
    // Every run writes a new file, as on the first run.
    const auto clean = [&](bool ours) { QFile::remove(ours ? oursOut : anchorOut); };

    std::vector<TFileFigure> decipher, encipher, copy;
    TPairResult fixedDecipher, fixedEncipher;
    std::vector<qint64> sizes{0};   // first the fixed costs, on an empty file
    sizes.insert(sizes.end(), o.FileSizes.begin(), o.FileSizes.end());
    for (const qint64 size : sizes) {
        QFile::remove(plain);
        QFile::remove(cypher);
        QFile::remove(body);
        if (!WritePatternFile(plain, size) || !TquilCryptoFileTool::Encrypt(plain, cypher, code)) {
            std::printf("file comparisons skipped: cannot write the test files\n");
            return;
        }
        QByteArray iv;
        {
            QFile c(cypher), r(body);
            if (!c.open(QIODevice::ReadOnly) || !r.open(QIODevice::WriteOnly))
                return;
            iv = c.read(TquilAES128_Base::kHeaderSize).mid(7, 16);
            while (!c.atEnd())
                r.write(c.read(1 << 20));
        }
        const QByteArray name = size ? QByteArray::number(size >> 20) + " MiB" : QByteArray("empty (fixed cost)");
        const int rounds = size >= (qint64(512) << 20) ? o.Rounds : 2 * o.Rounds;

        TFileFigure d{size, {}};
        Compare(("file decipher " + name).constData(), "openssl enc -d + sync", size, rounds, clean,
                [&] { return TquilCryptoFileTool::Decrypt(cypher, oursOut, code); },
                [&] { return OpenSslEnc(true, key, iv, body, anchorOut); }, &d.Result);
        if (!SameFiles(oursOut, plain, 0) || !SameFiles(anchorOut, plain, 0))
            std::printf("  file decipher: the results differ from the plain file!\n");
        if (size)
            decipher.push_back(d);
        else
            fixedDecipher = d.Result;

        // Our file tool draws a fresh IV per run; the anchor's IV is the one of our last output.
        QByteArray lastIv = iv;
        TFileFigure e{size, {}};
        Compare(("file encipher " + name).constData(), "openssl enc + sync", size, rounds, clean,
                [&] {
                    const bool ok = TquilCryptoFileTool::Encrypt(plain, oursOut, code);
                    QFile f(oursOut);
                    if (f.open(QIODevice::ReadOnly))
                        lastIv = f.read(TquilAES128_Base::kHeaderSize).mid(7, 16);
                    return ok;
                },
                [&] { return OpenSslEnc(false, key, lastIv, plain, anchorOut); }, &e.Result);
        if (!SameFiles(oursOut, anchorOut, TquilAES128_Base::kHeaderSize))
            std::printf("  file encipher: ours and openssl's differ!\n");
        if (size) {
            encipher.push_back(e);
        } else {
            fixedEncipher = e.Result;
            continue;
        }

        // Unequal work, beside the fair figures: our encipher against a plain copy.
        TFileFigure c{size, {}};
        Compare(("  unequal: encipher " + name).constData(), "cat copy + sync (no cipher)", size, rounds, clean,
                [&] { return TquilCryptoFileTool::Encrypt(plain, oursOut, code); },
                [&] { return CatCopy(plain, anchorOut); }, &c.Result);
        copy.push_back(c);
        clean(true);
        clean(false);
    }
    clean(true);
    clean(false);
    PrintGrowth("file decipher", fixedDecipher, decipher);
    PrintGrowth("file encipher", fixedEncipher, encipher);
}

// Takes our own flags out of argv and leaves Google Benchmark's.
TOptions Parse(int& argc, char** argv)
{
    TOptions o;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const auto value = [&](const char* name) { return a.mid(int(std::strlen(name))); };
        if (a == QLatin1String("--paired-only"))
            o.PairedOnly = true;
        else if (a == QLatin1String("--no-files"))
            o.Files = false;
        else if (a.startsWith(QLatin1String("--rounds=")))
            o.Rounds = std::max(1, value("--rounds=").toInt());
        else if (a.startsWith(QLatin1String("--file-mb="))) {
            o.FileSizes.clear();
            for (const QString& mb : value("--file-mb=").split(QLatin1Char(','), Qt::SkipEmptyParts))
                o.FileSizes.push_back(std::max<qint64>(1, mb.toLongLong()) << 20);
        }
        else if (a.startsWith(QLatin1String("--stream-mb=")))
            o.StreamBytes = std::max<qint64>(1, value("--stream-mb=").toLongLong()) << 20;
        else if (a.startsWith(QLatin1String("--dir=")))
            o.Dir = value("--dir=");
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return o;
}

void Run(const TOptions& o)
{
    std::printf("\nours against the anchors, %d rounds (ratio = our time / the anchor's)\n", o.Rounds);
    Streams(o);
    if (o.Files)
        Files(o);
}

} // namespace paired

} // namespace

int main(int argc, char** argv)
{
    if (!BenchEnvironment::LoadInstallation())
        return 1;
    const paired::TOptions options = paired::Parse(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!options.PairedOnly)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    paired::Run(options);
    return 0;
}
