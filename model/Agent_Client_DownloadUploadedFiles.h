// TAgent_Client_DownloadUploadedFiles: fetches the answer files an instructor ticked, one
// request per file, and writes each into a new dated folder inside the chosen folder:
//   <chosen>/Tovra Event <event code> <yyyymmdd-hhnnss>/<student>_<disambiguator>_<copy>_<file>
// Every name part comes from the server's records and is made safe (Zolt::SafeFileName); a
// file written in this run is never overwritten (a clash gets " (2)", " (3)" ... before
// its extension).
//
//   auto* a = new TAgent_Client_DownloadUploadedFiles(baseUrl, folder, password, uploads);
//   connect(a, &TAgent_Client_DownloadUploadedFiles::progress, dlg, &Dlg::AgentProgress);
//   connect(a, &QThread::finished, dlg, [dlg, a]{ dlg->AgentTerminated(a); });
//   a->start();                                      // it always frees itself afterwards
//
// progress(position, total) reaches the main thread after every file when there are fewer
// than 10, else after every fifth; the agent waits until the main thread has delivered it,
// so Position() read in the handler equals position. A stop (Stop()) starts no further
// fetch, lets the file in hand finish, writes every file fetched and never blocks on the
// main thread; at program exit (StopAllAndWait) the file in hand is cut off too.
//
// One request is on its way at a time; a writer thread reads each reply, writes its file
// and tells the progress as soon as that reply is complete, in list order, while the next
// file is fetched. A reply is deciphered, and its file data decoded from Base64, as it
// arrives: what is held of it is the decoded file and the rest of its document; the
// result is always the one the whole document read as a record would give. At most two
// replies are in memory. The folder and the files are owner-only (0700, 0600).
//
// Each file is written under a temporary name of its own in the folder and takes its name
// only at the end of the run, once synced, so nothing half written ever carries an
// answer's name; then the folder is synced, before finished() is emitted. A run that died
// leaves temporaries only: the next download into the same chosen folder removes them.
// Success() is true only when every file was saved so; a file whose sync failed, a folder
// that could not be made or synced, a writer thread that could not be made, or anything
// thrown count as failures (FailedCount, LastFailure). Out of memory is told as
// kTextOutOfMemory.
#pragma once

#include "foundation/Zolt_Common.h"
#include "model/Agent_Client.h"

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

class TDO_UploadedFile;
class TFileDataCutter;
struct THttpRequest;

class TAgent_Client_DownloadUploadedFiles : public TAgent_Client_Base {
    Q_OBJECT
public:
    // Copies the entries. Throws EZoltError "Folder is required (must already exist)" when
    // folder (trimmed) is not an existing folder, "No entries specified." when there are
    // no entries.
    TAgent_Client_DownloadUploadedFiles(const QString& baseUrl, const QString& folder,
                                        const QString& password,
                                        const std::vector<const TDO_UploadedFile*>& entries);
    ~TAgent_Client_DownloadUploadedFiles() override;

    // The chosen folder until the work starts, then the new dated folder with a trailing
    // "/". Read it in the finished() handler.
    QString Folder() const;
    const std::vector<std::unique_ptr<TDO_UploadedFile>>& Entries() const { return FEntries; }
    int Position() const { return FPosition.load(); }
    int Total() const { return FTotal.load(); }
    // Files that could not be fetched or written, and the reason of the last one (or why
    // the folder could not be made). Read them in the finished() handler.
    int FailedCount() const { return FFailedCount.load(); }
    QString LastFailure() const;
    // The files saved (on disk under their names), full paths, in order (read in the
    // finished() handler).
    QStringList WrittenFiles() const;

    // "The program ran out of memory".
    static const char* const kTextOutOfMemory;

    // Tests only (empty restores the real ones): how the writer thread is made (a starter
    // that throws std::system_error plays a system that cannot make one), and the sync of
    // a written file or of the folder (returns 0, or -1 with errno set).
    using TThreadStarter = std::function<std::thread(std::function<void()>)>;
    static void SetThreadStarterForTests(TThreadStarter starter);
    using TSyncCall = std::function<int(int fd, const QString& path)>;
    static void SetSyncForTests(TSyncCall sync);

    // Fetches one upload into entry (all its fields, the file data included, are replaced
    // by the server's record; on failure entry is left as it was). client nullptr: a
    // client of its own. statusCode/statusText: the reply's, or own code 2 (no reply, or
    // the request could not be made) or 4 (a 200 that cannot be read), or 0 with
    // kTextOutOfMemory.
    static bool Download(const THttpRequest* client, const QString& baseUrl,
                         const QString& password, TDO_UploadedFile& entry, qint32& statusCode,
                         QString& statusText);

    // The new folder's name inside parent for the first event code and a local time.
    static QString DatedFolderName(const QString& eventCode, TDateTime local);
    // The file name of an upload in the folder: student, disambiguator, copy and file name
    // joined by "_", each made safe.
    static QString FileNameFor(const TDO_UploadedFile& entry);

signals:
    void progress(int position, int total);

protected:
    void Execute() override;

private:
    // One fetched reply: whether a reply came, its status (or own code) and, for a 200,
    // its body deciphered (Deciphered false: it was not a stream of the exchange cipher).
    struct TFetched {
        bool Replied = false;
        qint32 StatusCode = 0;
        QString StatusText;
        QByteArray Body;
        bool Deciphered = true;
        std::shared_ptr<TFileDataCutter> Cutter;   // the file data, decoded as it arrived
    };
    // spare (optional): memory of a file written already, taken for this file's data so
    // that its pages need not be mapped afresh.
    static TFetched Fetch(const THttpRequest& client, const QString& baseUrl,
                          const QString& password, const TDO_UploadedFile& entry,
                          const std::function<QByteArray()>& spare = {});
    // Reads a fetched 200 into entry; false (code and text in fetched) otherwise.
    static bool Take(TFetched& fetched, TDO_UploadedFile& entry);

    struct TWriter;
    // A file written under its temporary name, waiting to be synced and named.
    struct TPending {
        QString Temp;
        QString Final;
        QString Who;
    };

    void DoProgress();
    void ClearEntries();
    // One file failed.
    void Fail(const QString& reason);
    // The run failed: every file not saved counts as failed.
    void FailUnsaved(const QString& reason);
    bool Run();
    void SweepDeadRuns(const QString& parent);
    bool MakeFolder();
    bool WriteEntry(const TDO_UploadedFile& entry, const QString& who, QString& reason);
    void SaveWritten();
    void DiscardPending();

    // A reply above this size is read before the next request goes out (see TWriter).
    static constexpr qsizetype kOverlapBytes = 8 << 20;
    QString UniquePath(const QString& fileName) const;

    mutable QMutex FMutex;            // FFolder, FLastFailure, FWritten
    QString FFolder;
    QString FPassword;
    std::vector<std::unique_ptr<TDO_UploadedFile>> FEntries;
    std::atomic<int> FPosition{0};
    std::atomic<int> FTotal{0};
    std::atomic<int> FFailedCount{0};
    QString FLastFailure;
    QStringList FWritten;
    std::set<QString> FUsedNames;     // lower-cased names written in this run
    std::vector<TPending> FPending;   // writer thread, then Execute once it has ended
    int FFolderLock = -1;             // the dated folder, locked while the run goes on
    QSemaphore FProgressDelivered;
};
