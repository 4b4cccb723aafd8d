// Saving and loading a large event with uploads (1,000 / 10,000 / 100,000 students and as
// many uploads) as the program does it, enciphered under the exchange start code, against
// plain pugixml writing and parsing the same document's plain bytes. Beside it, labelled,
// the same with an empty start code (plain XML on both sides).
//
// Each size runs in several fresh processes (this executable started again with --child):
// one process's heap history (what it freed before, which pages it already faulted in) then
// weighs on no figure. Inside a process, ours and the anchor run in turns (A, B, A, B...)
// after an untimed warm-up pair, so a busy machine slows both alike; the figure that counts
// is the ratio ours / anchor of each turn, printed with its minimum, median and maximum over
// every turn of every process. Each side gets the same input, a fresh output, and frees
// what it built outside the timed part.
//
// The last lines give each size's cost against the size before (a growth beside the
// anchor's: none may grow faster), and the peak memory of one save and one load, each side
// in a process of its own.
//
//   build/bench/bench_record_bench [--rounds=N] [--processes=P] [--sizes=1000,10000,100000]
//   build/bench/bench_record_bench --child=10000 --rounds=50 --only=load-enc   (for a profiler)
#include "BenchEnvironment.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"
#include "support/ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFileBytes = 150;

QByteArray FileBytes(int seed)
{
    QByteArray b(kFileBytes, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < kFileBytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

std::unique_ptr<TDO_Event_WithUploadedList> BigEvent(int students)
{
    auto e = std::make_unique<TDO_Event_WithUploadedList>();
    const TDateTime t0 = ZoltTime::EncodeDateTime(2026, 5, 4, 8, 30, 0);
    e->SetCreatedUTC(t0);
    e->SetID(QStringLiteral("ABCD1234"));
    e->SetName(QStringLiteral("Contracts II & Torts <final>"));
    e->SetPassword(QStringLiteral("secret"));
    e->Quorvel()->SetAvailabilityStartUTC(t0 + 1);
    e->Quorvel()->SetAvailabilityStopUTC(t0 + 1.125);
    for (int i = 0; i < students; ++i) {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        s->SetPassword(QStringLiteral("pw-%1").arg(i * 7919 % 100000));
        s->SetAccomodation_Time_InMinutes(i % 5 == 0 ? 30 : 0);
        s->SetCheckedOutUTC(t0 + 1 + i / 86400.0);
        s->SetAvailabilityStartUTC(t0 + 1);
        s->SetAvailabilityStopUTC(t0 + 1.125);
        e->Students()->AddEntry(std::move(s));
    }
    for (int i = 0; i < students; ++i) {
        auto u = std::make_unique<TDO_UploadedFile>();
        u->SetCreatedUTC(t0 + 1.1 + i / 86400.0);
        u->SetEventID(QStringLiteral("ABCD1234"));
        u->SetStudentID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        u->SetProtectedInfo(QString::number(1000 + i % 9000));
        u->SetFilename(QStringLiteral("answer %1 \u00e9t\u00e9.pdf").arg(i));
        u->FileData()->Write(FileBytes(i));
        u->PaymentCharge()->SetID(QStringLiteral("ch_%1").arg(i, 10, 10, QLatin1Char('0')));
        u->PaymentCharge()->SetAmount(500);
        u->PaymentCharge()->SetCreatedUTC(t0 + 1.1);
        u->SetCheckedOutUTC(t0 + 1);
        u->SetSubmitDueUTC(t0 + 1.125);
        e->Upload_AddEntry(std::move(u));
    }
    return e;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

double Ms(const std::function<void()>& f)
{
    const auto a = std::chrono::steady_clock::now();
    f();
    const auto b = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString StartCode()
{
    return TInstallationSettings::Instance().ExchangeStartCode;
}

// The rows, in the order they are printed. "enc" rows are the program's own path.
struct TRow {
    const char* Key;
    const char* Work;
    const char* Anchor;
};
const TRow kRows[] = {
    {"save-enc", "event save, enciphered", "pugixml save (plain)"},
    {"load-enc", "event load, enciphered", "pugixml load_buffer (plain)"},
    {"save-plain", "event save, plain (2nd figure)", "pugixml save (plain)"},
    {"load-plain", "event load, plain (2nd figure)", "pugixml load_buffer (plain)"},
};

// One process's turns for one size: prints "turn <row> <ours ms> <anchor ms>" lines.
// With only set (a row's key), just ours of that row runs, for a profiler.
int RunChild(int students, int rounds, const QString& only)
{
    // Every buffer comes from the heap and freed memory stays there: otherwise whether one
    // side's multi-megabyte buffer meets fresh pages (and their faults) depends on what the
    // other side freed just before, and the anchor's figure would drift with ours.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const QString code = StartCode();

    const auto event = BigEvent(students);
    TMemoryStream plainStream, encStream;
    if (!event->SaveTo_Stream(&plainStream) || !event->SaveTo_Stream(&encStream, code)) {
        std::fprintf(stderr, "the event did not save\n");
        return 1;
    }
    const QByteArray plain = plainStream.Data();
    const QByteArray enc = encStream.Data();
    pugi::xml_document tree;   // the anchor's own tree of the same document
    if (!tree.load_buffer(plain.constData(), size_t(plain.size()))) {
        std::fprintf(stderr, "pugixml does not parse the saved event\n");
        return 1;
    }
    std::printf("document %lld %lld\n", (long long)plain.size(), (long long)enc.size());

    bool ok = true;
    auto saveOurs = [&](const QString& startCode) {
        TMemoryStream s;
        const double t = Ms([&] { ok &= event->SaveTo_Stream(&s, startCode); });
        ok &= startCode.isEmpty() ? s.Data() == plain : s.Data().size() == enc.size();
        return t;
    };
    auto saveBase = [&] {
        StringWriter w;
        w.out.reserve(size_t(plain.size()));
        return Ms([&] {
            tree.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
            benchmark::DoNotOptimize(w.out.data());
        });
    };
    auto loadOurs = [&](const QByteArray& bytes, const QString& startCode) {
        auto back = std::make_unique<TDO_Event_WithUploadedList>();
        TMemoryStream s(bytes);
        const double t = Ms([&] { ok &= back->LoadFrom_Stream(&s, startCode); });
        ok &= back->Uploads().size() == size_t(students) && back->Students()->Entries().size() == size_t(students);
        return t;
    };
    auto loadBase = [&] {
        pugi::xml_document doc;
        return Ms([&] {
            ok &= bool(doc.load_buffer(plain.constData(), size_t(plain.size())));
            benchmark::DoNotOptimize(doc.first_child());
        });
    };
    if (!only.isEmpty()) {
        for (int r = 0; r < rounds; ++r) {
            if (only == QStringLiteral("save-enc"))
                saveOurs(code);
            else if (only == QStringLiteral("save-plain"))
                saveOurs(QString());
            else if (only == QStringLiteral("load-enc"))
                loadOurs(enc, code);
            else
                loadOurs(plain, QString());
        }
        return ok ? 0 : 1;
    }
    for (int r = -1; r < rounds; ++r) {
        const double t[8] = {saveOurs(code),           saveBase(), loadOurs(enc, code),   loadBase(),
                             saveOurs(QString()),      saveBase(), loadOurs(plain, QString()), loadBase()};
        if (r < 0)
            continue;   // the warm-up pair
        for (int i = 0; i < 4; ++i)
            std::printf("turn %s %.4f %.4f\n", kRows[i].Key, t[2 * i], t[2 * i + 1]);
    }
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "a save or load failed\n");
        return 1;
    }
    return 0;
}

// Peak resident growth in KiB of one step in this fresh process (default heap settings).
// what: "save-ours", "save-pugixml" (from the event / the tree), "load-ours", "load-pugixml"
// (from the enciphered or plain file written beside it).
int RunMemoryChild(int students, const QString& what, const QString& folder)
{
    const QString code = StartCode();
    const QString encFile = folder + QStringLiteral("/event.enc");
    const QString plainFile = folder + QStringLiteral("/event.xml");
    qint64 growth = -1;
    bool ok = true;
    if (what.startsWith(QStringLiteral("save"))) {
        auto event = BigEvent(students);
        pugi::xml_document tree;
        if (what == QStringLiteral("save-pugixml")) {
            TMemoryStream s;
            ok = event->SaveTo_Stream(&s);
            ok = ok && tree.load_buffer(s.Data().constData(), size_t(s.Data().size()));
            event.reset();
        }
        {
            TMemoryStream s;
            ProcessMemory::ResetPeak();
            const qint64 before = ProcessMemory::StatusKiB("VmRSS:");
            if (what == QStringLiteral("save-ours")) {
                ok = event->SaveTo_Stream(&s, code);
            } else {
                StringWriter w;
                tree.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
                benchmark::DoNotOptimize(w.out.data());
            }
            growth = ProcessMemory::StatusKiB("VmHWM:") - before;
        }
    } else {
        QFile f(what == QStringLiteral("load-ours") ? encFile : plainFile);
        ok = f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        ProcessMemory::ResetPeak();
        const qint64 before = ProcessMemory::StatusKiB("VmRSS:");
        if (what == QStringLiteral("load-ours")) {
            TDO_Event_WithUploadedList back;
            TMemoryStream s(bytes);
            ok = ok && back.LoadFrom_Stream(&s, code) && back.Uploads().size() == size_t(students);
            growth = ProcessMemory::StatusKiB("VmHWM:") - before;
        } else {
            pugi::xml_document doc;
            ok = ok && doc.load_buffer(bytes.constData(), size_t(bytes.size()));
            growth = ProcessMemory::StatusKiB("VmHWM:") - before;
        }
    }
    std::printf("memory %lld\n", (long long)growth);
    return ok ? 0 : 1;
}

QByteArray RunSelf(const QStringList& args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "child %s failed: %s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

struct TSamples {
    std::vector<double> Ours, Base, Ratio;
};

} // namespace

int main(int argc, char** argv)
{
    if (!BenchEnvironment::LoadInstallation())
        return 1;
    QCoreApplication app(argc, argv);
    int rounds = 5;
    int processes = 3;
    int child = 0;
    QString memory, folder, only;
    std::vector<int> sizes = {1000, 10000, 100000};
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QStringLiteral("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QStringLiteral("--processes=")))
            processes = std::max(1, a.mid(12).toInt());
        else if (a.startsWith(QStringLiteral("--child=")))
            child = a.mid(8).toInt();
        else if (a.startsWith(QStringLiteral("--memory=")))
            memory = a.mid(9);
        else if (a.startsWith(QStringLiteral("--only=")))
            only = a.mid(7);
        else if (a.startsWith(QStringLiteral("--folder=")))
            folder = a.mid(9);
        else if (a.startsWith(QStringLiteral("--sizes="))) {
            sizes.clear();
            for (const QString& s : a.mid(8).split(QLatin1Char(',')))
                if (s.toInt() > 0)
                    sizes.push_back(s.toInt());
        }
    }
    if (child > 0 && !memory.isEmpty())
        return RunMemoryChild(child, memory, folder);
    if (child > 0)
        return RunChild(child, rounds, only);

    std::printf("record bench: %d processes x %d rounds per size (after a warm-up pair each); ratio = ours / anchor\n",
                processes, rounds);
    std::map<int, std::map<std::string, TSamples>> all;
    for (int students : sizes) {
        long long plainBytes = 0, encBytes = 0;
        for (int p = 0; p < processes; ++p) {
            const QByteArray out = RunSelf({QStringLiteral("--child=%1").arg(students), QStringLiteral("--rounds=%1").arg(rounds)});
            if (out.isEmpty())
                return 1;
            for (const QByteArray& line : out.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 3 && f[0] == "document") {
                    plainBytes = f[1].toLongLong();
                    encBytes = f[2].toLongLong();
                } else if (f.size() == 4 && f[0] == "turn") {
                    TSamples& s = all[students][f[1].toStdString()];
                    s.Ours.push_back(f[2].toDouble());
                    s.Base.push_back(f[3].toDouble());
                    s.Ratio.push_back(f[2].toDouble() / f[3].toDouble());
                }
            }
        }
        std::printf("\n%d students + %d uploads: plain document %.1f MB, enciphered %.1f MB\n", students, students,
                    plainBytes / 1e6, encBytes / 1e6);
        for (const TRow& row : kRows) {
            TSamples& s = all[students][row.Key];
            std::printf("  %-32s ours %9.2f ms  %-28s %8.2f ms  ratio min %5.2f  median %5.2f  max %5.2f\n", row.Work,
                        Median(s.Ours), row.Anchor, Median(s.Base), *std::min_element(s.Ratio.begin(), s.Ratio.end()),
                        Median(s.Ratio), *std::max_element(s.Ratio.begin(), s.Ratio.end()));
        }
        std::fflush(stdout);
    }

    if (sizes.size() > 1) {
        std::printf("\ngrowth of the median time from one size to the next (ours / anchor); ours may not grow faster\n");
        for (size_t i = 1; i < sizes.size(); ++i) {
            for (const TRow& row : kRows) {
                const TSamples& a = all[sizes[i - 1]][row.Key];
                const TSamples& b = all[sizes[i]][row.Key];
                const double go = Median(b.Ours) / Median(a.Ours);
                const double gb = Median(b.Base) / Median(a.Base);
                std::printf("  %6d -> %6d  %-32s ours x%6.2f  anchor x%6.2f  %s\n", sizes[i - 1], sizes[i], row.Work, go,
                            gb, go <= gb * 1.1 ? "ok" : "GROWS FASTER");
            }
        }
    }

    // Peak memory of one save and one load at the largest size, each in a fresh process.
    const int big = sizes.back();
    QTemporaryDir dir;
    {
        const auto event = BigEvent(big);
        if (!dir.isValid() || !event->SaveTo_File(dir.path() + QStringLiteral("/event.enc"), StartCode())
            || !event->SaveTo_File(dir.path() + QStringLiteral("/event.xml"))) {
            std::fprintf(stderr, "the event did not save to files\n");
            return 1;
        }
    }
    std::printf("\npeak resident growth of one step at %d students (fresh process each, default heap)\n", big);
    const char* const steps[][2] = {{"save-ours", "save-pugixml"}, {"load-ours", "load-pugixml"}};
    for (const auto& pair : steps) {
        qint64 kib[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            const QByteArray out = RunSelf({QStringLiteral("--child=%1").arg(big), QStringLiteral("--memory=%1").arg(pair[i]),
                                            QStringLiteral("--folder=%1").arg(dir.path())});
            if (out.startsWith("memory "))
                kib[i] = out.mid(7).trimmed().toLongLong();
        }
        std::printf("  %-14s %8.1f MiB   %-14s %8.1f MiB   ratio %.2f\n", pair[0], kib[0] / 1024.0, pair[1],
                    kib[1] / 1024.0, double(kib[0]) / double(kib[1]));
    }
    return 0;
}
