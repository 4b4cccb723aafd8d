#include "model/Agent_Client_DownloadUploadedFiles.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "foundation/Zolt_SaveFileStream.h"
#include "foundation/Zolt_XML_DataObject_Base.h"
#include "model/Data_UploadedFile.h"
#include "model/Net_HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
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
// cut out is the content of the first "<filedata" start tag up to the next "<".
//
// The result must be the one the whole read (the record read from the complete document)
// gives, on every input. So only text the whole read would hand to the Base64 decoder as
// it stands is cut: letters, digits, "+", "/", padding at its end, in lines of one length
// separated by LF or CR LF (what writers of Base64 put there). What was cut can then be
// put back byte for byte (Restore). Anything else (another blank or character, a
// reference, markup inside the element, a text that does not decode, a "<filedata" that
// is not the record's own element) stops the cutting; the reader then puts back what was
// cut and reads the complete document the whole way, so that it decides.
class TFileDataCutter {
public:
    // Takes the plain bytes appended to document from offset from on.
    void Take(QByteArray& document, qsizetype from)
    {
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
            FScan = FTextAt;
            FQuantaEnd = FTextAt;
            FState = InText;
        }
        if (FState == InText) {
            const qsizetype lt = document.indexOf('<', FScan);
            const qsizetype end = lt < 0 ? document.size() : lt;
            const bool regular = Scan(document, end);
            CutWholeQuanta(document);
            if (!regular) {
                FState = Off;
                return;
            }
            if (lt >= 0)
                CutTail(document);
        }
    }

    // The text was found, ended, and cut out whole and decoded into Data.
    bool Whole() const { return FState == Done && FTextAt > 0; }
    // True when the text cut out was that of the element the record reads: the record's
    // element below the root, its first "filedata" child, with nothing left inside it.
    bool Check(const QByteArray& document, const QString& recordName) const
    {
        QByteArray copy = document;
        pugi::xml_document doc;
        if (!ZoltXml::ParseInPlace(copy.data(), size_t(copy.size()), doc))
            return false;
        const pugi::xml_node own = ZoltXml::FindChildElement(doc.document_element(), recordName);
        const pugi::xml_node data = ZoltXml::FindChildElement(own, QStringLiteral("filedata"));
        return data && data.name() == copy.constData() + FTagAt + 1 && !data.first_child();
    }
    // Puts back, byte for byte, what was cut out of document, and cuts no more.
    void Restore(QByteArray& document)
    {
        if (FTextAt > 0 && FState != InTag && FState != Seek) {
            QByteArray text = Lines(Data.left(FPrefixBytes < 0 ? Data.size() : FPrefixBytes));
            text.append(FTail);
            if (!text.isEmpty())
                document.insert(FTextAt, text);
        }
        Data = QByteArray();
        FTail = QByteArray();
        FState = Off;
    }
    QByteArray Data;

private:
    enum TClass : quint8 { cOther, cAlpha, cPad, cCR, cLF };
    static const std::array<TClass, 256>& Classes()
    {
        static const std::array<TClass, 256> table = [] {
            std::array<TClass, 256> t{};
            t.fill(cOther);
            for (const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"; *a; ++a)
                t[quint8(*a)] = cAlpha;
            t[quint8('=')] = cPad;
            t[quint8('\r')] = cCR;
            t[quint8('\n')] = cLF;
            return t;
        }();
        return table;
    }

    // Checks the text from FScan up to end against the regular form; false at the first
    // byte outside it. FQuantaEnd follows the end of the last whole quantum.
    bool Scan(const QByteArray& document, qsizetype end)
    {
        const auto& cls = Classes();
        const char* p = document.constData();
        for (; FScan < end; ++FScan) {
            switch (cls[quint8(p[FScan])]) {
            case cAlpha: {
                if (FPad > 0 || FPendingCR || (FLine >= 0 && FColumn == FLine))
                    return false;
                // The alphabet run from here, at most to the end of the line, at once: the
                // bulk of every line. Each of its characters passes the test above as this
                // one did; the next byte is looked at on its own.
                const qsizetype room = FLine >= 0 ? std::min(end - FScan, FLine - FColumn) : end - FScan;
                const qsizetype run = std::max<qsizetype>(1, Zolt::Base64AlphabetRun(p + FScan, room));
                const qint64 before = FSextets;
                FSextets += run;
                FColumn += run;
                const qint64 quantaEnd = FSextets - FSextets % 4;   // sextets up to the last whole quantum
                if (quantaEnd > before)
                    FQuantaEnd = FScan + qsizetype(quantaEnd - before);
                FScan += run - 1;
                break;
            }
            case cPad:
                if (FPendingCR || (FLine >= 0 && FColumn == FLine) || ++FPad > 2)
                    return false;
                ++FColumn;
                break;
            case cCR:
                if (FPendingCR || FSeparator == 1)
                    return false;
                FPendingCR = true;
                break;
            case cLF:
                if (FSeparator == 0) {
                    FSeparator = FPendingCR ? 2 : 1;
                    FLine = FColumn;
                    if (FLine == 0)
                        return false;
                } else if ((FSeparator == 2) != FPendingCR || FColumn != FLine) {
                    return false;
                }
                FPendingCR = false;
                FColumn = 0;
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // Decodes the whole quanta scanned so far and removes their text from the document.
    void CutWholeQuanta(QByteArray& document)
    {
        const qsizetype n = FQuantaEnd - FTextAt;
        if (n <= 0)
            return;
        if (!Zolt::Base64DecodeAppend(document.constData() + FTextAt, n, Data))
            throw EZoltError(QStringLiteral("Base64 quanta did not decode"));   // cannot happen: checked
        document.remove(FTextAt, n);
        FScan -= n;
        FQuantaEnd = FTextAt;
    }

    // The rest of the text (its last sextets, padding, line ends): decoded and removed
    // when it decodes, kept as it was for Restore.
    void CutTail(QByteArray& document)
    {
        const qsizetype n = FScan - FTextAt;
        if (FPendingCR) {
            FState = Off;
            return;
        }
        const QByteArray tail = document.mid(FTextAt, n);
        QByteArray bytes;
        if (!Zolt::Base64Decode(tail, bytes)) {
            FState = Off;
            return;
        }
        FPrefixBytes = Data.size();
        Data.append(bytes);
        FTail = tail;
        document.remove(FTextAt, n);
        FScan = FTextAt;
        FState = Done;
    }

    // Whole quanta (bytes, a multiple of 3) as the text they were cut from: lines of
    // FLine characters joined by the separator seen.
    QByteArray Lines(const QByteArray& bytes) const
    {
        const QByteArray plain = bytes.toBase64();
        if (FLine <= 0 || plain.size() <= FLine)
            return plain;
        const QByteArray separator = FSeparator == 2 ? QByteArray("\r\n") : QByteArray("\n");
        QByteArray out;
        out.reserve(plain.size() + plain.size() / FLine * separator.size());
        for (qsizetype at = 0; at < plain.size(); at += FLine) {
            if (at > 0)
                out.append(separator);
            out.append(plain.constData() + at, std::min<qsizetype>(FLine, plain.size() - at));
        }
        return out;
    }

    enum { Seek, InTag, InText, Done, Off } FState = Seek;
    qsizetype FTagAt = -1;
    qsizetype FScan = 0;          // next byte to look at
    qsizetype FTextAt = 0;        // where the text begins (0: not found)
    qsizetype FQuantaEnd = 0;     // behind the last whole quantum scanned
    qsizetype FPrefixBytes = -1;  // bytes of Data decoded from whole quanta (-1: all)
    QByteArray FTail;             // the text's last part as it was
    qint64 FSextets = 0;
    qsizetype FLine = -1;         // characters per line (-1: no line end seen yet)
    qsizetype FColumn = 0;
    int FSeparator = 0;           // 0 none yet, 1 LF, 2 CR LF
    int FPad = 0;
    bool FPendingCR = false;
    char FQuote = 0;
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
    // Memory that could not be had while the reply arrived: the exchange is given up and
    // said so (the sink runs inside the HTTP library and must not throw).
    bool outOfMemory = false;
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
            try {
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
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            } catch (...) {
                f.Deciphered = false;
            }
        };
        rq.BodySink = [&](const char* data, qint64 size) {
            if (outOfMemory)
                return false;
            try {
                if (reading && f.Deciphered) {
                    const qsizetype from = f.Body.size();
                    if (codec)
                        f.Deciphered = codec->DecryptPieces_Add(data, size, f.Body);
                    else
                        f.Body.append(data, qsizetype(size));
                    f.Cutter->Take(f.Body, from);
                }
                return true;
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            } catch (...) {
                f.Deciphered = false;
                return true;
            }
            return false;
        };
        QByteArray none;
        f.Replied = ExchangePostEnvelope(rq, baseUrl + QStringLiteral("/v1/event/upload"), request,
                                         f.StatusCode, f.StatusText, none);
        if (f.Replied && f.StatusCode == 200 && reading && !outOfMemory) {
            if (codec)
                f.Deciphered = codec->DecryptPieces_End(f.Body) && f.Deciphered;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::exception& e) {
        f.Replied = false;
        if (const auto* z = dynamic_cast<const EZoltError*>(&e))
            f.StatusText = z->Message();
        else
            f.StatusText = QString::fromUtf8(e.what());
    } catch (...) {
        f.Replied = false;
    }
    if (outOfMemory) {
        f.Replied = false;
        f.StatusCode = 0;
        f.StatusText = QString::fromLatin1(kTextOutOfMemory);
        f.Cutter.reset();
    }
    if (!f.Replied || f.StatusCode != 200 || !f.Deciphered)
        f.Body = QByteArray();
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
        // without a copy of its bytes. Unless the text was cut out whole from the record's
        // own element, it is put back and the document read the whole way.
        TDO_UploadedFile received;
        const std::shared_ptr<TFileDataCutter> cutter = fetched.Cutter;
        const bool streamed = cutter && cutter->Whole() && cutter->Check(fetched.Body, received.NodeName());
        if (cutter && !streamed)
            cutter->Restore(fetched.Body);
        if (!ReadDeciphered(fetched.Body, received, fetched.StatusCode, fetched.StatusText))
            return false;
        // The file data was decoded as the reply arrived; the document held its name only.
        const QByteArray data = streamed ? cutter->Data : received.FileData()->Data();
        if (cutter)
            cutter->Data = QByteArray();
        received.FileData()->SetData(QByteArray());
        entry.Duplicate(&received);
        entry.FileData()->SetData(data);
        return true;
    } catch (const std::bad_alloc&) {
        fetched.Body.clear();
        fetched.StatusCode = 0;
        fetched.StatusText = QString::fromLatin1(kTextOutOfMemory);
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

// ---- test seams

namespace {

std::mutex& SeamMutex()
{
    static std::mutex m;
    return m;
}
TAgent_Client_DownloadUploadedFiles::TThreadStarter& ThreadStarter()
{
    static TAgent_Client_DownloadUploadedFiles::TThreadStarter starter;
    return starter;
}
TAgent_Client_DownloadUploadedFiles::TSyncCall& SyncCall()
{
    static TAgent_Client_DownloadUploadedFiles::TSyncCall sync;
    return sync;
}

std::thread StartThread(std::function<void()> body)
{
    TAgent_Client_DownloadUploadedFiles::TThreadStarter starter;
    {
        std::lock_guard lock(SeamMutex());
        starter = ThreadStarter();
    }
    return starter ? starter(std::move(body)) : std::thread(std::move(body));
}

// fdatasync for a file, fsync for a folder; a system that cannot sync this kind of file
// says so with EINVAL, which is no failure of the data.
int Sync(int fd, const QString& path, bool folder)
{
    TAgent_Client_DownloadUploadedFiles::TSyncCall sync;
    {
        std::lock_guard lock(SeamMutex());
        sync = SyncCall();
    }
    const int rc = sync ? sync(fd, path) : (folder ? ::fsync(fd) : ::fdatasync(fd));
    return rc != 0 && errno == EINVAL ? 0 : rc;
}

// Renames without replacing what carries the new name already.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The names DatedFolderName gives.
bool IsDatedFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Tovra Event .* \\d{8}-\\d{6}( \\(\\d+\\))?$"));
    return pattern.match(name).hasMatch();
}

} // namespace

const char* const TAgent_Client_DownloadUploadedFiles::kTextOutOfMemory = "The program ran out of memory";

void TAgent_Client_DownloadUploadedFiles::SetThreadStarterForTests(TThreadStarter starter)
{
    std::lock_guard lock(SeamMutex());
    ThreadStarter() = std::move(starter);
}

void TAgent_Client_DownloadUploadedFiles::SetSyncForTests(TSyncCall sync)
{
    std::lock_guard lock(SeamMutex());
    SyncCall() = std::move(sync);
}

// ---- the run

void TAgent_Client_DownloadUploadedFiles::Fail(const QString& reason)
{
    FFailedCount.fetch_add(1);
    QMutexLocker lock(&FMutex);
    FLastFailure = reason;
}

void TAgent_Client_DownloadUploadedFiles::FailUnsaved(const QString& reason)
{
    QMutexLocker lock(&FMutex);
    FFailedCount.store(FTotal.load() - int(FWritten.size()));
    FLastFailure = reason;
}

void TAgent_Client_DownloadUploadedFiles::SweepDeadRuns(const QString& parent)
{
    // A run that died (the program killed or cut off at exit) leaves the temporaries of
    // its files in its dated folder. A live run holds a lock on its folder, so only the
    // folders no run holds are looked into, and in them only our own temporaries go; a
    // folder left empty by that is removed too.
    const QDir dir(parent);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!IsDatedFolderName(name))
            continue;
        const QByteArray native = QFile::encodeName(dir.absoluteFilePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (TSaveFileStream::RemoveTemporariesIn(dir.absoluteFilePath(name)) > 0)
                ::rmdir(native.constData());
        }
        ::close(fd);
    }
}

bool TAgent_Client_DownloadUploadedFiles::MakeFolder()
{
    const QString parent = WithSlash(Folder());
    const QString eventCode = FEntries.empty() ? QString() : FEntries.front()->EventID();
    const QString base = DatedFolderName(eventCode, ZoltTime::NowLocal());
    // The folder is new: a second download within the same second gets a folder of its
    // own. Made, not looked for first, so that downloads started together never take
    // the same one.
    QString path;
    int error = 0;
    for (int n = 1; n < 10000; ++n) {
        path = parent + (n == 1 ? base : base + QStringLiteral(" (%1)").arg(n));
        if (!Zolt::PathIsInside(parent, path)) {
            error = EINVAL;
            break;
        }
        // Owner-only: answer files are the examinees' work.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    if (error != 0) {
        FailUnsaved(QStringLiteral("Unable to create folder \"") + path + QStringLiteral("\" (") +
                    ErrnoText(error) + QChar(u')'));
        return false;
    }
    // Held until the run ends: a download started meanwhile into the same folder leaves
    // this run's temporaries alone (SweepDeadRuns).
    FFolderLock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (FFolderLock >= 0)
        ::flock(FFolderLock, LOCK_EX);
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

bool TAgent_Client_DownloadUploadedFiles::WriteEntry(const TDO_UploadedFile& entry, const QString& who,
                                                     QString& reason)
{
    const QString path = UniquePath(FileNameFor(entry));
    const QString temp = Folder() + TSaveFileStream::TemporaryNameFor(QFileInfo(path).fileName());
    if (!Zolt::PathIsInside(Folder(), path) || !Zolt::PathIsInside(Folder(), temp)) {
        reason = QStringLiteral("Unsafe file name");
        return false;
    }
    // Written under a temporary name, owner-only, never through a link or onto an existing
    // file; it takes its own name only once on disk (SaveWritten), so that nothing half
    // written ever carries an answer's name. The sync is made once for all files at the end
    // of the run, not here, so that the next file is fetched meanwhile.
    const QByteArray native = QFile::encodeName(temp);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason = ErrnoText(errno);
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
            reason = n < 0 ? ErrnoText(errno) : QStringLiteral("Nothing could be written");
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += n;
    }
#ifdef __linux__
    // Starts the write-back now, without waiting for it.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd) != 0 && errno != EINTR) {
        reason = ErrnoText(errno);
        ::unlink(native.constData());
        return false;
    }
    FPending.push_back({temp, path, who});
    return true;
}

void TAgent_Client_DownloadUploadedFiles::SaveWritten()
{
    // Every file written reaches the disk, then takes its name, then the folder that names
    // them reaches the disk, before the owner hears that the work has ended. A file whose
    // sync fails is not saved: its temporary goes, and it counts as failed.
    for (const TPending& p : FPending) {
        const QByteArray temp = QFile::encodeName(p.Temp);
        const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const int error = fd < 0 ? errno : (Sync(fd, p.Temp, false) != 0 ? errno : 0);
        if (fd >= 0)
            ::close(fd);
        if (error != 0) {
            ::unlink(temp.constData());
            Fail(p.Who + QStringLiteral(": The file could not be saved to disk (") + ErrnoText(error) + QChar(u')'));
            continue;
        }
        // Its name was free when it was chosen; should something have taken it since, the
        // file gets the next free one.
        QString path = p.Final;
        int rc = RenameNoReplace(temp, QFile::encodeName(path));
        for (int tries = 0; rc != 0 && errno == EEXIST && tries < 100; ++tries) {
            path = UniquePath(QFileInfo(p.Final).fileName());
            FUsedNames.insert(QFileInfo(path).fileName().toLower());
            rc = RenameNoReplace(temp, QFile::encodeName(path));
        }
        if (rc != 0) {
            const int renameError = errno;
            ::unlink(temp.constData());
            Fail(p.Who + QStringLiteral(": ") + ErrnoText(renameError));
            continue;
        }
        QMutexLocker lock(&FMutex);
        FWritten.append(path);
    }
    FPending.clear();
    const QString folder = Folder();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = dir < 0 ? errno : (Sync(dir, folder, true) != 0 ? errno : 0);
    if (dir >= 0)
        ::close(dir);
    if (error != 0 && !WrittenFiles().isEmpty()) {
        // The names may not be on disk: no file of this folder counts as saved.
        QMutexLocker lock(&FMutex);
        FFailedCount.fetch_add(int(FWritten.size()));
        FWritten.clear();
        FLastFailure = QStringLiteral("The folder \"") + folder + QStringLiteral("\" could not be saved to disk (") +
                       ErrnoText(error) + QChar(u')');
    }
}

void TAgent_Client_DownloadUploadedFiles::DiscardPending()
{
    for (const TPending& p : std::exchange(FPending, {}))
        ::unlink(QFile::encodeName(p.Temp).constData());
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

namespace {

QString ReasonOf(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QString::fromLatin1(TAgent_Client_DownloadUploadedFiles::kTextOutOfMemory);
    if (const auto* z = dynamic_cast<const EZoltError*>(&e))
        return z->Message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// The writer thread and the one reply that waits for it. Two threads, one reply apart: the
// agent's thread fetches, one request at a time; the writer reads each reply, writes its
// file and tells the progress as soon as that reply is complete, in list order. A fetch
// waits until the writer has taken the reply before, so at most two replies are held;
// while a large reply is being read, the next fetch waits too, which keeps the memory to
// about twice the largest file. Destroyed, it lets the writer finish the reply in hand and
// waits for it.
struct TAgent_Client_DownloadUploadedFiles::TWriter {
    explicit TWriter(TAgent_Client_DownloadUploadedFiles& agent) : Agent(agent)
    {
        // Throws (std::system_error) when the system cannot make a thread.
        Thread = StartThread([this] { Run(); });
    }
    ~TWriter() { Finish(); }

    void Finish()
    {
        {
            std::lock_guard lock(Mutex);
            Closed = true;
        }
        Changed.notify_all();
        if (Thread.joinable())
            Thread.join();
    }

    // Waits until the writer can take the next reply; false when it is gone.
    bool WaitForRoom()
    {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [&] { return (!Slot && !ReadingLarge) || Closed; });
        return !Closed;
    }
    void Hand(int index, TFetched fetched)
    {
        {
            std::lock_guard lock(Mutex);
            Slot.emplace(index, std::move(fetched));
        }
        Changed.notify_all();
    }
    QByteArray TakeSpare()
    {
        std::lock_guard lock(Mutex);
        return std::exchange(Spare, QByteArray());
    }

    void Run()
    {
        for (;;) {
            std::unique_lock lock(Mutex);
            Changed.wait(lock, [&] { return Slot.has_value() || Closed; });
            if (!Slot)
                return;
            const int i = Slot->first;
            TFetched fetched = std::move(Slot->second);
            Slot.reset();
            ReadingLarge = fetched.Body.size() > kOverlapBytes;
            lock.unlock();
            Changed.notify_all();
            WriteOne(i, fetched);
            {
                std::lock_guard done(Mutex);
                ReadingLarge = false;
            }
            Changed.notify_all();
        }
    }

    void WriteOne(int i, TFetched& fetched)
    {
        TDO_UploadedFile& entry = *Agent.FEntries[size_t(i)];
        QString who;
        try {
            who = entry.FormattedUniqueIdentifier();
            const bool read = Take(fetched, entry);
            fetched.Body = QByteArray();
            {
                std::lock_guard done(Mutex);
                ReadingLarge = false;
            }
            Changed.notify_all();
            QString reason;
            if (!read)
                Agent.Fail(who + QStringLiteral(": ") + Describe(fetched.StatusCode, fetched.StatusText));
            else if (!Agent.WriteEntry(entry, who, reason))
                Agent.Fail(who + QStringLiteral(": ") + reason);
        } catch (const std::exception& e) {
            Agent.Fail(who + QStringLiteral(": ") + ReasonOf(e));
        } catch (...) {
            Agent.Fail(who + QStringLiteral(": Unable to write the file"));
        }
        try {
            // The data is held only from its download until it is written; its memory then
            // serves the next file.
            QByteArray used = entry.FileData()->Data();
            entry.FileData()->SetData(QByteArray());
            {
                std::lock_guard keep(Mutex);
                if (used.isDetached() && used.capacity() > Spare.capacity())
                    Spare = std::move(used);
            }
            used = QByteArray();
            Agent.FPosition.store(i + 1);
            const int total = Agent.FTotal.load();
            if (total < 10 || (i + 1) % 5 == 0)
                Agent.DoProgress();
        } catch (...) {
            // Progress not told: the file is in hand all the same.
        }
    }

    TAgent_Client_DownloadUploadedFiles& Agent;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::optional<std::pair<int, TFetched>> Slot;
    bool Closed = false;
    bool ReadingLarge = false;
    QByteArray Spare;
    std::thread Thread;
};

bool TAgent_Client_DownloadUploadedFiles::Run()
{
    const int total = FTotal.load();
    // A stop lets the file in hand finish; only the exit path cuts it off.
    const THttpRequest client = NewClient(kLimitsDownload);
    try {
        SweepDeadRuns(Folder());
    } catch (...) {
        // Leftovers of a dead run stay for the next time; this run goes on.
    }
    std::optional<TWriter> writer;
    try {
        writer.emplace(*this);
    } catch (const std::system_error& e) {
        FailUnsaved(QStringLiteral("The download could not be started (") +
                    QString::fromLocal8Bit(e.code().message().c_str()) + QChar(u')'));
        return false;
    }
    if (!MakeFolder())
        return false;

    // A stop sends no further request; what was fetched is still written.
    QString aborted;
    try {
        for (int i = 0; i < total && !IsStopped(); ++i) {
            if (!writer->WaitForRoom() || IsStopped())
                break;
            writer->Hand(i, Fetch(client, BaseURL(), FPassword, *FEntries[size_t(i)],
                                  [&writer] { return writer->TakeSpare(); }));
        }
    } catch (const std::exception& e) {
        aborted = ReasonOf(e);
    } catch (...) {
        aborted = QStringLiteral("Unknown error");
    }
    writer->Finish();
    // What was written is saved whatever stopped the loop.
    SaveWritten();
    if (!aborted.isEmpty()) {
        FailUnsaved(aborted);
        return false;
    }
    return true;
}

void TAgent_Client_DownloadUploadedFiles::Execute()
{
    // Success is told only for work done: every file saved, and its folder on disk.
    SetSuccess(false);
    FPosition.store(0);
    FTotal.store(int(FEntries.size()));
    bool completed = false;
    try {
        completed = Run();
    } catch (const std::exception& e) {
        FailUnsaved(ReasonOf(e));
    } catch (...) {
        FailUnsaved(QStringLiteral("Unknown error"));
    }
    DiscardPending();
    if (FFolderLock >= 0) {
        ::close(FFolderLock);
        FFolderLock = -1;
    }
    SetSuccess(completed && FFailedCount.load() == 0);
}
