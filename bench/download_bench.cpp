// Downloading answer files: the download agent against sequential curl, both fetching the
// same replies from one cheap loopback server. The server holds every reply ready-made
// (enciphered once at start-up) and only deciphers the small request to pick it, so the
// time measured is the client's. Ours and curl run in turns (A, B, A, B ...) in one run;
// the ratio ours/curl is printed with its min, median and max, with the agent's peak
// resident memory growth and curl's peak resident set.
//
//   build/bench/bench_download_bench [--rounds=N] [--set=small|large|both] [--ours-only]
//     small: 200 answer files of 1 MiB; large: 20 answer files of 50 MiB
//     --ours-only: the agent alone, for a profiler (no ratio)
#include "BenchEnvironment.h"
#include "support/ProcessMemory.h"
#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_Stream.h"
#include "model/Data_UploadedFile.h"
#include "support/AgentRun.h"
#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("bench-pw");
const QString kEvent = QStringLiteral("BENCH1");

QString StartCode()
{
    return TInstallationSettings::Instance().ExchangeStartCode;
}

// A field of /proc/<process>/status in MiB ("VmHWM:" the peak resident set, "VmRSS:" the
// present); 0 when it cannot be read.
double StatusMiB(const QByteArray& field, const QString& process = QStringLiteral("self"))
{
    return std::max<qint64>(0, ProcessMemory::StatusKiB(field, process)) / 1024.0;
}

struct TSet {
    QString Name;
    int Files = 0;
    qint64 FileBytes = 0;
    std::vector<std::unique_ptr<TDO_UploadedFile>> Entries;   // as the dialog lists them
    QHash<QString, QByteArray> Replies;                       // student ID -> reply body
    QTemporaryDir Work;
    QString CurlConfig;
};

// The server: one route, a request deciphered only to find its ready-made reply.
struct TServer {
    FakeHttpServer Http;
    std::vector<TSet*> Sets;

    TServer()
    {
        Http.Start();
        Http.AddRoute("POST", "/v1/event/upload", [this](const FakeRequest& rq) {
            TDO_UploadedFile_Request request;
            TMemoryStream s(rq.Body);
            if (!request.LoadFrom_Stream(&s, StartCode()) || request.Password() != kPassword)
                return FakeResponse::Make(403, "Forbidden");
            for (TSet* set : Sets) {
                const auto it = set->Replies.constFind(request.StudentID());
                if (it != set->Replies.constEnd())
                    return FakeResponse::Make(200, "OK", it.value(), "application/octet-stream");
            }
            return FakeResponse::Make(404, "Not Found");
        });
    }
};

void Prepare(TSet& set, TServer& server)
{
    const QByteArray data = Zolt::SecureRandomBytes(int(set.FileBytes));
    const QString version = TquilUtil_ApplicationVersion::Version_AsString(QString());
    QByteArray config;
    for (int i = 0; i < set.Files; ++i) {
        TDO_UploadedFile u;
        u.SetEventID(kEvent);
        u.SetStudentID(set.Name + QStringLiteral("S%1").arg(i));
        u.SetProtectedInfo(QStringLiteral("D%1").arg(i));
        u.SetCopyNumber(1);
        u.SetFilename(QStringLiteral("answer.pdf"));
        // Each file differs in its first bytes, so no two replies are alike.
        QByteArray own = data;
        own.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        u.FileData()->SetData(own);
        TMemoryStream reply;
        u.SaveTo_Stream(&reply, StartCode());
        set.Replies.insert(u.StudentID(), reply.Data());
        auto listed = std::make_unique<TDO_UploadedFile>(u);
        listed->FileData()->Clear();

        // The request the agent sends, ready for curl.
        TDO_UploadedFile_Request rq(*listed);
        rq.SetAction(TDO_UploadedFile_Request::ufaDownload);
        rq.SetPassword(kPassword);
        rq.SetClientVersion(version);
        TMemoryStream body;
        rq.SaveTo_Stream(&body, StartCode());
        const QString bodyFile = set.Work.filePath(QStringLiteral("rq%1.bin").arg(i));
        QFile f(bodyFile);
        f.open(QIODevice::WriteOnly);
        f.write(body.Data());
        f.close();
        if (i > 0)
            config += "next\n";
        config += "url = \"" + server.Http.BaseUrl().toUtf8() + "/v1/event/upload\"\n";
        config += "header = \"Content-Type: application/octet-stream\"\n";
        config += "data-binary = \"@" + bodyFile.toUtf8() + "\"\n";
        config += "output = \"" + set.Work.filePath(QStringLiteral("out/%1.bin").arg(i)).toUtf8() + "\"\n";
        config += "fail\n";
        set.Entries.push_back(std::move(listed));
    }
    QDir(set.Work.path()).mkpath(QStringLiteral("out"));
    set.CurlConfig = set.Work.filePath(QStringLiteral("curl.cfg"));
    QFile cf(set.CurlConfig);
    cf.open(QIODevice::WriteOnly);
    cf.write(config);
    cf.close();
    server.Sets.push_back(&set);
}

// One run of the agent: seconds, or a negative value on failure; peak growth in MiB.
double RunOurs(TSet& set, TServer& server, double& peakGrowth)
{
    std::vector<const TDO_UploadedFile*> entries;
    for (const auto& e : set.Entries)
        entries.push_back(e.get());
    QTemporaryDir dir;
    bool ok = false;
    int written = 0;
    const double before = StatusMiB("VmRSS:");
    ProcessMemory::ResetPeak();
    QElapsedTimer t;
    t.start();
    auto* agent = new TAgent_Client_DownloadUploadedFiles(server.Http.BaseUrl(), dir.path(), kPassword, entries);
    RunAgent(agent, [&](TAgent_Client_DownloadUploadedFiles* a) {
        ok = a->Success();
        written = int(a->WrittenFiles().size());
    }, 600000);
    const double seconds = t.nsecsElapsed() / 1e9;
    peakGrowth = StatusMiB("VmHWM:") - before;
    WaitForAgentsFreed();
    return ok && written == set.Files ? seconds : -1;
}

// One run of curl: seconds, or a negative value on failure; its peak resident set in MiB.
// The peak is read from curl's own status while it runs: once curl has started (its
// program is loaded), that is its own memory alone, not that of this process it was
// forked from, which a child's resource usage would report. Its memory is flat after
// start-up, so readings a few milliseconds apart miss nothing of weight.
double RunCurl(TSet& set, double& peak)
{
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), set.CurlConfig});
    peak = 0;
    bool finished = false;
    if (curl.waitForStarted(10000)) {
        const QString pid = QString::number(curl.processId());
        while (!(finished = curl.waitForFinished(5)) && t.elapsed() < 600000)
            peak = std::max(peak, StatusMiB("VmHWM:", pid));
    }
    const bool ok = finished && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    const double seconds = t.nsecsElapsed() / 1e9;
    return ok ? seconds : -1;
}

void Report(const TSet& set, std::vector<double> ratios, const std::vector<double>& ours,
            const std::vector<double>& theirs, double oursPeak, double curlPeak)
{
    std::sort(ratios.begin(), ratios.end());
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::printf("%s: %d x %lld MiB, %zu rounds\n", qPrintable(set.Name), set.Files,
                set.FileBytes >> 20, ratios.size());
    std::printf("  ours  median %.3f s   curl median %.3f s\n", median(ours), median(theirs));
    std::printf("  ratio ours/curl  min %.2f  median %.2f  max %.2f\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    std::printf("  peak resident growth of ours: %.0f MiB (%.1fx the file)\n", oursPeak,
                oursPeak / double(set.FileBytes >> 20));
    if (curlPeak > 0)
        std::printf("  peak resident set of curl: %.0f MiB\n", curlPeak);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchEnvironment::LoadInstallation())
        return 1;
    QCoreApplication app(argc, argv);
    int rounds = 5;
    QString which = QStringLiteral("both");
    bool oursOnly = false;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QStringLiteral("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QStringLiteral("--set=")))
            which = a.mid(6);
        else if (a == QStringLiteral("--ours-only"))
            oursOnly = true;
    }

    TServer server;
    std::vector<std::unique_ptr<TSet>> sets;
    if (which == QStringLiteral("small") || which == QStringLiteral("both")) {
        sets.push_back(std::make_unique<TSet>());
        sets.back()->Name = QStringLiteral("small");
        sets.back()->Files = 200;
        sets.back()->FileBytes = qint64(1) << 20;
    }
    if (which == QStringLiteral("large") || which == QStringLiteral("both")) {
        sets.push_back(std::make_unique<TSet>());
        sets.back()->Name = QStringLiteral("large");
        sets.back()->Files = 20;
        sets.back()->FileBytes = qint64(50) << 20;
    }
    for (auto& set : sets)
        Prepare(*set, server);
    std::fprintf(stderr, "replies ready\n");

    for (auto& set : sets) {
        std::vector<double> ratios, ours, theirs;
        double oursPeak = 0, curlPeak = 0;
        for (int r = 0; r < rounds; ++r) {
            double growth = 0;
            const double a = RunOurs(*set, server, growth);
            double curlRound = 0;
            const double b = oursOnly ? 1.0 : RunCurl(*set, curlRound);
            curlPeak = std::max(curlPeak, curlRound);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "%s: round %d failed (ours %s, curl %s)\n", qPrintable(set->Name), r,
                             a < 0 ? "failed" : "ok", b < 0 ? "failed" : "ok");
                return 1;
            }
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
            oursPeak = std::max(oursPeak, growth);
        }
        Report(*set, ratios, ours, theirs, oursPeak, curlPeak);
    }
    server.Http.Stop();
    return 0;
}
