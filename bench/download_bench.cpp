// Downloading answer files: the download agent against sequential curl, both fetching the
// same replies from one cheap loopback server. The server holds every reply ready-made
// (enciphered once at start-up) and only deciphers the small request to pick it, so the
// time measured is the client's. Ours and curl run in turns (A, B, A, B ...) in one run.
//
// Both sides do the same work: each round writes fresh files into a folder of its own
// (made before the clock starts), and each side is timed until its files are on disk.
// The agent syncs its files itself (one fdatasync per file, then the folder); curl's
// files get the same once curl has exited (one fdatasync per file, then the folder),
// inside curl's time. That ratio, ours/curl, is the fair one; it is printed with its min,
// median and max per set, and per file at each size, so that growth shows. Beside it,
// labelled as unequal work, the ratio to curl's bare time (until it exits, nothing
// synced). Curl stores the enciphered Base64 reply, the agent the decoded file: the agent
// writes three quarters of curl's bytes. Also printed: the agent's peak resident memory
// growth and curl's peak resident set.
//
//   build/bench/bench_download_bench [--rounds=N] [--set=NAME[,NAME...]] [--ours-only]
//     each set runs one warm-up round on both sides, then N rounds (default 5; sets of
//     under 50 MiB in all more: n1 10 N, n10 5 N)
//     sets: n1, n10, n100: 1, 10 and 100 answer files of 1 MiB; small: 200 x 1 MiB;
//           large: 20 x 50 MiB; "all" (the default) runs every one, "both" small and large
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
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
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
    // Bytes that look random (xorshift): the system's secure source takes seconds for 50 MB
    // on some virtual machines.
    QByteArray data(set.FileBytes, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 24);
    }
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
        // Relative: curl runs in a fresh folder each round.
        config += "output = \"" + QByteArray::number(i) + ".bin\"\n";
        config += "fail\n";
        set.Entries.push_back(std::move(listed));
    }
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

// Brings a file or folder to disk as the agent does its own: fdatasync for a file, fsync
// for a folder. False when it cannot be opened or synced.
bool SyncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    ::close(fd);
    return ok;
}

// One run of curl into a fresh folder: seconds until its files are on disk, or a negative
// value on failure; bare: seconds until curl exited (nothing synced); its peak resident
// set in MiB. The peak is read from curl's own status while it runs: once curl has
// started (its program is loaded), that is its own memory alone, not that of this process
// it was forked from, which a child's resource usage would report. Its memory is flat
// after start-up, so readings a few milliseconds apart miss nothing of weight.
double RunCurl(TSet& set, double& bare, double& peak)
{
    QTemporaryDir out;
    if (!out.isValid())
        return -1;
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.setWorkingDirectory(out.path());
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-K"), set.CurlConfig});
    peak = 0;
    bool finished = false;
    if (curl.waitForStarted(10000)) {
        const QString pid = QString::number(curl.processId());
        while (!(finished = curl.waitForFinished(5)) && t.elapsed() < 600000)
            peak = std::max(peak, StatusMiB("VmHWM:", pid));
    }
    bare = t.nsecsElapsed() / 1e9;
    bool ok = finished && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    for (int i = 0; ok && i < set.Files; ++i)
        ok = SyncPath(out.filePath(QStringLiteral("%1.bin").arg(i)), false);
    ok = ok && SyncPath(out.path(), true);
    const double seconds = t.nsecsElapsed() / 1e9;
    return ok ? seconds : -1;
}

struct TResult {
    std::vector<double> Ratios, BareRatios, Ours, Theirs, TheirsBare;
    double OursPeak = 0, CurlPeak = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void PrintSpread(const char* label, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("  %s  min %.2f  median %.2f  max %.2f\n", label, v.front(), v[v.size() / 2], v.back());
}

void Report(const TSet& set, const TResult& r, bool oursOnly)
{
    std::printf("%s: %d x %lld MiB, %zu rounds\n", qPrintable(set.Name), set.Files, set.FileBytes >> 20,
                r.Ours.size());
    if (oursOnly) {
        std::printf("  ours median %.3f s\n", Median(r.Ours));
    } else {
        std::printf("  ours median %.3f s   curl median %.3f s (synced), %.3f s (bare)\n", Median(r.Ours),
                    Median(r.Theirs), Median(r.TheirsBare));
        PrintSpread("ratio ours/curl, both synced (fair)   ", r.Ratios);
        PrintSpread("ratio ours/curl bare (unequal: curl unsynced)", r.BareRatios);
    }
    std::printf("  peak resident growth of ours: %.0f MiB (%.1fx the file)\n", r.OursPeak,
                r.OursPeak / double(set.FileBytes >> 20));
    if (r.CurlPeak > 0)
        std::printf("  peak resident set of curl: %.0f MiB\n", r.CurlPeak);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchEnvironment::LoadInstallation())
        return 1;
    QCoreApplication app(argc, argv);
    int rounds = 5;
    QString which = QStringLiteral("all");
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
    struct TSize {
        const char* Name;
        int Files;
        qint64 FileBytes;
    };
    static const TSize kSizes[] = {
        {"n1", 1, qint64(1) << 20},     {"n10", 10, qint64(1) << 20},     {"n100", 100, qint64(1) << 20},
        {"small", 200, qint64(1) << 20}, {"large", 20, qint64(50) << 20},
    };
    QStringList wanted = which.split(QChar(u','), Qt::SkipEmptyParts);
    if (wanted.contains(QStringLiteral("both")))
        wanted << QStringLiteral("small") << QStringLiteral("large");
    std::vector<std::unique_ptr<TSet>> sets;
    for (const TSize& size : kSizes) {
        if (!wanted.contains(QStringLiteral("all")) && !wanted.contains(QString::fromLatin1(size.Name)))
            continue;
        sets.push_back(std::make_unique<TSet>());
        sets.back()->Name = QString::fromLatin1(size.Name);
        sets.back()->Files = size.Files;
        sets.back()->FileBytes = size.FileBytes;
    }
    if (sets.empty()) {
        std::fprintf(stderr, "no set named %s\n", qPrintable(which));
        return 1;
    }
    for (auto& set : sets)
        Prepare(*set, server);
    std::fprintf(stderr, "replies ready\n");

    std::vector<TResult> results;
    for (auto& set : sets) {
        TResult r;
        // Small sets run more rounds: a sync's time on a shared disk swings by itself.
        const int setRounds = rounds * int(std::clamp<qint64>((qint64(50) << 20) / (set->Files * set->FileBytes), 1, 10));
        for (int round = -1; round < setRounds; ++round) {
            double growth = 0;
            const double a = RunOurs(*set, server, growth);
            double curlRound = 0, bare = 1.0;
            const double b = oursOnly ? 1.0 : RunCurl(*set, bare, curlRound);
            if (round < 0 && a >= 0 && b >= 0)
                continue;   // warm-up, both sides, not counted
            r.CurlPeak = std::max(r.CurlPeak, curlRound);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "%s: round %d failed (ours %s, curl %s)\n", qPrintable(set->Name), round,
                             a < 0 ? "failed" : "ok", b < 0 ? "failed" : "ok");
                return 1;
            }
            r.Ours.push_back(a);
            r.Theirs.push_back(b);
            r.TheirsBare.push_back(bare);
            r.Ratios.push_back(a / b);
            r.BareRatios.push_back(a / bare);
            r.OursPeak = std::max(r.OursPeak, growth);
        }
        Report(*set, r, oursOnly);
        results.push_back(std::move(r));
    }
    if (!oursOnly) {
        // Growth with the number of files: time per file on each side and the fair ratio at
        // each size; a side whose cost grows faster than linear shows a rising time per file.
        std::printf("per file, both synced (medians):\n");
        std::printf("  %-6s %6s %10s %10s %7s\n", "set", "files", "ours ms", "curl ms", "ratio");
        for (size_t i = 0; i < sets.size(); ++i)
            std::printf("  %-6s %6d %10.2f %10.2f %7.2f\n", qPrintable(sets[i]->Name), sets[i]->Files,
                        Median(results[i].Ours) * 1e3 / sets[i]->Files,
                        Median(results[i].Theirs) * 1e3 / sets[i]->Files, Median(results[i].Ratios));
    }
    server.Http.Stop();
    return 0;
}
