// A small stream layer with the positions and sizes that records rely on.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

// Abstract byte stream with a position. Reads and writes move the position.
class TStream {
public:
    virtual ~TStream() = default;
    virtual qint64 Position() const = 0;
    virtual void SetPosition(qint64 pos) = 0;      // clamped to 0 .. Size()
    virtual qint64 Size() const = 0;
    virtual void SetSize(qint64 size) = 0;         // truncates or zero-extends; position clamped
    // Reads up to count bytes at the position; returns how many were read.
    virtual qint64 Read(char* buffer, qint64 count) = 0;
    // Writes count bytes at the position, growing the stream; throws EZoltError on failure.
    virtual void Write(const char* buffer, qint64 count) = 0;

    // Bulk access where a stream holds its bytes in memory, so that bulk work (the cipher)
    // reads and writes them where they lie; a stream that cannot offers neither.
    // The bytes from the position to the end, count receiving their number; the position
    // stays. nullptr (count 0) when not offered. Valid until the stream is next changed.
    virtual const char* RemainingBytes(qint64& count) const
    {
        count = 0;
        return nullptr;
    }
    // Room for count bytes at the position: the stream grows as needed and the position
    // moves past them, and the caller fills them before the stream is used again. nullptr
    // (and nothing changed) when not offered.
    virtual char* WriteSpan(qint64 count)
    {
        (void)count;
        return nullptr;
    }
    // Whether WriteSpan gives room (a stream over memory), asked without changing anything.
    virtual bool OffersWriteSpan() const { return false; }
    // The system's descriptor of the file the stream writes, for hints to the system (such
    // as starting to write a long file out to the disk before its final sync); -1 for a
    // stream that writes no file of its own.
    virtual int FileHandle() const { return -1; }

    // Helpers built on the above.
    void Write(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }
    // Reads exactly count bytes or throws EZoltError("Stream read error").
    void ReadBuffer(char* buffer, qint64 count);
    // Reads from the position to the end.
    QByteArray ReadAll();
    // Copies count bytes from source's position (count 0: from source's start, all of it,
    // as the platform's CopyFrom does); returns the number copied.
    qint64 CopyFrom(TStream& source, qint64 count);
    void Clear() { SetSize(0); }
};

// A stream over memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(const QByteArray& data) : FData(data) {}
    qint64 Position() const override { return FPos; }
    void SetPosition(qint64 pos) override;
    qint64 Size() const override { return FData.size(); }
    void SetSize(qint64 size) override;
    qint64 Read(char* buffer, qint64 count) override;
    void Write(const char* buffer, qint64 count) override;
    using TStream::Write;
    const char* RemainingBytes(qint64& count) const override;
    char* WriteSpan(qint64 count) override;
    bool OffersWriteSpan() const override { return true; }

    const QByteArray& Data() const { return FData; }
    void SetData(const QByteArray& data) { FData = data; FPos = 0; }
    // Loads a whole file (a link is followed); false when it is missing, a folder,
    // unreadable or too large for memory (the stream is then empty).
    bool LoadFromFile(const QString& path);
    // Empties the stream, then copies the whole of source (from its first byte) into it; the
    // stream ends at position 0 and source at the position it had. source may be nullptr.
    void LoadFromStream(TStream* source);

private:
    QByteArray FData;
    qint64 FPos = 0;
};

// A stream over a file.
class TFileStream : public TStream {
public:
    enum Mode { fmOpenRead, fmCreate, fmOpenReadWrite };
    // Throws EZoltError when the file cannot be opened in that mode.
    TFileStream(const QString& path, Mode mode);
    qint64 Position() const override;
    void SetPosition(qint64 pos) override;
    qint64 Size() const override;
    void SetSize(qint64 size) override;
    qint64 Read(char* buffer, qint64 count) override;
    void Write(const char* buffer, qint64 count) override;
    using TStream::Write;
    int FileHandle() const override { return FFile.handle(); }

private:
    QFile FFile;
};
