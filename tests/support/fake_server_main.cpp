// tovra-fake-server: the fake event server (with the coupon server's and the card
// provider's routes) as a program, for running Tovra Praxen against it on this machine.
//
//   tovra-fake-server [--port N]
//
// Prints its base URL on the first line of standard output, the demo data it holds (the
// event, its students, the uploaded answer files, the coupon) on standard error, and runs
// until it receives SIGINT or SIGTERM. The installation settings
// (start codes, provider keys) are read as the program reads them ($TOVRA_INSTALLATION_FILE).
#include "support/FakeEventServer.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// The only state shared between the signal handler and the event loop: OnSignal sets it, the timer
// in main reads it, and nothing resets it.
std::atomic<bool> GQuit{false};

// Does no more than store the flag, because Qt calls such as quit() may not be made from a signal
// handler.
void OnSignal(int)
{
    GQuit.store(true);
}

// A one-page PDF with a line of text: the demo event's question document.
QByteArray DemoPdf()
{
    const QByteArray stream = "BT /F1 18 Tf 72 720 Td (Tovra demo question: describe your answer.) Tj ET";
    // Order matters: the entry at index i is written as object i + 1, and references such as "3 0
    // R" and "/Root 1 0 R" count on that. Inserting an entry means renumbering them.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where "N 0 obj" begins; the first
        // is 9, the length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the reserved entry for object 0, so five objects give "0 6". Each entry
    // must be exactly 20 bytes, hence the zero-padding to ten digits (9 becomes 0000000009) and
    // the space before the newline.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Fills the server with one event, two students, two uploads and a coupon, and returns the ID that
// AddEvent gave the event, which the uploads need and main uses to list them.
QString Seed(FakeEventServer& server)
{
    TDO_Event event;
    event.SetName(QStringLiteral("Demo Event"));
    event.SetPassword(QStringLiteral("demo-password"));
    event.SetAccommPIN(QStringLiteral("1234"));
    const TDateTime now = ZoltTime::NowUtc();
    event.Quorvel()->SetResourceFilename(QStringLiteral("question.pdf"));
    event.Quorvel()->ResourceFileData()->SetData(DemoPdf());
    // Times are counted in days: the event opened an hour ago and closes in a week, so it is
    // available whenever the program is started.
    event.Quorvel()->SetAvailabilityStartUTC(now - 1.0 / 24);
    event.Quorvel()->SetAvailabilityStopUTC(now + 7);
    event.Quorvel()->UploadFileExtenstions() = QStringList{".pdf", ".txt", ".docx"};
    for (const auto& [id, password] : {std::pair{"1001", "pw1001"}, std::pair{"1002", ""}}) {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(QString::fromLatin1(id));
        s->SetPassword(QString::fromLatin1(password));
        // The move leaves s empty, so its fields have to be set before this call.
        event.Students()->AddEntry(std::move(s));
    }
    const QString id = server.AddEvent(event);
    for (int copy = 1; copy <= 2; ++copy) {
        TDO_UploadedFile u;
        u.SetEventID(id);
        u.SetStudentID(QStringLiteral("1001"));
        u.SetProtectedInfo(QStringLiteral("A7"));
        u.SetCopyNumber(copy);
        u.SetFilename(QStringLiteral("answer.txt"));
        u.FileData()->SetData(QByteArray("Answer of student 1001, copy ") + QByteArray::number(copy) + "\n");
        // 0.01 of a day is 14.4 minutes, so copy 1 dates from 14.4 minutes ago and copy 2 from
        // 28.8, both after the checkout 72 minutes ago.
        u.SetCreatedUTC(now - 0.01 * copy);
        u.SetCheckedOutUTC(now - 0.05);
        u.SetSubmitDueUTC(now + 1);
        server.AddUpload(u);
    }
    server.AddCoupon(QStringLiteral("DEMO COUPON 0001"), 5);
    return id;
}

} // namespace

// Returns 2 for a bad command line, 1 when the settings or the server fail to start, and otherwise
// the event loop's result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A "--port" with no value after it fails this test and ends in the usage message.
        if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            const uint p = args[++i].toUInt(&ok);
            // Checked before the narrowing to quint16, where 65536 would become 0. An explicit 0
            // is accepted and equals leaving the option out.
            if (!ok || p > 65535) {
                std::fprintf(stderr, "tovra-fake-server: --port needs a number from 0 to 65535\n");
                return 2;
            }
            port = quint16(p);
        } else {
            std::fprintf(stderr, "usage: tovra-fake-server [--port N]\n");
            return 2;
        }
    }

    QString error;
    if (!TInstallationSettings::EnsureLoaded(error)) {
        std::fprintf(stderr, "tovra-fake-server: %s\n", qPrintable(error));
        return 1;
    }
    FakeEventServer server;
    if (!server.Start(port)) {
        std::fprintf(stderr, "tovra-fake-server: %s\n", qPrintable(server.Http().LastError()));
        return 1;
    }
    // Seeded before the URL is printed, so whoever waits for that line finds the demo data in
    // place.
    const QString eventId = Seed(server);

    std::printf("%s\n", qPrintable(server.BaseUrl()));
    // Standard output is buffered when it goes to a pipe; without the flush a script reading the
    // URL could wait until the program ends.
    std::fflush(stdout);
    // The passwords, PIN and student IDs in this text are typed in by hand and must be kept in
    // step with Seed.
    std::fprintf(stderr,
                 "tovra-fake-server: listening on %s\n"
                 "  demo event %s, password \"demo-password\", accommodation PIN 1234\n"
                 "  students 1001 (password \"pw1001\") and 1002 (no password)\n",
                 qPrintable(server.BaseUrl()), qPrintable(TDO_Event::PrettifyID(eventId)));
    // The uploads as the server holds them.
    for (const auto& u : server.Uploads(eventId))
        std::fprintf(stderr, "  uploaded answer file \"%s\" of student %s (disambiguator %s), copy %d, %lld bytes\n",
                     qPrintable(u->Filename()), qPrintable(u->StudentID()), qPrintable(u->ProtectedInfo()),
                     int(u->CopyNumber()), static_cast<long long>(u->FileData()->Size()));
    std::fprintf(stderr, "  coupon DEMO COUPON 0001 (%d uses); card provider at %s\n",
                 server.CouponUsesRemaining(QStringLiteral("DEMO COUPON 0001")), qPrintable(server.ProviderBaseUrl()));

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QTimer poll;
    // Runs on the event loop's thread, where quit() is allowed. A signal that arrives before
    // exec() is not lost, as the flag is still set at the first tick; stopping takes up to about
    // 100 ms.
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (GQuit.load())
            QCoreApplication::quit();
    });
    poll.start(100);
    const int rc = app.exec();
    server.Stop();
    return rc;
}
