// The download agent against the fake event server: the folder and file names it writes,
// its progress cadence, failures that it counts, a stop in the middle, hostile names.
#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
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

#include <atomic>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const QString kPassword = QStringLiteral("event-pw");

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
    large.FileData()->SetData(Zolt::SecureRandomBytes(700 * 1000 + 3));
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
// progress told, while the second is still on its way.
TEST_F(DownloadTest, EachFileIsWrittenAndToldAsSoonAsItsReplyIsComplete)
{
    const auto entries = Store(Numbered(3));
    const auto run = StartHoldingTheSecondReply(Pointers(entries));
    const QString first = Chosen.path() + "/" + kFolder + "/S1_D1_1_a.pdf";
    EXPECT_TRUE(SpinUntil([&] { return run->Told == std::vector<int>{1}; }, 3000));
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), DataFor({"S1", "D1", 1, "a.pdf"}));
    EXPECT_FALSE(QFileInfo::exists(Chosen.path() + "/" + kFolder + "/S2_D2_1_a.pdf"));
    EXPECT_EQ(run->Finished, 0);
    run->Gate->Open();
    ASSERT_TRUE(SpinUntil([&] { return run->Finished == 1; }));
    EXPECT_EQ(run->Told, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Tree().size(), 4);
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
    stored.FileData()->SetData(Zolt::SecureRandomBytes(int(kLargeFile)));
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
