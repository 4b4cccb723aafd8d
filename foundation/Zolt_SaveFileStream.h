// TSaveFileStream: a write-only stream into a file that replaces the named file only on
// Commit (written to a temporary file beside it, then renamed). Destroyed without Commit,
// it leaves the named file as it was.
#pragma once

#include "foundation/Zolt_Stream.h"

#include <QSaveFile>
#include <QString>

class TSaveFileStream : public TStream {
public:
    // Throws EZoltError when the file cannot be created.
    explicit TSaveFileStream(const QString& path);
    ~TSaveFileStream() override;
    TSaveFileStream(const TSaveFileStream&) = delete;
    TSaveFileStream& operator=(const TSaveFileStream&) = delete;

    qint64 Position() const override;
    void SetPosition(qint64 pos) override;
    qint64 Size() const override;
    void SetSize(qint64 size) override;
    qint64 Read(char* buffer, qint64 count) override;   // write-only: reads nothing
    void Write(const char* buffer, qint64 count) override;
    using TStream::Write;

    // Puts the written bytes in place of the named file; throws EZoltError on failure.
    void Commit();

    // Writes bytes as the whole new content of the file at path in one save: false when any
    // step fails, the file then left as it was.
    static bool WriteWholeFile(const QString& path, const QByteArray& bytes);
    // Whether both paths name one existing file (also through links or other spellings):
    // saving onto the file being read would destroy it before it was read.
    static bool IsSameFile(const QString& a, const QString& b);

private:
    QString FPath;
    QSaveFile FFile;
    bool FCommitted = false;
};
