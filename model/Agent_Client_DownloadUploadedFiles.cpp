#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "model/Data_UploadedFile.h"
#include "model/Net_HttpClient.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>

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
        f.Replied = ExchangePostEnvelope(client, baseUrl + QStringLiteral("/v1/event/upload"),
                                         request, f.StatusCode, f.StatusText, f.Body);
    } catch (const std::exception& e) {
        f.Replied = false;
        if (const auto* z = dynamic_cast<const EZoltError*>(&e))
            f.StatusText = z->Message();
        else
            f.StatusText = QString::fromUtf8(e.what());
    } catch (...) {
        f.Replied = false;
    }
    return f;
}

bool TAgent_Client_DownloadUploadedFiles::Take(TFetched& fetched, TDO_UploadedFile& entry)
{
    if (!fetched.Replied || fetched.StatusCode != 200)
        return false;
    try {
        TDO_UploadedFile received;
        const bool ok = ReadEnvelope(fetched.Body, received, fetched.StatusCode, fetched.StatusText);
        fetched.Body.clear();
        if (!ok)
            return false;
        entry.Duplicate(&received);
        return true;
    } catch (...) {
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
    QDir dir(parent);
    QString name = base;
    // The folder is new: a second download within the same second gets a folder of its own.
    for (int n = 2; QFileInfo::exists(parent + name) && n < 1000; ++n)
        name = base + QStringLiteral(" (%1)").arg(n);
    const QString path = parent + name;
    if (!Zolt::PathIsInside(parent, path) || !dir.mkdir(name) || !QFileInfo(path).isDir()) {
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

bool TAgent_Client_DownloadUploadedFiles::WriteEntry(TDO_UploadedFile& entry, QString& reason)
{
    const QString path = UniquePath(FileNameFor(entry));
    if (!Zolt::PathIsInside(Folder(), path)) {
        reason = QStringLiteral("Unsafe file name");
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        reason = f.errorString();
        return false;
    }
    // Reserved from here on, also when writing fails: a later file never takes this name.
    FUsedNames.insert(QFileInfo(path).fileName().toLower());
    static const QByteArray kNoData;
    const QByteArray& data = entry.FileData() ? entry.FileData()->Data() : kNoData;
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 n = f.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            reason = f.errorString();
            f.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!f.commit()) {
        reason = f.errorString();
        return false;
    }
    QMutexLocker lock(&FMutex);
    FWritten.append(path);
    return true;
}

void TAgent_Client_DownloadUploadedFiles::DoProgress()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&TAgent_Client_DownloadUploadedFiles::progress);
    if (!isSignalConnected(signal))
        return;
    const int position = FPosition.load();
    const int total = FTotal.load();
    // Emitted on the thread this agent belongs to (the main thread); the loop waits until
    // it has been delivered, or until it is asked to stop, so a stop never waits on the
    // main thread.
    QMetaObject::invokeMethod(
        this,
        [this, position, total] {
            emit progress(position, total);
            FProgressDelivered.release();
        },
        Qt::QueuedConnection);
    while (!FProgressDelivered.tryAcquire(1, 20)) {
        if (isInterruptionRequested())
            return;
    }
}

void TAgent_Client_DownloadUploadedFiles::Execute()
{
    SetSuccess(true);
    FPosition.store(0);
    const int total = int(FEntries.size());
    FTotal.store(total);

    THttpRequest client = NewClient();
    // A stop lets the file in hand finish; only the exit path cuts it off.
    client.ShouldAbort = [this] { return IsAbortRequested(); };

    if (!MakeFolder())
        return;

    // One request at a time, as before; reading a reply (deciphering, decoding) runs on
    // helper threads while the next file is fetched, and the files are written here, in
    // order. A stop sends no further request; what was fetched is still written.
    struct TRead {
        bool Ok = false;
        qint32 StatusCode = 0;
        QString StatusText;
        std::unique_ptr<TDO_UploadedFile> Received;
    };
    const size_t readers = size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
    std::deque<std::pair<int, std::future<TRead>>> pending;

    auto finishOldest = [&] {
        const int i = pending.front().first;
        TRead read = pending.front().second.get();
        pending.pop_front();
        const TDO_UploadedFile& entry = *FEntries[size_t(i)];
        const QString who = entry.FormattedUniqueIdentifier();
        if (!read.Ok) {
            Fail(who + QStringLiteral(": ") + Describe(read.StatusCode, read.StatusText));
        } else {
            QString reason;
            if (!WriteEntry(*read.Received, reason))
                Fail(who + QStringLiteral(": ") + reason);
        }
        // The data is held only from its download until it is written.
        read.Received.reset();
        FPosition.store(i + 1);
        if (total < 10 || (i + 1) % 5 == 0)
            DoProgress();
    };
    auto oldestReady = [&] {
        return pending.front().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };

    for (int i = 0; i < total && !isInterruptionRequested(); ++i) {
        TFetched fetched = Fetch(client, BaseURL(), FPassword, *FEntries[size_t(i)]);
        pending.emplace_back(i, std::async(std::launch::async, [f = std::move(fetched)]() mutable {
            TRead read;
            read.Received = std::make_unique<TDO_UploadedFile>();
            read.Ok = Take(f, *read.Received);
            read.StatusCode = f.StatusCode;
            read.StatusText = f.StatusText;
            return read;
        }));
        while (!pending.empty() && (pending.size() >= readers || oldestReady()))
            finishOldest();
    }
    while (!pending.empty())
        finishOldest();
}
