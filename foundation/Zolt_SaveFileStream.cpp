/*
 * Writes a file's new content into a temporary in the same folder and renames it over the target
 * once it is on disk. The constructor resolves links, checks the target and opens the temporary;
 * the stream methods work on that descriptor; Commit syncs, closes and renames, in that order.
 * Until Commit succeeds, the destructor removes the temporary. Creation and the two clean-up
 * functions share one naming rule, and clean-up also checks a file's type and owner before
 * deleting it.
 */
#include "foundation/Zolt_SaveFileStream.h"

#include "foundation/Zolt_Common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kPartialMark = QStringLiteral(".tovra-partial-");
constexpr int kRandomChars = 8;
// A file name's longest form in bytes on the systems we run on.
constexpr qsizetype kNameMax = 255;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool IsAsciiAlnum(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// fileName cut, at a character's edge, so that its temporary's name fits.
QString CutToFit(const QString& fileName)
{
    // 255 - 1 - 15 - 8 leaves 231 bytes for the file name. The mark and the random part are ASCII,
    // so their character counts are also byte counts.
    const qsizetype room = kNameMax - 1 - kPartialMark.size() - kRandomChars;
    QString cut = fileName;
    while (cut.toUtf8().size() > room) {
        cut.chop(1);
        // chop removes one UTF-16 unit; when that was the low half of a pair, the high half left
        // behind must go too.
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    return cut;
}

bool EndsWithRandomPart(QStringView name)
{
    if (name.size() < kRandomChars)
        return false;
    for (QChar c : name.right(kRandomChars))
        if (!IsAsciiAlnum(c.unicode()))
            return false;
    return true;
}

// QTemporaryFile's six letters, as earlier versions named their temporaries: ASCII
// letters only, of both cases, and not a capitalised word (what a user's own suffix
// would be: "backup", "BACKUP", "Backup", "orig12").
bool IsOldRandomPart(QStringView part)
{
    if (part.size() != 6)
        return false;
    bool upper = false, lower = false, restLower = true;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = part[i].unicode();
        const bool up = u >= u'A' && u <= u'Z';
        const bool low = u >= u'a' && u <= u'z';
        if (!up && !low)
            return false;
        upper = upper || up;
        lower = lower || low;
        if (i > 0 && !low)
            restLower = false;
    }
    // "aBcDeF" passes; "Backup" has both cases but is a capital followed by small letters only, so
    // it is refused.
    const bool capitalised = part[0].unicode() >= u'A' && part[0].unicode() <= u'Z' && restLower;
    return upper && lower && !capitalised;
}

// A regular file (not a link) of this user; mode receives its permission bits.
bool IsOwnRegularFile(const QByteArray& native, mode_t* mode = nullptr)
{
    struct stat st {};
    // lstat looks at the name itself, so a link is seen as a link and not as the file it leads to.
    // mode is written only when the result is true.
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if (mode)
        *mode = st.st_mode & 07777;
    return true;
}

// What the program's saves write first: the cipher's tag, or an XML declaration (with or
// without a byte-order mark).
bool BeginsLikeOurDocument(const QByteArray& native)
{
    // O_NOFOLLOW refuses a link put there since the lstat check, and O_NONBLOCK keeps the open
    // from waiting on a pipe.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Eight bytes hold the longest beginning looked for: three of byte-order mark and five of
    // "<?xml".
    char head[8] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - size_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    const QByteArray bytes(head, qsizetype(got));
    return bytes.startsWith("TVC1") || bytes.startsWith("<?xml") || bytes.startsWith("\xEF\xBB\xBF<?xml");
}

// Qt has separate owner and user flags; either one sets the owner's bit, so ReadOwner with
// WriteOwner gives 0600.
mode_t ModeOf(QFileDevice::Permissions p)
{
    mode_t m = 0;
    if (p & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) m |= S_IRUSR;
    if (p & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) m |= S_IWUSR;
    if (p & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
    if (p & QFileDevice::ReadOther) m |= S_IROTH;
    if (p & QFileDevice::WriteOther) m |= S_IWOTH;
    if (p & QFileDevice::ExeOther) m |= S_IXOTH;
    return m;
}

// A rename changes the folder, not the file, so the folder needs its own sync. Failures are
// ignored.
void SyncFolderOf(const QByteArray& native)
{
    const QByteArray folder = Native(QFileInfo(QFile::decodeName(native)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

TSaveFileStream::TSaveFileStream(const QString& path, std::optional<QFileDevice::Permissions> permissions)
    : FPath(path)
{
    if (path.isEmpty())
        Throw("Cannot create file", ENOENT);
    // A link saves into the file it leads to, so that the link stays.
    QFileInfo target(path);
    // Followed one link at a time; the limit of 40 ends a circle of links.
    for (int depth = 0; target.isSymLink() && depth < 40; ++depth)
        target.setFile(target.symLinkTarget());
    FTarget = Native(target.absoluteFilePath());

    struct stat existing {};
    const bool exists = ::stat(FTarget.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        Throw("Cannot create file", EISDIR);
    // A file made read-only (no write permission for anybody, or not for this user) is the
    // user's to keep as it is.
    if (exists && (::access(FTarget.constData(), W_OK) != 0 || (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))
        throw EZoltError(QStringLiteral("Cannot create file \"%1\". The existing file is not writable").arg(path));

    // The temporary is created owner-only, or, for a new file without given permissions,
    // with the defaults (the umask applied by the system).
    std::optional<mode_t> mode;
    if (permissions)
        mode = ModeOf(*permissions);
    else if (exists)
        mode = existing.st_mode & 07777;
    // The temporary shares the target's folder, which keeps the later rename within one folder.
    const QString folder = target.absolutePath() + QLatin1Char('/');
    int error = 0;
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        FTemp = Native(folder + TemporaryNameFor(target.fileName()));
        // O_EXCL makes the open fail if the name is already taken, so no existing file is opened
        // or emptied; only that failure is retried with a new random name.
        FFd = ::open(FTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode ? 0600 : 0666);
        error = errno;
        if (FFd < 0 && error != EEXIST)
            break;
    }
    if (FFd < 0) {
        FTemp.clear();
        Throw("Cannot create file", error);
    }
    // Set before the first byte, so that no content is ever readable by others.
    if (mode && ::fchmod(FFd, *mode) != 0) {
        // A throwing constructor gets no destructor call, so the descriptor and the temporary are
        // cleaned up here. The error is saved first because close and unlink can change errno.
        error = errno;
        ::close(FFd);
        FFd = -1;
        ::unlink(FTemp.constData());
        FTemp.clear();
        Throw("Cannot create file", error);
    }
}

TSaveFileStream::~TSaveFileStream()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FCommitted && !FTemp.isEmpty())
        ::unlink(FTemp.constData());
}

void TSaveFileStream::Throw(const char* what, int error) const
{
    throw EZoltError(QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), FPath, ErrorText(error)));
}

qint64 TSaveFileStream::Position() const
{
    return FFd < 0 ? 0 : qint64(::lseek(FFd, 0, SEEK_CUR));
}

void TSaveFileStream::SetPosition(qint64 pos)
{
    if (FFd >= 0)
        ::lseek(FFd, off_t(qBound<qint64>(0, pos, Size())), SEEK_SET);
}

qint64 TSaveFileStream::Size() const
{
    struct stat st {};
    return FFd >= 0 && ::fstat(FFd, &st) == 0 ? qint64(st.st_size) : 0;
}

void TSaveFileStream::SetSize(qint64 size)
{
    if (FFd < 0)
        Throw("Cannot write file", EBADF);
    // ftruncate does not move the position. Cut to 40 bytes with the position at 100, the stream
    // goes on from 40, so the next write leaves no gap of zeros.
    const qint64 pos = Position();
    if (::ftruncate(FFd, off_t(qMax<qint64>(0, size))) != 0)
        Throw("Cannot write file", errno);
    SetPosition(qMin(pos, Size()));
}

qint64 TSaveFileStream::Read(char*, qint64) { return 0; }

void TSaveFileStream::Write(const char* buffer, qint64 count)
{
    if (count <= 0)
        return;
    if (FFd < 0 || FCommitted)
        Throw("Cannot write file", EBADF);
    // Straight to the system, so that a short write (a full disk) is seen at once.
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::write(FFd, buffer + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no error, so it is reported as a full disk instead of
        // looping forever.
        if (n <= 0)
            Throw("Cannot write file", n < 0 ? errno : ENOSPC);
        done += n;
    }
}

void TSaveFileStream::Commit()
{
    if (FCommitted)
        return;
    if (FFd < 0)
        Throw("Cannot write file", EBADF);
    // On disk before it takes the name; a system that cannot sync this file says so with
    // EINVAL, which is no failure of the data.
    if (::fsync(FFd) != 0 && errno != EINVAL && errno != ENOTSUP)
        Throw("Cannot write file", errno);
    // Given up before close is tried: even if close fails, the destructor must not close the same
    // number again.
    const int fd = std::exchange(FFd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        Throw("Cannot write file", errno);
    // The rename swaps the name in one step, so a reader opens either the old content or the new.
    // If it fails, FCommitted stays false and the destructor removes the temporary.
    if (::rename(FTemp.constData(), FTarget.constData()) != 0)
        Throw("Cannot write file", errno);
    FCommitted = true;
    // The new name on disk too: best effort, the content is in place already.
    SyncFolderOf(FTarget);
}

bool TSaveFileStream::WriteWholeFile(const QString& path, const QByteArray& bytes,
                                     std::optional<QFileDevice::Permissions> permissions)
{
    try {
        TSaveFileStream file(path, permissions);
        file.Write(bytes);
        file.Commit();
        return true;
    } catch (const EZoltError&) {
        // The stream is already destroyed here, and an uncommitted temporary with it.
        return false;
    }
}

QString TSaveFileStream::TemporaryNameFor(const QString& fileName)
{
    QString name = QLatin1Char('.') + CutToFit(fileName) + kPartialMark;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < kRandomChars; ++i)
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return name;
}

bool TSaveFileStream::IsTemporaryName(const QString& name, const QString& fileName)
{
    if (!EndsWithRandomPart(name))
        return false;
    const QStringView head = QStringView(name).chopped(kRandomChars);
    // The name is cut as it was at creation, so temporaries of very long names are recognised too.
    if (!fileName.isEmpty())
        return head == QString(QLatin1Char('.') + CutToFit(fileName) + kPartialMark);
    // The head must be longer than the mark, or the mark's own dot would count as the leading one:
    // ".tovra-partial-" plus eight letters is refused.
    return head.size() > kPartialMark.size() && head.startsWith(QLatin1Char('.')) && head.endsWith(kPartialMark);
}

int TSaveFileStream::RemoveStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QString fileName = target.fileName();
    if (fileName.isEmpty())
        return 0;
    const QString oldPrefix = fileName + QLatin1Char('.');
    int removed = 0;
    const QDir folder = target.absoluteDir();
    // Hidden is needed because the temporaries begin with a dot.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QByteArray native = Native(folder.absoluteFilePath(name));
        bool ours = false;
        if (IsTemporaryName(name, fileName)) {
            // The mode is not tested here: a temporary may already carry the permissions of the
            // file it was to replace.
            ours = IsOwnRegularFile(native);
        } else if (name.startsWith(oldPrefix) && IsOldRandomPart(QStringView(name).mid(oldPrefix.size()))) {
            mode_t mode = 0;
            ours = IsOwnRegularFile(native, &mode) && mode == 0600 && BeginsLikeOurDocument(native);
        }
        if (ours && ::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

int TSaveFileStream::RemoveTemporariesIn(const QString& folder)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!IsTemporaryName(name))
            continue;
        const QByteArray native = Native(dir.absoluteFilePath(name));
        mode_t mode = 0;
        if (IsOwnRegularFile(native, &mode) && mode == 0600 && ::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

bool TSaveFileStream::MakeFolders(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = Native(path);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // Another process may create the folder between stat and mkdir; that counts as success as
        // long as it is a folder.
        if (::mkdir(native.constData(), 0700) != 0 &&
            !(errno == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
            return false;
    }
    return true;
}

bool TSaveFileStream::IsSameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdString()),
                                                  std::filesystem::path(b.toStdString()), ec);
    // A missing file makes equivalent report an error or false, so a target not yet created is
    // never the same file.
    return same && !ec;
}
