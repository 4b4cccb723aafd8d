// Saving and loading a large event (10,000 students and 10,000 uploads, about 8 MB of XML)
// against plain pugixml writing and parsing the same document. Ours and the anchor run in
// turns (A, B, A, B...) in one process, so a busy machine slows both alike; the figure that
// counts is the ratio ours / anchor, printed with its minimum, median and maximum.
//
//   build/bench/bench_record_bench [rounds]      (default 15 rounds)
#include "BenchEnvironment.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kStudents = 10000;
constexpr int kUploads = 10000;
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

std::unique_ptr<TDO_Event_WithUploadedList> BigEvent()
{
    auto e = std::make_unique<TDO_Event_WithUploadedList>();
    const TDateTime t0 = ZoltTime::EncodeDateTime(2026, 5, 4, 8, 30, 0);
    e->SetCreatedUTC(t0);
    e->SetID(QStringLiteral("ABCD1234"));
    e->SetName(QStringLiteral("Contracts II & Torts <final>"));
    e->SetPassword(QStringLiteral("secret"));
    e->Quorvel()->SetAvailabilityStartUTC(t0 + 1);
    e->Quorvel()->SetAvailabilityStopUTC(t0 + 1.125);
    for (int i = 0; i < kStudents; ++i) {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        s->SetPassword(QStringLiteral("pw-%1").arg(i * 7919 % 100000));
        s->SetAccomodation_Time_InMinutes(i % 5 == 0 ? 30 : 0);
        s->SetCheckedOutUTC(t0 + 1 + i / 86400.0);
        s->SetAvailabilityStartUTC(t0 + 1);
        s->SetAvailabilityStopUTC(t0 + 1.125);
        e->Students()->AddEntry(std::move(s));
    }
    for (int i = 0; i < kUploads; ++i) {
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
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(const char* work, const char* anchor, const std::vector<double>& ours, const std::vector<double>& base)
{
    std::vector<double> ratio;
    for (size_t i = 0; i < ours.size(); ++i)
        ratio.push_back(ours[i] / base[i]);
    std::printf("%-12s ours %8.2f ms  %-22s %7.2f ms  ratio min %5.2f  median %5.2f  max %5.2f\n", work,
                Median(ours), anchor, Median(base), *std::min_element(ratio.begin(), ratio.end()),
                Median(ratio), *std::max_element(ratio.begin(), ratio.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchEnvironment::LoadInstallation())
        return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // Every buffer comes from the heap and freed memory stays there: otherwise whether one
    // side's multi-megabyte buffer meets fresh pages (and their faults) depends on what the
    // other side freed just before, and the anchor's figure would drift with ours.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    const auto event = BigEvent();
    TMemoryStream saved;
    if (!event->SaveTo_Stream(&saved)) {
        std::fprintf(stderr, "the event did not save\n");
        return 1;
    }
    const QByteArray bytes = saved.Data();
    pugi::xml_document tree;   // the anchor's own tree of the same document
    if (!tree.load_buffer(bytes.constData(), size_t(bytes.size()))) {
        std::fprintf(stderr, "pugixml does not parse the saved event\n");
        return 1;
    }
    std::printf("document: %lld bytes, %d students, %d uploads, %d rounds\n", (long long)bytes.size(), kStudents,
                kUploads, rounds);

    std::vector<double> saveOurs, saveBase, loadOurs, loadBase;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        // What each side builds is freed outside the timed part.
        {
            TMemoryStream s;
            saveOurs.push_back(Ms([&] { ok &= event->SaveTo_Stream(&s); }));
            ok &= s.Data() == bytes;
        }
        {
            StringWriter w;
            w.out.reserve(size_t(bytes.size()));
            saveBase.push_back(Ms([&] {
                tree.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
                benchmark::DoNotOptimize(w.out.data());
            }));
        }
        {
            auto back = std::make_unique<TDO_Event_WithUploadedList>();
            TMemoryStream s(bytes);
            loadOurs.push_back(Ms([&] { ok &= back->LoadFrom_Stream(&s, QString()); }));
            ok &= back->Uploads().size() == size_t(kUploads)
                  && back->Students()->Entries().size() == size_t(kStudents);
        }
        {
            pugi::xml_document doc;
            loadBase.push_back(Ms([&] {
                ok &= bool(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
                benchmark::DoNotOptimize(doc.first_child());
            }));
        }
    }
    if (!ok) {
        std::fprintf(stderr, "a save or load failed\n");
        return 1;
    }
    Report("event save", "pugixml save", saveOurs, saveBase);
    Report("event load", "pugixml load_buffer", loadOurs, loadBase);
    return 0;
}
