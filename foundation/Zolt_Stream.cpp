/*
 * Moves bytes through streams over memory and over files behind one interface. The shared helpers
 * are built on the virtual Read, Write, Size and SetPosition, so they work alike on both kinds.
 * The memory stream keeps its own index into a byte array, and the file stream leaves the position
 * to its QFile. File reads, writes and resizes that fail throw EZoltError, whereas loading a file
 * into memory reports failure by returning false.
 */
#include "foundation/Zolt_Stream.h"

#include "foundation/Zolt_Common.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <new>

void TStream::ReadBuffer(char* buffer, qint64 count)
{
    if (count <= 0)
        return;
    // Read may stop short at the end of the stream; here that is an error, though the position has
    // already moved past the bytes that were read.
    if (Read(buffer, count) != count)
        throw EZoltError(QStringLiteral("Stream read error"));
}

QByteArray TStream::ReadAll()
{
    const qint64 n = std::max<qint64>(0, Size() - Position());
    QByteArray r;
    if (n == 0)
        return r;
    r.resize(n);
    ReadBuffer(r.data(), n);
    return r;
}

qint64 TStream::CopyFrom(TStream& source, qint64 count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const qint64 total = count;
    constexpr qint64 chunk = 64 * 1024;
    QByteArray buf;
    // At least one byte, so that the buffer is valid for an empty source too. 150000 bytes go as
    // 65536, 65536 and 18928.
    buf.resize(std::min(chunk, std::max<qint64>(count, 1)));
    while (count > 0) {
        const qint64 n = std::min<qint64>(count, buf.size());
        // Throws when source ends before count bytes; the chunks written so far stay in this
        // stream.
        source.ReadBuffer(buf.data(), n);
        Write(buf.constData(), n);
        count -= n;
    }
    return total;
}

// ---- TMemoryStream

void TMemoryStream::SetPosition(qint64 pos)
{
    FPos = std::clamp<qint64>(pos, 0, FData.size());
}

void TMemoryStream::SetSize(qint64 size)
{
    if (size < 0)
        size = 0;
    const qint64 old = FData.size();
    if (size == old) {
        // Nothing to change (resizing an empty array would allocate one).
        if (FPos > size)
            FPos = size;
        return;
    }
    FData.resize(size);
    // QByteArray::resize leaves added bytes uninitialised, so they are zeroed here.
    if (size > old)
        std::memset(FData.data() + old, 0, size_t(size - old));
    if (FPos > size)
        FPos = size;
}

qint64 TMemoryStream::Read(char* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 n = std::min<qint64>(count, FData.size() - FPos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, FData.constData() + FPos, size_t(n));
    FPos += n;
    return n;
}

void TMemoryStream::Write(const char* buffer, qint64 count)
{
    if (count <= 0)
        return;
    // Overwrites first and grows only for the rest: with size 10, position 8 and count 5 the size
    // becomes 13. FPos never exceeds the size, so no gap can arise.
    const qint64 end = FPos + count;
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPos, buffer, size_t(count));
    FPos = end;
}

const char* TMemoryStream::RemainingBytes(qint64& count) const
{
    count = FData.size() - FPos;
    return FData.constData() + FPos;
}

char* TMemoryStream::WriteSpan(qint64 count)
{
    if (count <= 0)
        return nullptr;
    const qint64 end = FPos + count;
    if (end > FData.size())
        FData.resize(end);   // the new bytes are left for the caller to fill
    // Taken after the resize, which may move the bytes.
    char* span = FData.data() + FPos;
    FPos = end;
    return span;
}

bool TMemoryStream::LoadFromFile(const QString& path)
{
    FData.clear();
    FPos = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))   // a folder does not open
        return false;
    try {
        QByteArray all = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return false;
        // Assigned only after the error check, so a failed read leaves the stream empty instead of
        // half filled.
        FData = all;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TMemoryStream::LoadFromStream(TStream* source)
{
    Clear();
    if (!source)
        return;
    // CopyFrom with count 0 rewinds source and leaves it at its end, so its position is kept here
    // and put back afterwards.
    const qint64 oldPos = source->Position();
    CopyFrom(*source, 0);
    SetPosition(0);
    source->SetPosition(oldPos);
}

// ---- TFileStream

TFileStream::TFileStream(const QString& path, Mode mode)
    : FFile(path)
{
    bool ok = false;
    switch (mode) {
    case fmOpenRead:
        ok = FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        break;
    case fmCreate:
        ok = FFile.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered);
        break;
    case fmOpenReadWrite:
        // Opening for read and write never creates a file.
        ok = QFileInfo(path).isFile() && FFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        break;
    }
    if (!ok) {
        const QString verb = mode == fmCreate ? QStringLiteral("create") : QStringLiteral("open");
        // One arg call with all three texts replaces the markers in a single pass, so a "%1"
        // within the path stays as it is.
        throw EZoltError(QStringLiteral("Cannot %1 file \"%2\". %3").arg(verb, path, FFile.errorString()));
    }
}

qint64 TFileStream::Position() const
{
    return FFile.pos();
}

void TFileStream::SetPosition(qint64 pos)
{
    FFile.seek(std::clamp<qint64>(pos, 0, FFile.size()));
}

qint64 TFileStream::Size() const
{
    return FFile.size();
}

void TFileStream::SetSize(qint64 size)
{
    if (size < 0)
        size = 0;
    // Kept across the resize: position 100 becomes 40 when the file is cut to 40 bytes, and stays
    // 100 when it grows.
    const qint64 pos = FFile.pos();
    if (!FFile.resize(size))
        throw EZoltError(QStringLiteral("Stream write error"));
    FFile.seek(std::min(pos, size));
}

qint64 TFileStream::Read(char* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    // Fewer bytes than asked for is normal near the end of the file; only a negative result is an
    // error.
    const qint64 n = FFile.read(buffer, count);
    if (n < 0)
        throw EZoltError(QStringLiteral("Stream read error"));
    return n;
}

void TFileStream::Write(const char* buffer, qint64 count)
{
    if (count <= 0)
        return;
    if (FFile.write(buffer, count) != count)
        throw EZoltError(QStringLiteral("Stream write error"));
}
