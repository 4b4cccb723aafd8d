#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "foundation/Zolt_XML_DataObject_Base.h"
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
#include <utility>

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

// The file data of a reply, decoded from its Base64 text as the plain document arrives,
// so that neither the text nor the document is ever held whole: the document keeps all
// but that text (the record is read from it), the decoded bytes go into Data. The text
// cut out is the content of the first "<filedata" start tag up to the next "<"; once the
// document is complete, Check() makes sure that this was the very element the record
// reads. The Base64 rules are Zolt::Base64Decode's: the text is decoded in whole quanta as
// it comes, the rest once it ends.
class TFileDataCutter {
public:
    // Takes the plain bytes appended to document from offset from on.
    void Take(QByteArray& document, qsizetype from)
    {
        if (FFailed)
            return;
        if (FState == Seek) {
            static const QByteArray kOpen("<filedata");
            const qsizetype start = std::max<qsizetype>(0, from - kOpen.size());
            const qsizetype at = document.indexOf(kOpen, start);
            if (at < 0)
                return;
            FTagAt = at;
            FScan = at + kOpen.size();
            FState = InTag;
        }
        if (FState == InTag) {
            // The start tag ends at the first ">" outside quotes; "/>" has no text.
            for (; FScan < document.size(); ++FScan) {
                const char c = document.at(FScan);
                if (FQuote) {
                    if (c == FQuote)
                        FQuote = 0;
                } else if (c == '"' || c == '\'') {
                    FQuote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (FScan >= document.size())
                return;
            if (document.at(FScan - 1) == '/') {
                FState = Done;
                return;
            }
            FTextAt = FScan + 1;
            FState = InText;
            from = FTextAt;
        }
        if (FState == InText) {
            const qsizetype lt = document.indexOf('<', std::max(from, FTextAt));
            const qsizetype end = lt < 0 ? document.size() : lt;
            if (!DecodeWholeQuanta(document, end, lt >= 0))
                return;
            if (lt >= 0)
                FState = Done;
        }
    }
    // After the last bytes: false when the text did not decode or was not whole.
    bool Finish() const { return !FFailed && FState != InText && FState != InTag; }
    bool Cut() const { return FState == Done && FTextAt > 0; }
    // True when the text cut out was that of the element the record reads: the record's
    // element below the root, its first "filedata" child.
    bool Check(const QByteArray& document, const QString& recordName) const
    {
        if (!Cut())
            return true;
        QByteArray copy = document;
        pugi::xml_document doc;
        if (!ZoltXml::ParseInPlace(copy.data(), size_t(copy.size()), doc))
            return false;
        const pugi::xml_node own = ZoltXml::FindChildElement(doc.document_element(), recordName);
        const pugi::xml_node data = ZoltXml::FindChildElement(own, QStringLiteral("filedata"));
        return data && data.name() == copy.constData() + FTagAt + 1 && !data.first_child();
    }
    QByteArray Data;

private:
    // Decodes the text from FTextAt up to end, all of it when last, else its whole quanta,
    // and removes what was decoded from the document.
    bool DecodeWholeQuanta(QByteArray& document, qsizetype end, bool last)
    {
        const char* text = document.constData() + FTextAt;
        qsizetype n = end - FTextAt;
        qsizetype take = n;
        if (!last) {
            // Padding ends the text: nothing is decoded before the end is seen.
            if (std::memchr(text, '=', size_t(n)))
                return true;
            const qsizetype sextets = n - CountBlanks(text, n);
            for (qsizetype rest = sextets % 4; rest > 0 && take > 0;)
                rest -= quint8(text[--take]) > ' ';
        }
        if (take > 0) {
            QByteArray bytes;
            if (!Zolt::Base64Decode(QByteArray::fromRawData(text, take), bytes)) {
                FFailed = true;
                return false;
            }
            Data.append(bytes);
            document.remove(FTextAt, take);
        }
        return true;
    }

    // The bytes up to the blank (0x20) among n, eight at a time. A byte above 0x7F may
    // count either way: it is no Base64 and fails the decoding wherever the text is cut.
    static qsizetype CountBlanks(const char* p, qsizetype n)
    {
        constexpr quint64 kHigh = 0x8080808080808080ull;
        qsizetype blanks = 0;
        qsizetype i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            // Each byte with its top bit set, less 0x21: the top bit clears where it was
            // below 0x21, and no borrow crosses into the next byte.
            const quint64 marks = (~((w | kHigh) - 0x2121212121212121ull) & kHigh) >> 7;
            blanks += qsizetype((marks * 0x0101010101010101ull) >> 56);   // sums the eight marks
        }
        for (; i < n; ++i)
            blanks += quint8(p[i]) <= ' ';
        return blanks;
    }

    enum { Seek, InTag, InText, Done } FState = Seek;
    qsizetype FTagAt = -1;
    qsizetype FScan = 0;
    qsizetype FTextAt = 0;
    char FQuote = 0;
    bool FFailed = false;
};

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
    const TDO_UploadedFile& entry, const std::function<QByteArray()>& spare)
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
        const std::unique_ptr<TCodec> codec = TquilCryptoTool::CodecForStartCode(ExchangeStartCode());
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
            f.Cutter = std::make_shared<TFileDataCutter>();
            if (spare) {
                f.Cutter->Data = spare();
                f.Cutter->Data.resize(0);   // its memory stays
            }
            if (length > 0)
                f.Cutter->Data.reserve(qsizetype(length / 4 * 3));
        };
        rq.BodySink = [&](const char* data, qint64 size) {
            if (reading && f.Deciphered) {
                const qsizetype from = f.Body.size();
                if (codec)
                    f.Deciphered = codec->DecryptPieces_Add(data, size, f.Body);
                else
                    f.Body.append(data, qsizetype(size));
                f.Cutter->Take(f.Body, from);
            }
            return true;
        };
        QByteArray none;
        f.Replied = ExchangePostEnvelope(rq, baseUrl + QStringLiteral("/v1/event/upload"), request,
                                         f.StatusCode, f.StatusText, none);
        if (f.Replied && f.StatusCode == 200 && reading) {
            if (codec)
                f.Deciphered = codec->DecryptPieces_End(f.Body) && f.Deciphered;
            f.Deciphered = f.Deciphered && f.Cutter->Finish();
        }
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
        const std::shared_ptr<TFileDataCutter> cutter = fetched.Cutter;
        if (cutter && !cutter->Check(fetched.Body, received.NodeName())) {
            SetUndecipherable(fetched.StatusCode, fetched.StatusText);
            return false;
        }
        if (!ReadDeciphered(fetched.Body, received, fetched.StatusCode, fetched.StatusText))
            return false;
        // The file data was decoded as the reply arrived; the document held its name only.
        const QByteArray data = cutter && cutter->Cut() ? cutter->Data : received.FileData()->Data();
        if (cutter)
            cutter->Data = QByteArray();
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
    QByteArray spareMemory;
    const auto takeSpare = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(spareMemory, QByteArray());
    };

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
            // The data is held only from its download until it is written; its memory then
            // serves the next file.
            QByteArray used = entry.FileData()->Data();
            entry.FileData()->SetData(QByteArray());
            {
                std::lock_guard keep(mutex);
                if (used.isDetached() && used.capacity() > spareMemory.capacity())
                    spareMemory = std::move(used);
            }
            used = QByteArray();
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
        TFetched fetched = Fetch(client, BaseURL(), FPassword, *FEntries[size_t(i)], takeSpare);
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
