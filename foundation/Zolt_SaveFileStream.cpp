#include "foundation/Zolt_SaveFileStream.h"

#include "foundation/Zolt_Common.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

TSaveFileStream::TSaveFileStream(const QString& path, std::optional<QFileDevice::Permissions> permissions)
    : FPath(path), FFile(path)
{
    // Unbuffered, so that a short write (a full disk) is seen at once, not lost in a flush.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EZoltError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, FFile.errorString()));
    // Set before the first byte, so that no content is ever readable by others.
    if (permissions && !FFile.setPermissions(*permissions))
        throw EZoltError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, FFile.errorString()));
}

TSaveFileStream::~TSaveFileStream()
{
    if (!FCommitted)
        FFile.cancelWriting();
}

qint64 TSaveFileStream::Position() const { return FFile.pos(); }

void TSaveFileStream::SetPosition(qint64 pos)
{
    FFile.seek(qBound<qint64>(0, pos, FFile.size()));
}

qint64 TSaveFileStream::Size() const { return FFile.size(); }

void TSaveFileStream::SetSize(qint64 size)
{
    const qint64 pos = FFile.pos();
    if (!FFile.resize(qMax<qint64>(0, size)))
        throw EZoltError(QStringLiteral("Cannot write file \"%1\". %2").arg(FPath, FFile.errorString()));
    FFile.seek(qMin(pos, FFile.size()));
}

qint64 TSaveFileStream::Read(char*, qint64) { return 0; }

void TSaveFileStream::Write(const char* buffer, qint64 count)
{
    if (count <= 0)
        return;
    if (FFile.write(buffer, count) != count)
        throw EZoltError(QStringLiteral("Cannot write file \"%1\". %2").arg(FPath, FFile.errorString()));
}

void TSaveFileStream::Commit()
{
    if (FCommitted)
        return;
    FCommitted = true;
    if (!FFile.commit())
        throw EZoltError(QStringLiteral("Cannot write file \"%1\". %2").arg(FPath, FFile.errorString()));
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
        return false;
    }
}

int TSaveFileStream::RemoveStaleTemporaries(const QString& path)
{
    // QSaveFile names its temporary after the file: the name, ".", six random letters.
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    int removed = 0;
    const QFileInfoList entries =
        target.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : entries) {
        const QString name = f.fileName();
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix) || f.isSymLink() || !f.isFile())
            continue;
        bool ours = true;
        for (QChar c : QStringView(name).mid(prefix.size())) {
            const char16_t u = c.unicode();
            ours = ours && ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'));
        }
        if (ours && QFile::remove(f.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

bool TSaveFileStream::IsSameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdString()),
                                                  std::filesystem::path(b.toStdString()), ec);
    return same && !ec;
}
