// Throughput of the start-code stream cipher (AES-NI and portable block cipher) and the
// time to save and load an enciphered record document of 2,000 child elements.
#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_BaseXML.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("TOVRA_INSTALLATION_FILE"))
        qputenv("TOVRA_INSTALLATION_FILE", TOVRA_SOURCE_DIR "/config/installation.dev.ini");
    QString error;
    if (!TInstallationSettings::EnsureLoaded(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
