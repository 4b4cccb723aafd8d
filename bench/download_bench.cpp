// Downloading answer files: the download agent fetching 200 answer files of 1 MiB from the
// fake event server on loopback, against the curl command line posting the same 200
// requests to the same server (which enciphers every reply the same way) and saving the
// replies as they come.
//
//   build/bench/bench_download_bench --benchmark_counters_tabular=true
#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "support/AgentRun.h"
#include "support/FakeEventServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kFiles = 200;
constexpr qint64 kFileBytes = 1 << 20;
const QString kPassword = QStringLiteral("bench-pw");

struct TBenchServer {
    FakeEventServer Server;
    std::vector<std::unique_ptr<TDO_UploadedFile>> Entries;   // as the dialog lists them

    TBenchServer()
    {
        Server.Start();
        TDO_Event event;
        event.SetID(QStringLiteral("BENCH1"));
        event.SetName(QStringLiteral("Bench"));
        event.SetPassword(kPassword);
        Server.AddEvent(event);
        for (int i = 0; i < kFiles; ++i) {
            TDO_UploadedFile u;
            u.SetEventID(QStringLiteral("BENCH1"));
            u.SetStudentID(QStringLiteral("S%1").arg(i));
            u.SetProtectedInfo(QStringLiteral("D%1").arg(i));
            u.SetFilename(QStringLiteral("answer.pdf"));
            u.FileData()->SetData(Zolt::SecureRandomBytes(int(kFileBytes)));
            Server.AddUpload(u);
            auto listed = std::make_unique<TDO_UploadedFile>(u);
            listed->FileData()->Clear();
            Entries.push_back(std::move(listed));
        }
    }
    static TBenchServer& Instance()
    {
        static TBenchServer s;
        return s;
    }
};

void BM_DownloadAgent(benchmark::State& state)
{
    TBenchServer& b = TBenchServer::Instance();
    std::vector<const TDO_UploadedFile*> entries;
    for (const auto& e : b.Entries)
        entries.push_back(e.get());
    for (auto _ : state) {
        QTemporaryDir dir;
        bool ok = false;
        int written = 0;
        auto* agent = new TAgent_Client_DownloadUploadedFiles(b.Server.BaseUrl(), dir.path(), kPassword, entries);
        RunAgent(agent, [&](TAgent_Client_DownloadUploadedFiles* a) {
            ok = a->Success();
            written = int(a->WrittenFiles().size());
        }, 600000);
        WaitForAgentsFreed();
        if (!ok || written != kFiles)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
    state.counters["files"] = kFiles;
}

void BM_CurlCommandLine(benchmark::State& state)
{
    TBenchServer& b = TBenchServer::Instance();
    QTemporaryDir work;
    // The requests the agent sends, ready for curl.
    QByteArray config;
    const QString version = TquilUtil_ApplicationVersion::Version_AsString(QString());
    for (int i = 0; i < kFiles; ++i) {
        TDO_UploadedFile_Request rq(*b.Entries[size_t(i)]);
        rq.SetAction(TDO_UploadedFile_Request::ufaDownload);
        rq.SetPassword(kPassword);
        rq.SetClientVersion(version);
        const QString body = work.filePath(QStringLiteral("rq%1.bin").arg(i));
        QFile f(body);
        f.open(QIODevice::WriteOnly);
        f.write(b.Server.Encipher(rq));
        f.close();
        if (i > 0)
            config += "next\n";
        config += "url = \"" + b.Server.BaseUrl().toUtf8() + "/v1/event/upload\"\n";
        config += "header = \"Content-Type: application/octet-stream\"\n";
        config += "data-binary = \"@" + body.toUtf8() + "\"\n";
        config += "output = \"" + work.filePath(QStringLiteral("out%1.bin").arg(i)).toUtf8() + "\"\n";
        config += "fail\n";
    }
    const QString configFile = work.filePath(QStringLiteral("curl.cfg"));
    QFile cf(configFile);
    cf.open(QIODevice::WriteOnly);
    cf.write(config);
    cf.close();

    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), configFile});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFiles * kFileBytes);
    state.counters["files"] = kFiles;
}

BENCHMARK(BM_DownloadAgent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("TOVRA_INSTALLATION_FILE"))
        qputenv("TOVRA_INSTALLATION_FILE", TOVRA_SOURCE_DIR "/config/installation.dev.ini");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TBenchServer::Instance().Server.Stop();
    return 0;
}
