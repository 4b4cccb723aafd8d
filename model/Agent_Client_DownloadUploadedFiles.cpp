#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "model/Data_UploadedFile.h"
#include "model/Net_HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutexLocker>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A name part from the server's record: made safe, an empty part stays empty.
QString SafePart(const QString& s)
{
    return s.isEmpty() ? QString() : Zolt::SafeFileName(s);
}

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QChar(u'/')) ? folder : folder + QChar(u'/');
}

QString ClientVersionText()
{
    static const QString version = TquilUtil_ApplicationVersion::Version_AsString(QString());
    return version;
}

QString Describe(qint32 code, const QString& text)
{
    if (code >= 100)
        return QString::number(code) + QChar(u' ') + text;
    return text;
}

} // namespace

TAgent_Client_DownloadUploadedFiles::TAgent_Client_DownloadUploadedFiles(
    const QString& baseUrl, const QString& folder, const QString& password,
    const std::vector<const TDO_UploadedFile*>& entries)
    : TAgent_Client_Base(baseUrl)
    , FFolder(Zolt::Trim(folder))
    , FPassword(password)
{
    for (const TDO_UploadedFile* e : entries)
        if (e)
            FEntries.push_back(std::make_unique<TDO_UploadedFile>(*e));
    FTotal.store(int(FEntries.size()));
    if (FFolder.isEmpty() || !QFileInfo(FFolder).isDir())
        throw EZoltError(QStringLiteral("Folder is required (must already exist)"));
    if (FEntries.empty())
        throw EZoltError(QStringLiteral("No entries specified."));
}

TAgent_Client_DownloadUploadedFiles::~TAgent_Client_DownloadUploadedFiles()
{
    ClearEntries();
}

void TAgent_Client_DownloadUploadedFiles::ClearEntries()
{
    FEntries.clear();
}

QString TAgent_Client_DownloadUploadedFiles::Folder() const
{
    QMutexLocker lock(&FMutex);
    return FFolder;
}

QString TAgent_Client_DownloadUploadedFiles::LastFailure() const
{
    QMutexLocker lock(&FMutex);
    return FLastFailure;
}

QStringList TAgent_Client_DownloadUploadedFiles::WrittenFiles() const
{
    QMutexLocker lock(&FMutex);
    return FWritten;
}

QString TAgent_Client_DownloadUploadedFiles::DatedFolderName(const QString& eventCode,
                                                             TDateTime local)
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(local, y, mo, d, h, mi, s, ms);
    const QString stamp = QStringLiteral("%1%2%3-%4%5%6")
                              .arg(y, 4, 10, QChar(u'0'))
                              .arg(mo, 2, 10, QChar(u'0'))
                              .arg(d, 2, 10, QChar(u'0'))
                              .arg(h, 2, 10, QChar(u'0'))
                              .arg(mi, 2, 10, QChar(u'0'))
                              .arg(s, 2, 10, QChar(u'0'));
    return QStringLiteral("Tovra Event ") + SafePart(eventCode) + QChar(u' ') + stamp;
}

QString TAgent_Client_DownloadUploadedFiles::FileNameFor(const TDO_UploadedFile& entry)
{
    const QString name = SafePart(entry.StudentID()) + QChar(u'_') +
                         SafePart(entry.ProtectedInfo()) + QChar(u'_') +
                         QString::number(entry.CopyNumber()) + QChar(u'_') +
                         SafePart(entry.Filename());
    // The parts are safe already; this bounds the length of the whole.
    return Zolt::SafeFileName(name);
}

TAgent_Client_DownloadUploadedFiles::TFetched TAgent_Client_DownloadUploadedFiles::Fetch(
    const THttpRequest& client, const QString& baseUrl, const QString& password,
    const TDO_UploadedFile& entry)
{
    TFetched f;
    f.StatusText = QStringLiteral("Unknown failure");
    try {
        TDO_UploadedFile_Request request(entry);
        request.SetAction(TDO_UploadedFile_Request::ufaDownload);
        request.SetPassword(password);
        request.SetClientVersion(ClientVersionText());

        // The reply of a 200 is deciphered as it arrives: the enciphered body is never held,
        // and what waits for the writer is the plain document. A start code outside the
        // table passes the bytes through, as it does for every envelope. A reply that does
        // not decipher is still received whole (its size counted against the ceiling) and
        // then fails as unreadable.
        const std::unique_ptr<TCodec> codec =
            TquilCryptoTool::GetCodec(Zolt::UpperAscii(Zolt::Trim(ExchangeStartCode())));
        bool reading = false;
        THttpRequest rq = client;
        rq.BodyStarts = [&](int status, qint64 length) {
            f.Body = QByteArray();
            f.Deciphered = true;
            reading = status == 200;
            if (!reading)
                return;
            if (codec)
                codec->DecryptPieces_Begin(TCodec::kTag);
            if (length > 0)
                f.Body.reserve(qsizetype(length));
        };
        rq.BodySink = [&](const char* data, qint64 size) {
            if (reading && f.Deciphered) {
                if (codec)
                    f.Deciphered = codec->DecryptPieces_Add(data, size, f.Body);
                else
                    f.Body.append(data, qsizetype(size));
            }
            return true;
        };
        QByteArray none;
        f.Replied = ExchangePostEnvelope(rq, baseUrl + QStringLiteral("/v1/event/upload"), request,
                                         f.StatusCode, f.StatusText, none);
        if (f.Replied && f.StatusCode == 200 && reading && codec)
            f.Deciphered = codec->DecryptPieces_End(f.Body) && f.Deciphered;
        if (!f.Replied || f.StatusCode != 200 || !f.Deciphered)
            f.Body = QByteArray();
    } catch (const std::exception& e) {
        f.Replied = false;
        f.Body = QByteArray();
        if (const auto* z = dynamic_cast<const EZoltError*>(&e))
            f.StatusText = z->Message();
        else
            f.StatusText = QString::fromUtf8(e.what());
    } catch (...) {
        f.Replied = false;
        f.Body = QByteArray();
    }
    return f;
}

bool TAgent_Client_DownloadUploadedFiles::Take(TFetched& fetched, TDO_UploadedFile& entry)
{
    if (!fetched.Replied || fetched.StatusCode != 200)
        return false;
    if (!fetched.Deciphered) {
        SetUndecipherable(fetched.StatusCode, fetched.StatusText);
        return false;
    }
    try {
        // Read in place from the plain reply; the file data then moves into the entry
        // without a copy of its bytes.
        TDO_UploadedFile received;
        if (!ReadDeciphered(fetched.Body, received, fetched.StatusCode, fetched.StatusText))
            return false;
        const QByteArray data = received.FileData()->Data();
        received.FileData()->SetData(QByteArray());
        entry.Duplicate(&received);
        entry.FileData()->SetData(data);
        return true;
    } catch (...) {
        fetched.Body.clear();
        fetched.StatusCode = 4;
        fetched.StatusText = QStringLiteral("Unable to read response (Unknown error)");
    }
    return false;
}

bool TAgent_Client_DownloadUploadedFiles::Download(const THttpRequest* client,
                                                   const QString& baseUrl,
                                                   const QString& password,
                                                   TDO_UploadedFile& entry, qint32& statusCode,
                                                   QString& statusText)
{
    THttpRequest own;
    if (!client) {
        own = NewClient();
        client = &own;
    }
    TFetched fetched = Fetch(*client, baseUrl, password, entry);
    const bool ok = Take(fetched, entry);
    statusCode = fetched.StatusCode;
    statusText = fetched.StatusText;
    return ok;
}

void TAgent_Client_DownloadUploadedFiles::Fail(const QString& reason)
{
    SetSuccess(false);
    FFailedCount.fetch_add(1);
    QMutexLocker lock(&FMutex);
    FLastFailure = reason;
}

bool TAgent_Client_DownloadUploadedFiles::MakeFolder()
{
    const QString parent = WithSlash(Folder());
    const QString eventCode = FEntries.empty() ? QString() : FEntries.front()->EventID();
    const QString base = DatedFolderName(eventCode, ZoltTime::NowLocal());
    QString name = base;
    // The folder is new: a second download within the same second gets a folder of its own.
    for (int n = 2; QFileInfo::exists(parent + name) && n < 1000; ++n)
        name = base + QStringLiteral(" (%1)").arg(n);
    const QString path = parent + name;
    // Owner-only: answer files are the examinees' work.
    if (!Zolt::PathIsInside(parent, path) || ::mkdir(QFile::encodeName(path).constData(), 0700) != 0 ||
        !QFileInfo(path).isDir()) {
        const QString reason = QStringLiteral("Unable to create folder \"") + path + QChar(u'"');
        SetSuccess(false);
        FFailedCount.store(FTotal.load());
        QMutexLocker lock(&FMutex);
        FLastFailure = reason;
        return false;
    }
    QMutexLocker lock(&FMutex);
    FFolder = WithSlash(path);
    return true;
}

QString TAgent_Client_DownloadUploadedFiles::UniquePath(const QString& fileName) const
{
    const QString folder = Folder();
    QString stem = fileName;
    QString ext;
    const qsizetype dot = fileName.lastIndexOf(QChar(u'.'));
    if (dot > 0) {
        stem = fileName.left(dot);
        ext = fileName.mid(dot);
    }
    QString candidate = fileName;
    for (int n = 2; FUsedNames.count(candidate.toLower()) || QFileInfo::exists(folder + candidate);
         ++n)
        candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
    return folder + candidate;
}

bool TAgent_Client_DownloadUploadedFiles::WriteEntry(const TDO_UploadedFile& entry, QString& reason)
{
    const QString path = UniquePath(FileNameFor(entry));
    if (!Zolt::PathIsInside(Folder(), path)) {
        reason = QStringLiteral("Unsafe file name");
        return false;
    }
    // A plain write, owner-only, never through a link or onto an existing file. It is made
    // durable once for all files at the end of the run (SyncWritten), not here, so that the
    // next file is fetched meanwhile.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Reserved from here on, also when writing fails: a later file never takes this name.
    FUsedNames.insert(QFileInfo(path).fileName().toLower());
    static const QByteArray kNoData;
    const QByteArray& data = entry.FileData() ? entry.FileData()->Data() : kNoData;
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("Nothing could be written");
            ::close(fd);
            ::unlink(native.constData());   // no half file that looks whole
            return false;
        }
        done += n;
    }
#ifdef __linux__
    // Starts the write-back now, without waiting for it.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(native.constData());
        return false;
    }
    QMutexLocker lock(&FMutex);
    FWritten.append(path);
    return true;
}

void TAgent_Client_DownloadUploadedFiles::SyncWritten()
{
    // Every file written, then the folder that names them, reach the disk before the owner
    // hears that the work has ended.
    const QStringList written = WrittenFiles();
    for (const QString& path : written) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 || ::fdatasync(fd) != 0)
            Fail(QFileInfo(path).fileName() + QStringLiteral(": could not be saved to disk (") +
                 QString::fromLocal8Bit(std::strerror(errno)) + QChar(u')'));
        if (fd >= 0)
            ::close(fd);
    }
    const int dir = ::open(QFile::encodeName(Folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void TAgent_Client_DownloadUploadedFiles::DoProgress()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&TAgent_Client_DownloadUploadedFiles::progress);
    if (!isSignalConnected(signal))
        return;
    const int position = FPosition.load();
    const int total = FTotal.load();
    // Emitted on the thread this agent belongs to (the main thread); the loop waits until
    // it has been delivered, or until it is stopped, so a stop never waits on the main
    // thread.
    QMetaObject::invokeMethod(
        this,
        [this, position, total] {
            emit progress(position, total);
            FProgressDelivered.release();
        },
        Qt::QueuedConnection);
    while (!FProgressDelivered.tryAcquire(1, 20)) {
        if (IsStopped())
            return;
    }
}

void TAgent_Client_DownloadUploadedFiles::Execute()
{
    SetSuccess(true);
    FPosition.store(0);
    const int total = int(FEntries.size());
    FTotal.store(total);

    // A stop lets the file in hand finish; only the exit path cuts it off.
    const THttpRequest client = NewClient(kLimitsDownload);

    if (!MakeFolder())
        return;

    // Two threads, one reply apart. This one fetches, one request at a time; the writer
    // reads each reply, writes its file and tells the progress as soon as that reply is
    // complete, in list order. A fetch waits until the writer has taken the reply before,
    // so at most two replies are held; while a large reply is being read, the next fetch
    // waits too, which keeps the memory to about twice the largest file. A stop sends no
    // further request; what was fetched is still written.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::pair<int, TFetched>> slot;
    bool closed = false;
    bool readingLarge = false;

    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.has_value() || closed; });
            if (!slot)
                return;
            const int i = slot->first;
            TFetched fetched = std::move(slot->second);
            slot.reset();
            readingLarge = fetched.Body.size() > kOverlapBytes;
            lock.unlock();
            changed.notify_all();

            TDO_UploadedFile& entry = *FEntries[size_t(i)];
            const QString who = entry.FormattedUniqueIdentifier();
            bool read = false;
            try {
                read = Take(fetched, entry);
            } catch (...) {
                fetched.StatusCode = 4;
                fetched.StatusText = QStringLiteral("Unable to read response (Unknown error)");
            }
            fetched.Body = QByteArray();
            {
                std::lock_guard done(mutex);
                readingLarge = false;
            }
            changed.notify_all();
            if (!read) {
                Fail(who + QStringLiteral(": ") + Describe(fetched.StatusCode, fetched.StatusText));
            } else {
                QString reason;
                bool written = false;
                try {
                    written = WriteEntry(entry, reason);
                } catch (...) {
                    reason = QStringLiteral("Unable to write the file");
                }
                if (!written)
                    Fail(who + QStringLiteral(": ") + reason);
            }
            // The data is held only from its download until it is written.
            entry.FileData()->SetData(QByteArray());
            FPosition.store(i + 1);
            if (total < 10 || (i + 1) % 5 == 0)
                DoProgress();
        }
    });

    for (int i = 0; i < total && !IsStopped(); ++i) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !slot && !readingLarge; });
        }
        if (IsStopped())
            break;
        TFetched fetched = Fetch(client, BaseURL(), FPassword, *FEntries[size_t(i)]);
        {
            std::lock_guard lock(mutex);
            slot.emplace(i, std::move(fetched));
        }
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
    writer.join();
    SyncWritten();
}
