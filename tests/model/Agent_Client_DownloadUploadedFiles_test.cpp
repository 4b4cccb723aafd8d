// The download agent against the fake event server: the folder and file names it writes,
// its progress cadence, failures that it counts, a stop in the middle, hostile names.
#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "foundation/Zolt_SaveFileStream.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Net_HttpClient.h"
#include "support/AgentRun.h"
#include "support/ProcessMemory.h"
#include "support/FakeEventServer.h"
#include "support/FakeHttpServer.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_Stream.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const QString kPassword = QStringLiteral("event-pw");

// n bytes that look random (xorshift), made fast: the system's secure source takes seconds
// for the 50 MB file on some virtual machines.
QByteArray NoiseBytes(qsizetype n, quint64 seed = 0x9E3779B97F4A7C15ull)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        out[i] = char(seed >> 24);
    }
    return out;
}

struct TFile {
    QString Student, Disambiguator;
    int Copy;
    QString Name;
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAgent_Thread::SetTimeoutsForTests(2000, 2000);
        ASSERT_TRUE(Server.Start());
        ASSERT_TRUE(Chosen.isValid());
        TDO_Event event;
        event.SetID(QStringLiteral("ABC123"));
        event.SetName(QStringLiteral("Quiz"));
        event.SetPassword(kPassword);
        Server.AddEvent(event);
        // 2024-03-05 19:30:07 UTC is 14:30:07 in New York (the tests' time zone).
        ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2024, 3, 5, 19, 30, 7); });
    }
    void TearDown() override
    {
        ZoltTime::SetClockForTests({});
        Server.SetReplyFilter(nullptr);
        TAgent_Thread::SetDeadlineForTests(0);
        EXPECT_TRUE(WaitForAgentsFreed());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    static QByteArray DataFor(const TFile& f) { return ("answer of " + f.Student + " " + f.Name).toUtf8(); }

    // Stores the files on the server and returns the entries the dialog would hand over
    // (the listed uploads: no file data).
    std::vector<std::unique_ptr<TDO_UploadedFile>> Store(const std::vector<TFile>& files)
    {
        std::vector<std::unique_ptr<TDO_UploadedFile>> listed;
        for (const TFile& f : files) {
            TDO_UploadedFile u;
            u.SetEventID(QStringLiteral("ABC123"));
            u.SetStudentID(f.Student);
            u.SetProtectedInfo(f.Disambiguator);
            u.SetCopyNumber(f.Copy);
            u.SetFilename(f.Name);
            u.FileData()->SetData(DataFor(f));
            Server.AddUpload(u);
            auto entry = std::make_unique<TDO_UploadedFile>(u);
            entry->FileData()->Clear();
            listed.push_back(std::move(entry));
        }
        return listed;
    }
    static std::vector<const TDO_UploadedFile*> Pointers(const std::vector<std::unique_ptr<TDO_UploadedFile>>& v)
    {
        std::vector<const TDO_UploadedFile*> out;
        for (const auto& e : v)
            out.push_back(e.get());
        return out;
    }
    static std::vector<TFile> Numbered(int n)
    {
        std::vector<TFile> files;
        for (int i = 1; i <= n; ++i)
            files.push_back({QStringLiteral("S%1").arg(i), QStringLiteral("D%1").arg(i), 1, QStringLiteral("a.pdf")});
        return files;
    }

    struct TResult {
        bool Finished = false;
        bool Success = false;
        qint32 StatusCode = -1;
        QString Folder;
        int FailedCount = 0;
        QString LastFailure;
        QStringList Written;
        std::vector<std::pair<int, int>> Progress;
        bool PositionStable = true;
    };

    TResult Download(const std::vector<const TDO_UploadedFile*>& entries)
    {
        TResult r;
        auto* agent = new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), Chosen.path(), kPassword, entries);
        QObject receiver;
        QObject::connect(agent, &TAgent_Client_DownloadUploadedFiles::progress, &receiver,
                         [&r, agent](int position, int total) {
                             r.Progress.push_back({position, total});
                             if (agent->Position() != position || agent->Total() != total)
                                 r.PositionStable = false;
                         });
        r.Finished = RunAgent(agent, [&r](TAgent_Client_DownloadUploadedFiles* a) {
            r.Success = a->Success();
            r.StatusCode = a->StatusCode();
            r.Folder = a->Folder();
            r.FailedCount = a->FailedCount();
            r.LastFailure = a->LastFailure();
            r.Written = a->WrittenFiles();
        });
        return r;
    }

    // A download whose second reply the server holds until Gate opens; started, and
    // returned once that request has arrived. Told: the progress positions heard.
    struct THeldRun {
        QObject Receiver;
        std::shared_ptr<FakeGate> Gate = std::make_shared<FakeGate>();
        std::atomic<int> Seen{0};
        TAgent_Client_DownloadUploadedFiles* Agent = nullptr;
        std::vector<int> Told;
        int Finished = 0;
    };
    std::unique_ptr<THeldRun> StartHoldingTheSecondReply(const std::vector<const TDO_UploadedFile*>& entries)
    {
        auto run = std::make_unique<THeldRun>();
        Server.SetReplyFilter([r = run.get()](const FakeRequest&, FakeResponse reply) {
            return ++r->Seen == 2 ? FakeResponse::HeldBy(r->Gate, std::move(reply)) : reply;
        });
        run->Agent = new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), Chosen.path(), kPassword, entries);
        QObject::connect(run->Agent, &TAgent_Client_DownloadUploadedFiles::progress, &run->Receiver,
                         [r = run.get()](int position, int) { r->Told.push_back(position); });
        QObject::connect(run->Agent, &QThread::finished, &run->Receiver, [r = run.get()] { ++r->Finished; });
        run->Agent->start();
        EXPECT_TRUE(SpinUntil([&] { return Server.Http().RequestCount() == 2; }));
        return run;
    }

    // Every file below the chosen folder, relative to it.
    QStringList Tree() const
    {
        QStringList out;
        QDirIterator it(Chosen.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(Chosen.path()).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    FakeEventServer Server;
    QTemporaryDir Chosen;
};

const QString kFolder = QStringLiteral("Tovra Event ABC123 20240305-143007");

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TEST_F(DownloadTest, WritesEveryFileIntoANewDatedFolder)
{
    const std::vector<TFile> files = {{"Ann", "1234", 1, "answer.pdf"},
                                      {"Ann", "1234", 2, "answer.pdf"},
                                      {"Bob", "77", 1, "essay final.docx"}};
    const auto entries = Store(files);
    const TResult r = Download(Pointers(entries));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.FailedCount, 0);
    EXPECT_EQ(r.StatusCode, 0);   // the base's status is not used by this agent
    EXPECT_EQ(r.Folder, Chosen.path() + "/" + kFolder + "/");
    EXPECT_EQ(Tree(), (QStringList{kFolder, kFolder + "/Ann_1234_1_answer.pdf", kFolder + "/Ann_1234_2_answer.pdf",
                                   kFolder + "/Bob_77_1_essay final.docx"}));
    for (const TFile& f : files) {
        const QString path = r.Folder + f.Student + "_" + f.Disambiguator + "_" + QString::number(f.Copy) + "_" + f.Name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), DataFor(f));
        EXPECT_EQ(ModeOf(path), 0600) << path.toStdString();
    }
    // The examinees' work is the owner's alone, whatever the umask.
    EXPECT_EQ(ModeOf(r.Folder), 0700);

    // Each request carried the event password, the action and the upload's identity.
    const auto requests = Server.Http().Requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto rq = Server.DecodeRequest<TDO_UploadedFile_Request>(requests[1]);
    ASSERT_NE(rq, nullptr);
    EXPECT_EQ(rq->Action(), TDO_UploadedFile_Request::ufaDownload);
    EXPECT_EQ(rq->Password(), kPassword);
    EXPECT_EQ(rq->CopyNumber(), 2);
    EXPECT_FALSE(rq->ClientVersion().isEmpty());
    EXPECT_EQ(requests[1].Path, QByteArray("/v1/event/upload"));

    // A second download in the same second gets a folder of its own.
    const TResult again = Download(Pointers(entries));
    EXPECT_EQ(again.Folder, Chosen.path() + "/" + kFolder + " (2)/");
    EXPECT_EQ(again.Written.size(), 3);
}

TEST_F(DownloadTest, ProgressCadence)
{
    const struct {
        int Files;
        std::vector<int> Positions;
    } cases[] = {{7, {1, 2, 3, 4, 5, 6, 7}}, {10, {5, 10}}, {14, {5, 10}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Files);
        ZoltTime::SetClockForTests([n = c.Files] { return ZoltTime::EncodeDateTime(2024, 3, 5, 19, 0, n); });
        const auto entries = Store(Numbered(c.Files));
        const TResult r = Download(Pointers(entries));
        ASSERT_TRUE(r.Finished);
        std::vector<int> positions;
        for (const auto& [position, total] : r.Progress) {
            positions.push_back(position);
            EXPECT_EQ(total, c.Files);
        }
        EXPECT_EQ(positions, c.Positions);
        EXPECT_TRUE(r.PositionStable);
        EXPECT_EQ(r.Written.size(), c.Files);
    }
}

TEST_F(DownloadTest, AFileTheServerDoesNotHaveIsCounted)
{
    auto entries = Store({{"Ann", "1", 1, "a.pdf"}, {"Bob", "2", 1, "b.pdf"}, {"Cy", "3", 1, "c.pdf"}});
    TDO_UploadedFile missing(*entries[1]);
    missing.SetStudentID(QStringLiteral("Nobody"));
    const TResult r = Download({entries[0].get(), &missing, entries[2].get()});
    ASSERT_TRUE(r.Finished);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.FailedCount, 1);
    EXPECT_TRUE(r.LastFailure.contains(QStringLiteral("404 Not Found"))) << r.LastFailure.toStdString();
    EXPECT_TRUE(r.LastFailure.contains(QStringLiteral("Nobody")));
    EXPECT_EQ(Tree(), (QStringList{kFolder, kFolder + "/Ann_1_1_a.pdf", kFolder + "/Cy_3_1_c.pdf"}));
}

TEST_F(DownloadTest, UnreadableRepliesAndDroppedConnectionsAreCounted)
{
    const auto entries = Store(Numbered(3));
    Server.Http().QueueResponse(FakeEventServer::GarbageReply());
    Server.Http().QueueResponse(FakeResponse::Drop());
    const TResult r = Download(Pointers(entries));
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.FailedCount, 2);
    EXPECT_TRUE(r.LastFailure.startsWith(QStringLiteral("S2 (D2): Cannot reach server ("))) << r.LastFailure.toStdString();
    EXPECT_EQ(r.Written, QStringList{r.Folder + "S3_D3_1_a.pdf"});
}

// Replies are deciphered as they arrive. A large file comes out whole; a reply cut inside
// a block, one of another tag and one whose pad count cannot be fail their own file only.
TEST_F(DownloadTest, CorruptStreamsFailTheirFileOnly)
{
    auto entries = Store(Numbered(3));
    TDO_UploadedFile large(*entries[2]);
    large.SetStudentID(QStringLiteral("Big"));
    large.SetProtectedInfo(QStringLiteral("D4"));
    large.FileData()->SetData(NoiseBytes(700 * 1000 + 3));
    Server.AddUpload(large);
    entries.push_back(std::make_unique<TDO_UploadedFile>(large));
    entries.back()->FileData()->Clear();

    TMemoryStream good;
    ASSERT_TRUE(large.SaveTo_Stream(&good, Server.StartCode()));
    const QByteArray g = good.Data();
    ASSERT_EQ(g.left(4), QByteArray("TVC1"));
    QByteArray otherTag = g;
    otherTag.replace(0, 4, "AC01");
    QByteArray pad16 = g;
    pad16[6] = char(16);
    for (const QByteArray& body : {g.left(g.size() - 7), otherTag, pad16})
        Server.Http().QueueResponse(FakeResponse::Make(200, "OK", body));

    const TResult r = Download(Pointers(entries));
    ASSERT_TRUE(r.Finished);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.FailedCount, 3);
    EXPECT_EQ(r.LastFailure, QStringLiteral("S3 (D3): Unable to read response (The reply could not be deciphered or read)"));
    ASSERT_EQ(r.Written, QStringList{r.Folder + "Big_D4_1_a.pdf"});
    QFile file(r.Written.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == large.FileData()->Data());
    EXPECT_EQ(r.Progress.size(), 4u);
}

// The file data is decoded from its Base64 text while the reply arrives. Replies that come
// one byte at a time, text in lines of any length, an element without text: each file comes
// out as the record says. Text that is no Base64, and a first "<filedata" that is not the
// record's own (here inside a comment), fail their file as unreadable.
TEST_F(DownloadTest, FileDataDecodedAsTheReplyArrives)
{
    const auto entries = Store(Numbered(6));
    const QByteArray data = "any bytes \x01\xff\x80 of an answer file, not a multiple of three!";
    auto document = [](const QByteArray& student, const QByteArray& content) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><Tovra><uploadedfile event_id=\"ABC123\" "
               "examinee_id=\"" + student + "\" protected_info=\"P\" copy_number=\"1\">" + content +
               "</uploadedfile></Tovra>";
    };
    QByteArray oddLines = data.toBase64();
    for (qsizetype at = 5; at < oddLines.size(); at += 6)
        oddLines.insert(at, at % 4 ? "\n" : " \r\n\t");
    const struct {
        QByteArray Plain;
        int TrickleMs;
        const char* Written;    // nullptr: the file fails
        QByteArray Content;
    } cases[] = {
        {document("T1", "<filedata name=\"x>y.pdf\">" + Zolt::Base64Lines(data) + "</filedata>"), 1, "T1_P_1_x>y.pdf", data},
        {document("T2", "<filedata name='b.pdf'>" + oddLines + "</filedata>"), 1, "T2_P_1_b.pdf", data},
        {document("T3", "<filedata name=\"c.pdf\"/>"), 0, "T3_P_1_c.pdf", QByteArray()},
        {document("T4", "<filedata name=\"d.pdf\">QUJD*RA==</filedata>"), 0, nullptr, {}},
        {document("T5", "<filedata name=\"e.pdf\">QUJDRA=</filedata>"), 0, nullptr, {}},
        {"<?xml version=\"1.0\"?><Tovra><!-- <filedata>QUJD</filedata> -->" +
             document("T6", "<filedata name=\"f.pdf\">QUJD</filedata>").mid(55), 0, nullptr, {}},
    };
    for (const auto& c : cases) {
        TMemoryStream plain(c.Plain), enciphered;
        ASSERT_TRUE(TquilCryptoStreamTool::Encrypt(&plain, &enciphered, Server.StartCode()));
        Server.Http().QueueResponse(c.TrickleMs ? FakeResponse::Trickle(enciphered.Data(), c.TrickleMs)
                                                : FakeResponse::Make(200, "OK", enciphered.Data()));
    }
    const TResult r = Download(Pointers(entries));
    ASSERT_TRUE(r.Finished);
    QStringList expected;
    for (const auto& c : cases)
        if (c.Written)
            expected.append(r.Folder + QString::fromLatin1(c.Written));
    EXPECT_EQ(r.Written.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_EQ(r.FailedCount, 3);
    EXPECT_EQ(r.LastFailure, QStringLiteral("S6 (D6): Unable to read response (The reply could not be deciphered or read)"));
    for (const auto& c : cases) {
        if (!c.Written)
            continue;
        QFile file(r.Folder + QString::fromLatin1(c.Written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.Written;
        EXPECT_EQ(file.readAll().toHex(), c.Content.toHex()) << c.Written;
    }
}

// The instructor closes the dialog while the second of five files is on its way: that file
// is finished, nothing more is fetched, nothing more reaches the dialog.
TEST_F(DownloadTest, StopDuringTheSecondOfFiveFiles)
{
    const auto entries = Store(Numbered(5));
    const auto run = StartHoldingTheSecondReply(Pointers(entries));
    const size_t progressBeforeStop = run->Told.size();
    run->Agent->Stop();
    run->Gate->Open();
    ASSERT_TRUE(WaitForAgentsFreed());
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(Server.Http().RequestCount(), 2);
    EXPECT_EQ(run->Finished, 0);
    EXPECT_EQ(run->Told.size(), progressBeforeStop);
    EXPECT_EQ(Tree(), (QStringList{kFolder, kFolder + "/S1_D1_1_a.pdf", kFolder + "/S2_D2_1_a.pdf"}));
}

// The server holds the reply to the second of three files: the first is on disk, and its
// progress told, while the second is still on its way. It is written under a temporary
// name and takes its own only when the run ends: no answer's name is on a file before.
TEST_F(DownloadTest, EachFileIsWrittenAndToldAsSoonAsItsReplyIsComplete)
{
    const auto entries = Store(Numbered(3));
    const auto run = StartHoldingTheSecondReply(Pointers(entries));
    const QString folder = Chosen.path() + "/" + kFolder + "/";
    EXPECT_TRUE(SpinUntil([&] { return run->Told == std::vector<int>{1}; }, 3000));
    const QStringList inFolder = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(inFolder.size(), 1) << inFolder.join(u' ').toStdString();
    EXPECT_TRUE(TSaveFileStream::IsTemporaryName(inFolder[0], QStringLiteral("S1_D1_1_a.pdf")))
        << inFolder[0].toStdString();
    QFile file(folder + inFolder[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), DataFor({"S1", "D1", 1, "a.pdf"}));
    EXPECT_EQ(run->Finished, 0);
    run->Gate->Open();
    ASSERT_TRUE(SpinUntil([&] { return run->Finished == 1; }));
    EXPECT_EQ(run->Told, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Tree(), (QStringList{kFolder, kFolder + "/S1_D1_1_a.pdf", kFolder + "/S2_D2_1_a.pdf",
                                   kFolder + "/S3_D3_1_a.pdf"}));
}

// A reply larger than any answer file may be, and one that trickles in, fail that file
// within the limits; the others are written.
TEST_F(DownloadTest, OversizedAndTricklingRepliesFailTheirFile)
{
    const auto entries = Store(Numbered(3));
    TAgent_Thread::SetDeadlineForTests(1500);
    const qint64 max = TAgent_Client_Base::kLimitsDownload.MaxReplyBytes;
    EXPECT_GE(max, qint64(50 << 20) * 4 / 3 * 77 / 76 + (1 << 20));   // a 50 MB answer file fits
    FakeResponse huge = FakeResponse::Truncated(QByteArray(), 0);
    huge.Headers.append({"Content-Length", QByteArray::number(max + 1)});
    Server.Http().QueueResponse(huge);
    Server.Http().QueueResponse(FakeResponse::Trickle(QByteArray(50, 'x'), 1000));
    QElapsedTimer timer;
    timer.start();
    const TResult r = Download(Pointers(entries));
    TAgent_Thread::SetDeadlineForTests(0);
    ASSERT_TRUE(r.Finished);
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.FailedCount, 2);
    EXPECT_EQ(r.LastFailure,
              QStringLiteral("S2 (D2): Cannot reach server (The server did not complete its reply within 1500 milliseconds)"));
    EXPECT_EQ(r.Written, QStringList{r.Folder + "S3_D3_1_a.pdf"});
}

// Names from the server cannot leave the new folder, and no file of this run is
// overwritten.
TEST_F(DownloadTest, HostileAndClashingNamesStayInsideTheFolder)
{
    auto entries = Store({{"../x", "1", 1, "answer.pdf"},
                          {"Eve", "/etc/passwd", 1, "a.pdf"},
                          {"Mal", "2", 1, "a\\b"},
                          {"Dot", "3", 1, ".hidden"},
                          {"..", "..", 1, "../../../../tmp/evil.sh"}});
    // The same upload twice: the second copy gets a name of its own.
    entries.push_back(std::make_unique<TDO_UploadedFile>(*entries[1]));
    const TResult r = Download(Pointers(entries));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Success) << r.LastFailure.toStdString();
    EXPECT_EQ(Tree(), (QStringList{kFolder, kFolder + "/Dot_3_1__hidden", kFolder + "/Eve__etc_passwd_1_a (2).pdf",
                                   kFolder + "/Eve__etc_passwd_1_a.pdf", kFolder + "/Mal_2_1_a_b",
                                   kFolder + "/_._x_1_1_answer.pdf", kFolder + "/____1__._.._.._.._tmp_evil.sh"}));
    for (const QString& path : r.Written)
        EXPECT_TRUE(Zolt::PathIsInside(r.Folder, path)) << path.toStdString();
}

TEST_F(DownloadTest, FolderThatCannotBeMadeFailsEveryFile)
{
    const auto entries = Store(Numbered(2));
    // The chosen folder goes away between the dialog's check and the start: the dated
    // folder cannot be made, nothing is fetched, every file counts as failed.
    auto* agent = new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), Chosen.path(), kPassword,
                                                          Pointers(entries));
    QDir(Chosen.path()).removeRecursively();
    bool success = true;
    int failed = 0;
    QString why;
    RunAgent(agent, [&](TAgent_Client_DownloadUploadedFiles* a) {
        success = a->Success();
        failed = a->FailedCount();
        why = a->LastFailure();
    });
    EXPECT_FALSE(success);
    EXPECT_EQ(failed, 2);
    EXPECT_TRUE(why.startsWith(QStringLiteral("Unable to create folder"))) << why.toStdString();
    EXPECT_EQ(Server.Http().RequestCount(), 0);
}

TEST_F(DownloadTest, ConstructorRefusesWhatItCannotDo)
{
    const auto entries = Store(Numbered(1));
    try {
        new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), Chosen.path() + "/missing", kPassword,
                                                Pointers(entries));
        ADD_FAILURE() << "no exception";
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Folder is required (must already exist)"));
    }
    try {
        new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), Chosen.path(), kPassword, {});
        ADD_FAILURE() << "no exception";
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No entries specified."));
    }
    EXPECT_EQ(TAgent_Thread::LiveCount(), 0);   // the half-made agents are gone

    // Blanks around the folder are trimmed before the test.
    auto* agent = new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), "  " + Chosen.path() + " \t",
                                                          kPassword, Pointers(entries));
    EXPECT_EQ(agent->Folder(), Chosen.path());
    EXPECT_EQ(agent->Total(), 1);
    delete agent;
}

// The one-file fetch without a thread.
TEST_F(DownloadTest, DownloadFillsTheEntryOrLeavesItAlone)
{
    auto entries = Store({{"Ann", "1234", 1, "answer.pdf"}});
    TDO_UploadedFile entry(*entries[0]);
    qint32 code = 0;
    QString text;
    ASSERT_TRUE(TAgent_Client_DownloadUploadedFiles::Download(nullptr, Server.BaseUrl(), kPassword, entry, code, text));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(text, QStringLiteral("OK"));
    EXPECT_EQ(entry.FileData()->Data(), DataFor({"Ann", "1234", 1, "answer.pdf"}));

    TDO_UploadedFile untouched(*entries[0]);
    Server.Http().QueueResponse(FakeEventServer::GarbageReply());
    EXPECT_FALSE(TAgent_Client_DownloadUploadedFiles::Download(nullptr, Server.BaseUrl(), kPassword, untouched, code, text));
    EXPECT_EQ(code, 4);
    EXPECT_EQ(untouched.StudentID(), QStringLiteral("Ann"));
    EXPECT_EQ(untouched.FileData()->Size(), 0);

    EXPECT_FALSE(TAgent_Client_DownloadUploadedFiles::Download(nullptr, Server.BaseUrl(), QStringLiteral("wrong"),
                                                               untouched, code, text));
    EXPECT_EQ(code, 403);
    EXPECT_EQ(text, QStringLiteral("Forbidden"));
}

TEST(DownloadNames, SafeNames)
{
    EXPECT_EQ(TAgent_Client_DownloadUploadedFiles::DatedFolderName(QStringLiteral("../../x"),
                                                                   ZoltTime::EncodeDateTime(2023, 12, 31, 23, 59, 58)),
              QStringLiteral("Tovra Event _._.._x 20231231-235958"));
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {{"answer.pdf", "answer.pdf"}, {"Ann", "Ann"}, {"..", "_"}, {".", "_"}, {"", "_"},
                 {"a/b\\c:d", "a_b_c_d"}, {"tab\there", "tab_here"}, {".bashrc", "_bashrc"},
                 {"x..y", "x..y"}, {"..../.", "_..._."}};
    for (const auto& c : cases)
        EXPECT_EQ(Zolt::SafeFileName(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
    const QString longName = QString(300, QChar(u'\u00e9')) + ".pdf";
    const QString cut = Zolt::SafeFileName(longName);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(Zolt::PathIsInside("/tmp/a", "/tmp/a/b"));
    EXPECT_FALSE(Zolt::PathIsInside("/tmp/a", "/tmp/a/../b"));
    EXPECT_FALSE(Zolt::PathIsInside("/tmp/a", "/tmp/ab"));
    EXPECT_FALSE(Zolt::PathIsInside("/tmp/a", "/tmp/a"));
}

// ---- where a download gives up: the writer thread, the disk, a dead run, a crowd

// A system that cannot make the writer thread: nothing is fetched, nothing is said to be
// saved, and no folder is left behind.
TEST_F(DownloadTest, WriterThreadThatCannotBeMadeFailsTheDownload)
{
    const auto entries = Store(Numbered(3));
    TAgent_Client_DownloadUploadedFiles::SetThreadStarterForTests([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const TResult r = Download(Pointers(entries));
    TAgent_Client_DownloadUploadedFiles::SetThreadStarterForTests({});
    ASSERT_TRUE(r.Finished);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.FailedCount, 3);
    EXPECT_EQ(r.LastFailure, QStringLiteral("The download could not be started (") +
                                 QString::fromStdString(std::make_error_code(std::errc::resource_unavailable_try_again).message()) +
                                 QStringLiteral(")"));
    EXPECT_TRUE(r.Written.isEmpty());
    EXPECT_EQ(Server.Http().RequestCount(), 0);
    EXPECT_TRUE(Tree().isEmpty()) << Tree().join(u' ').toStdString();
}

// A file whose sync fails is not saved (its temporary goes, it counts as failed); a folder
// whose sync fails leaves its files where they are but none of them counts as saved.
TEST_F(DownloadTest, FailingSyncsAreNotCountedAsSaved)
{
    const struct {
        const char* Name;
        std::function<bool(const QString& path)> Fails;
        bool Success;
        int Failed;
        QStringList Saved;        // file names WrittenFiles() lists
        QStringList InFolder;     // what the dated folder holds afterwards
        QString LastFailure;      // "" : the folder's text
    } cases[] = {
        {"one file", [](const QString& p) { return p.contains(QStringLiteral("S2_D2")); }, false, 1,
         {"S1_D1_1_a.pdf", "S3_D3_1_a.pdf"}, {"S1_D1_1_a.pdf", "S3_D3_1_a.pdf"},
         QStringLiteral("S2 (D2): The file could not be saved to disk (Input/output error)")},
        {"every file", [](const QString& p) { return !p.endsWith(u'/'); }, false, 3, {}, {},
         QStringLiteral("S3 (D3): The file could not be saved to disk (Input/output error)")},
        {"the folder", [](const QString& p) { return p.endsWith(u'/'); }, false, 3, {},
         {"S1_D1_1_a.pdf", "S2_D2_1_a.pdf", "S3_D3_1_a.pdf"}, QString()},
        {"none", [](const QString&) { return false; }, true, 0,
         {"S1_D1_1_a.pdf", "S2_D2_1_a.pdf", "S3_D3_1_a.pdf"}, {"S1_D1_1_a.pdf", "S2_D2_1_a.pdf", "S3_D3_1_a.pdf"},
         QString()},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ZoltTime::SetClockForTests([n = ++run] { return ZoltTime::EncodeDateTime(2024, 3, 5, 19, 1, n); });
        const auto entries = Store(Numbered(3));
        std::atomic<int> folderSyncs{0};
        TAgent_Client_DownloadUploadedFiles::SetSyncForTests([&, fails = c.Fails](int fd, const QString& path) {
            if (path.endsWith(u'/'))
                ++folderSyncs;
            if (fails(path)) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        });
        const TResult r = Download(Pointers(entries));
        TAgent_Client_DownloadUploadedFiles::SetSyncForTests({});
        ASSERT_TRUE(r.Finished);
        EXPECT_EQ(r.Success, c.Success);
        EXPECT_EQ(r.FailedCount, c.Failed);
        EXPECT_EQ(folderSyncs.load(), 1);
        QStringList saved;
        for (const QString& path : r.Written)
            saved << QFileInfo(path).fileName();
        EXPECT_EQ(saved, c.Saved);
        EXPECT_EQ(QDir(r.Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.InFolder);
        if (c.Success)
            EXPECT_TRUE(r.LastFailure.isEmpty());
        else
            EXPECT_EQ(r.LastFailure, c.LastFailure.isEmpty()
                                         ? "The folder \"" + r.Folder + "\" could not be saved to disk (Input/output error)"
                                         : c.LastFailure);
    }
}

// Eight downloads started together into one folder (in the same second) each make a
// folder of their own and save every file.
TEST_F(DownloadTest, EightDownloadsAtOnceIntoOneFolder)
{
    const auto entries = Store(Numbered(3));
    constexpr int kRuns = 8;
    QObject receiver;
    std::vector<TAgent_Client_DownloadUploadedFiles*> agents;
    struct TOutcome {
        bool Done = false, Success = false;
        QString Folder, LastFailure;
        int Saved = 0;
    };
    std::vector<TOutcome> outcomes(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        auto* a = new TAgent_Client_DownloadUploadedFiles(Server.BaseUrl(), Chosen.path(), kPassword, Pointers(entries));
        QObject::connect(a, &QThread::finished, &receiver, [a, &o = outcomes[size_t(i)]] {
            o = {true, a->Success(), a->Folder(), a->LastFailure(), int(a->WrittenFiles().size())};
        });
        agents.push_back(a);
    }
    for (auto* a : agents)
        a->start();
    ASSERT_TRUE(SpinUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const TOutcome& o) { return o.Done; });
    }, 30000));
    QSet<QString> folders;
    for (const TOutcome& o : outcomes) {
        EXPECT_TRUE(o.Success) << o.LastFailure.toStdString();
        EXPECT_EQ(o.Saved, 3);
        folders.insert(o.Folder);
    }
    EXPECT_EQ(folders.size(), kRuns);
    QStringList expected{kFolder};
    for (int n = 2; n <= kRuns; ++n)
        expected << kFolder + QStringLiteral(" (%1)").arg(n);
    expected.sort();
    EXPECT_EQ(QDir(Chosen.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
    for (const QString& f : expected)
        EXPECT_EQ(QDir(Chosen.path() + "/" + f).entryList(QDir::Files | QDir::Hidden).size(), 3) << f.toStdString();
}

// A download into the folder of one that is still running leaves the running one's
// temporaries alone.
TEST_F(DownloadTest, ARunningDownloadsTemporariesAreLeftAlone)
{
    const auto entries = Store(Numbered(3));
    const auto held = StartHoldingTheSecondReply(Pointers(entries));
    const QString heldFolder = Chosen.path() + "/" + kFolder + "/";
    ASSERT_TRUE(SpinUntil([&] { return held->Told == std::vector<int>{1}; }));
    const QStringList before = QDir(heldFolder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(before.size(), 1);
    ASSERT_TRUE(TSaveFileStream::IsTemporaryName(before[0]));

    const TResult other = Download(Pointers(entries));
    EXPECT_TRUE(other.Success) << other.LastFailure.toStdString();
    EXPECT_EQ(QDir(heldFolder).entryList(QDir::Files | QDir::Hidden), before);

    held->Gate->Open();
    ASSERT_TRUE(SpinUntil([&] { return held->Finished == 1; }));
    EXPECT_EQ(QDir(heldFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"S1_D1_1_a.pdf", "S2_D2_1_a.pdf", "S3_D3_1_a.pdf"}));
}

// ---- the streamed read against the whole read

// Every reply below goes through the download's streamed read (deciphered and its file
// data decoded as it arrives, once at a stroke and once in small pieces) and through the
// whole read of the same reply (the record loaded from the complete body): both must come
// to the same result. Where the result is known independently, it is checked too:
// Base64 in any layout is the file; characters XML 1.0 forbids are dropped where the
// whole read drops them (else the reply is refused, as the strict reading does); what
// Base64 refuses and structural faults fail the file.
TEST_F(DownloadTest, StreamedReadGivesTheWholeReadsResult)
{
    QByteArray data(300, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    const QByteArray lines = Zolt::Base64Lines(data);   // 76-character lines, LF between
    ASSERT_GT(lines.size(), 350);
    auto doc = [](const QByteArray& inner, const QByteArray& before = {}, const QByteArray& name = "a.pdf") {
        return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><Tovra>" + before +
               "<uploadedfile event_id=\"ABC123\" examinee_id=\"T\" protected_info=\"P\" copy_number=\"1\">"
               "<filedata name=\"" + name + "\">" + inner + "</filedata></uploadedfile></Tovra>";
    };
    auto at = [&](qsizetype pos, const QByteArray& what) { return QByteArray(lines).insert(pos, what); };
    auto relined = [&](int width, const QByteArray& sep) {
        const QByteArray flat = data.toBase64();
        QByteArray out;
        for (qsizetype i = 0; i < flat.size(); i += width)
            out += (i ? sep : QByteArray()) + flat.mid(i, width);
        return out;
    };
    QByteArray withRef = lines;
    withRef.replace(200, 1, "&#" + QByteArray::number(int(lines[200])) + ";");

    // Written: the file data expected; Dropped: the same once the forbidden characters
    // are dropped (refused by a strict reading); Refused: the file fails; Same: only the
    // two reads compared.
    enum TExpect { Written, Dropped, Refused, Same };
    const struct {
        const char* Name;
        QByteArray Plain;
        TExpect Expect;
    } cases[] = {
        {"76-character lines", doc(lines), Written},
        {"one line", doc(data.toBase64()), Written},
        {"CR LF lines", doc(relined(76, "\r\n")), Written},
        {"64-character lines", doc(relined(64, "\n")), Written},
        {"lines of 3", doc(relined(3, "\n")), Written},
        {"a line end after the last", doc(lines + "\n"), Written},
        {"a blank inside", doc(at(300, " ")), Written},
        {"tabs at the line ends", doc(QByteArray(lines).replace("\n", "\t\n")), Written},
        {"a lone CR", doc(at(300, "\r")), Written},
        {"a line one longer than the first", doc(QByteArray(lines).remove(153, 1).insert(154, "\n")), Written},
        {"a line one shorter than the first", doc(QByteArray(lines).remove(153, 1).insert(152, "\n")), Written},
        {"a blank at the end of a wide block", doc(at(32, " ")), Written},
        {"a blank before the first line's last character", doc(at(75, " ")), Written},
        {"an asterisk ending the second line", doc(at(152, "*")), Refused},
        {"padding in a line", doc(at(96, "==")), Refused},
        {"U+000B early", doc(at(10, "\x0b")), Dropped},
        {"U+000B late", doc(at(350, "\x0b")), Dropped},
        {"U+000C late", doc(at(340, "\x0c")), Dropped},
        {"U+0001", doc(at(200, "\x01")), Dropped},
        {"U+FFFE", doc(at(200, "\xEF\xBF\xBE")), Dropped},
        {"U+000B in the file name", doc(lines, {}, "a\x0b" "b.pdf"), Same},
        {"a character reference", doc(withRef), Written},
        {"an asterisk", doc(at(300, "*")), Refused},
        {"padding inside", doc("QQ==" + lines), Refused},
        {"a sextet too many", doc(lines + "Q"), Refused},
        {"&amp;", doc(at(300, "&amp;")), Refused},
        {"a non-ASCII letter", doc(at(300, "\xC3\xA9")), Refused},
        {"]]> in the text", doc(at(300, "]]>")), Refused},
        {"no end tag", doc(lines).replace("</filedata>", ""), Refused},
        {"CDATA", doc("<![CDATA[" + lines + "]]>"), Same},
        {"text, a comment, text", doc(lines.left(153) + "<!--x-->" + lines.mid(153)), Same},
        {"an element inside", doc(lines.left(153) + "<b/>" + lines.mid(153)), Same},
        {"<filedata in a comment before", doc(lines, "<!-- <filedata>QUJD QUJD</filedata> -->"), Written},
        {"<filedata in a regular comment before", doc(lines, "<!--<filedata>QUJDQUJD</filedata>-->"), Written},
        {"a filedatax element before", doc(lines, "<x><filedatax>" + lines + "</filedatax></x>"), Written},
        {"filedata of another element before", doc(lines, "<x><filedata>QUJD</filedata></x>"), Written},
        {"a second filedata", doc(lines).replace("</uploadedfile>", "<filedata>QUJD</filedata></uploadedfile>"), Written},
        {"an empty element", doc(QByteArray()), Same},
        {"an empty-element tag", doc(lines).replace(QByteArray("\">" + lines + "</filedata>"), "\"/>"), Same},
    };

    TDO_UploadedFile probe;
    QByteArray probeDoc = doc("QUJD", {}, "x\x0by");
    const bool lenient = probe.LoadFrom_Bytes(probeDoc, QString());

    const auto entries = Store({{"T", "P", 1, "a.pdf"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream plain(c.Plain), enciphered;
        ASSERT_TRUE(TquilCryptoStreamTool::Encrypt(&plain, &enciphered, Server.StartCode()));

        TDO_UploadedFile whole;
        QByteArray body = enciphered.Data();
        const bool wholeRead = whole.LoadFrom_Bytes(body, Server.StartCode());

        for (const int pieces : {0, 173}) {
            SCOPED_TRACE(pieces ? "in pieces" : "at a stroke");
            FakeResponse reply = FakeResponse::Make(200, "OK", enciphered.Data());
            if (pieces) {
                reply.TrickleMs = 1;
                reply.TrickleBytes = pieces;
            }
            Server.Http().QueueResponse(reply);
            TDO_UploadedFile streamed(*entries[0]);
            qint32 code = 0;
            QString text;
            const bool streamedRead = TAgent_Client_DownloadUploadedFiles::Download(
                nullptr, Server.BaseUrl(), kPassword, streamed, code, text);
            ASSERT_EQ(streamedRead, wholeRead) << text.toStdString();
            if (streamedRead) {
                EXPECT_EQ(streamed.FileData()->Data().toHex(), whole.FileData()->Data().toHex());
                EXPECT_EQ(streamed.Filename(), whole.Filename());
                EXPECT_EQ(streamed.StudentID(), QStringLiteral("T"));
            } else {
                EXPECT_EQ(code, 4) << text.toStdString();
            }
        }
        switch (c.Expect) {
        case Written:
            EXPECT_TRUE(wholeRead);
            EXPECT_EQ(whole.FileData()->Data().toHex(), data.toHex());
            break;
        case Dropped:
            EXPECT_EQ(wholeRead, lenient);
            if (lenient) {
                EXPECT_EQ(whole.FileData()->Data().toHex(), data.toHex());
            }
            break;
        case Refused:
            EXPECT_FALSE(wholeRead);
            break;
        case Same:
            break;
        }
    }
}

// ---- child processes: a download killed mid-write, and one that runs out of memory

const char* const kChildMode = "TOVRA_DOWNLOAD_CHILD_MODE";
const char* const kChildModeUrl = "TOVRA_DOWNLOAD_CHILD_URL";
const char* const kChildModeFolder = "TOVRA_DOWNLOAD_CHILD_FOLDER";
constexpr int kKilledMidWrite = 86;
constexpr qint64 kSizeLimit = 512000;

void NameChildUpload(TDO_UploadedFile& u, const QString& student, const QString& name)
{
    u.SetEventID(QStringLiteral("ABC123"));
    u.SetStudentID(student);
    u.SetProtectedInfo(QStringLiteral("1"));
    u.SetCopyNumber(1);
    u.SetFilename(name);
}

extern "C" void DieOnSizeLimit(int) { ::_exit(kKilledMidWrite); }

// Runs only inside the child processes the next tests start.
TEST(DownloadChild, RunsUnderALimit)
{
    const QString mode = qEnvironmentVariable(kChildMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "runs in the child process of DownloadUnderLimits";
    TDO_UploadedFile small, big;
    NameChildUpload(small, QStringLiteral("S1"), QStringLiteral("a.pdf"));
    NameChildUpload(big, QStringLiteral("Big"), QStringLiteral("big.pdf"));
    auto* agent = new TAgent_Client_DownloadUploadedFiles(qEnvironmentVariable(kChildModeUrl),
                                                          qEnvironmentVariable(kChildModeFolder), kPassword,
                                                          {&small, &big});
    if (mode == QStringLiteral("fsize")) {
        // Files beyond the limit kill the process, as the system's default does, without
        // leaving a core.
        ::signal(SIGXFSZ, DieOnSizeLimit);
        rlimit limit{rlim_t(kSizeLimit), rlim_t(kSizeLimit)};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    } else {
        // Room for a few megabytes more than the process holds now: less than the large file.
        const qint64 vmKiB = ProcessMemory::StatusKiB("VmSize:");
        ASSERT_GT(vmKiB, 0);
        rlimit limit{rlim_t((vmKiB + 4096) * 1024), rlim_t((vmKiB + 4096) * 1024)};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    }
    int failed = -1;
    QString last;
    ASSERT_TRUE(RunAgent(agent, [&](TAgent_Client_DownloadUploadedFiles* a) {
        failed = a->FailedCount();
        last = a->LastFailure();
    }, 60000));
    std::printf("failed=%d\nlast=%s\n", failed, last.toUtf8().constData());
}

class DownloadUnderLimits : public DownloadTest {
protected:
    // Stores the two uploads the child fetches; big of bigSize bytes.
    void StoreChildUploads(qint64 bigSize)
    {
        TDO_UploadedFile small, big;
        NameChildUpload(small, QStringLiteral("S1"), QStringLiteral("a.pdf"));
        small.FileData()->SetData(QByteArray(1000, 's'));
        Server.AddUpload(small);
        NameChildUpload(big, QStringLiteral("Big"), QStringLiteral("big.pdf"));
        QByteArray bytes(bigSize, Qt::Uninitialized);
        for (qint64 i = 0; i < bigSize; ++i)
            bytes[i] = char(i * 31 + (i >> 9));
        big.FileData()->SetData(bytes);
        Server.AddUpload(big);
    }
    // Runs the child in mode; returns its exit code (-1: it did not end by itself).
    int RunChild(const QString& mode, QByteArray& output, int stackKiB = 0)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMode), mode);
        env.insert(QString::fromLatin1(kChildModeUrl), Server.BaseUrl());
        env.insert(QString::fromLatin1(kChildModeFolder), Chosen.path());
        // One heap for every thread: a thread's own heap would take address space of its own.
        env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setChildProcessModifier([stackKiB] {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            if (stackKiB > 0) {
                // Small thread stacks, so that the address-space limit is spent on data.
                rlimit stack{rlim_t(stackKiB) * 1024, rlim_t(stackKiB) * 1024};
                ::setrlimit(RLIMIT_STACK, &stack);
            }
        });
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DownloadChild.*")});
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        output = child.readAllStandardOutput() + child.readAllStandardError();
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
};

// The process dies while the second file is being written (a file-size limit, as a full
// quota or an exit cut short would): no file carries an answer's name, only temporaries.
// The next download into the same folder removes them, and the folder they leave empty,
// and nothing else: not a running download's, not a user's lookalikes.
TEST_F(DownloadUnderLimits, AKilledDownloadLeavesNoFileUnderAnAnswersName)
{
    StoreChildUploads(600000);
    QByteArray output;
    ASSERT_EQ(RunChild(QStringLiteral("fsize"), output), kKilledMidWrite) << output.toStdString();

    QStringList dead = QDir(Chosen.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(dead.size(), 1) << dead.join(u' ').toStdString();
    const QString deadFolder = Chosen.path() + "/" + dead[0];
    const QFileInfoList left = QDir(deadFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(left.size(), 2);
    for (const QFileInfo& f : left)
        EXPECT_TRUE(TSaveFileStream::IsTemporaryName(f.fileName())) << f.fileName().toStdString();
    EXPECT_TRUE(left[0].fileName().startsWith(QStringLiteral(".Big_1_1_big.pdf")));
    EXPECT_EQ(left[0].size(), kSizeLimit);   // cut off in the middle
    EXPECT_EQ(left[1].size(), 1000);

    // A folder like a dead run's, with a temporary of ours and what a user may keep there.
    const QString planted = Chosen.path() + "/Tovra Event ABC123 20240101-000000";
    ASSERT_TRUE(QDir().mkpath(planted + "/.z.tovra-partial-AbCdEfGh"));
    auto put = [&](const QString& name, QFileDevice::Permissions perms) {
        QFile f(planted + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("user's");
        f.close();
        ASSERT_TRUE(f.setPermissions(perms));
    };
    const QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    put(QStringLiteral(".q.pdf.tovra-partial-Q1w2E3r4"), kOwner);   // ours
    const QStringList keep = {"S1_1_1_a.pdf", "notes.txt", ".hidden", ".x.tovra-partial-short",
                              ".x.tovra-partial-AbCdEfG!", "x.tovra-partial-AbCdEfGh", ".w.tovra-partial-AbCdEfGh"};
    for (const QString& name : keep)
        put(name, name.startsWith(".w") ? kOwner | QFileDevice::ReadOther : kOwner);
    ASSERT_TRUE(QFile::link(planted + "/notes.txt", planted + "/.y.tovra-partial-AbCdEfGh"));
    // Not a dated folder of ours: left alone, temporaries and all.
    const QString other = Chosen.path() + "/Tovra Event ABC123 copy";
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(planted + "/.q.pdf.tovra-partial-Q1w2E3r4", other + "/.q.pdf.tovra-partial-Q1w2E3r4"));

    std::vector<std::unique_ptr<TDO_UploadedFile>> entries;
    for (const auto& u : Server.Uploads(QStringLiteral("ABC123"))) {
        entries.push_back(std::make_unique<TDO_UploadedFile>(*u));
        entries.back()->FileData()->Clear();
    }
    const TResult r = Download(Pointers(entries));
    ASSERT_TRUE(r.Success) << r.LastFailure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(deadFolder));
    QStringList expected = keep;
    expected << ".y.tovra-partial-AbCdEfGh" << ".z.tovra-partial-AbCdEfGh";
    expected.sort();
    EXPECT_EQ(QDir(planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              expected);
    EXPECT_EQ(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList{".q.pdf.tovra-partial-Q1w2E3r4"});
    EXPECT_EQ(QDir(r.Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"Big_1_1_big.pdf", "S1_1_1_a.pdf"}));
}

// Out of memory while a file arrives: that file fails with the words for it, the others
// are saved.
TEST_F(DownloadUnderLimits, RunningOutOfMemoryIsToldAsSuch)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
#endif
    StoreChildUploads(qint64(8) << 20);
    QByteArray output;
    ASSERT_EQ(RunChild(QStringLiteral("memory"), output, 1024), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("failed=1\n")) << output.toStdString();
    EXPECT_TRUE(output.contains("last=Big (1): The program ran out of memory\n")) << output.toStdString();
    const QStringList folders = QDir(Chosen.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(QDir(Chosen.path() + "/" + folders[0]).entryList(QDir::Files | QDir::Hidden),
              QStringList{"S1_1_1_a.pdf"});
}

// ---- memory: one large answer file, measured in a process of its own

constexpr qint64 kLargeFile = qint64(50) << 20;
const char* const kChildUrl = "TOVRA_DOWNLOAD_MEMORY_URL";
const char* const kChildFolder = "TOVRA_DOWNLOAD_MEMORY_FOLDER";

void NameTheLargeUpload(TDO_UploadedFile& u)
{
    u.SetEventID(QStringLiteral("ABC123"));
    u.SetStudentID(QStringLiteral("Big"));
    u.SetProtectedInfo(QStringLiteral("1"));
    u.SetCopyNumber(1);
    u.SetFilename(QStringLiteral("big.pdf"));
}

// Runs only inside the child process the next test starts; prints the peak growth.
TEST(DownloadMemoryChild, DownloadOneLargeFile)
{
    if (qEnvironmentVariableIsEmpty(kChildUrl))
        GTEST_SKIP() << "runs in the child process of DownloadMemory";
    TDO_UploadedFile entry;
    NameTheLargeUpload(entry);
    const qint64 before = ProcessMemory::StatusKiB("VmRSS:");
    bool ok = false;
    qint64 size = 0;
    auto* agent = new TAgent_Client_DownloadUploadedFiles(qEnvironmentVariable(kChildUrl),
                                                          qEnvironmentVariable(kChildFolder), kPassword, {&entry});
    ASSERT_TRUE(RunAgent(agent, [&](TAgent_Client_DownloadUploadedFiles* a) {
        ok = a->Success();
        size = a->WrittenFiles().isEmpty() ? 0 : QFileInfo(a->WrittenFiles().front()).size();
    }, 120000));
    const qint64 peak = ProcessMemory::StatusKiB("VmHWM:");
    ASSERT_TRUE(ok);
    ASSERT_EQ(size, kLargeFile);
    std::printf("peak-growth-kib=%lld\n", static_cast<long long>(peak - before));
}

// The agent holds about one reply and the file decoded from it at a time: its peak growth
// for one 50 MB answer file stays under three times the file.
TEST(DownloadMemory, OneLargeFileStaysUnderThreeTimesItsSize)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.Start());
    TDO_UploadedFile stored;
    NameTheLargeUpload(stored);
    stored.FileData()->SetData(NoiseBytes(kLargeFile));
    TMemoryStream reply;
    ASSERT_TRUE(stored.SaveTo_Stream(&reply, TInstallationSettings::Instance().ExchangeStartCode));
    stored.FileData()->Clear();
    server.SetHandler([body = reply.Data()](const FakeRequest&) { return FakeResponse::Make(200, "OK", body); });

    QTemporaryDir folder;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildUrl), server.BaseUrl());
    env.insert(QString::fromLatin1(kChildFolder), folder.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DownloadMemoryChild.*")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray out = child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    const qsizetype at = out.indexOf("peak-growth-kib=");
    ASSERT_GE(at, 0) << out.toStdString();
    const qint64 growthKiB = out.mid(at + 16).split('\n').value(0).toLongLong();
    std::printf("peak growth for one %lld MiB file: %lld MiB\n", static_cast<long long>(kLargeFile >> 20),
                static_cast<long long>(growthKiB / 1024));
    EXPECT_GT(growthKiB, kLargeFile / 1024 / 2);   // the measurement saw the download at all
    EXPECT_LT(growthKiB, 3 * kLargeFile / 1024) << "peak growth " << growthKiB / 1024 << " MiB";
}

} // namespace
