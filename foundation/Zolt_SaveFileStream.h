// TSaveFileStream: a write-only stream into a file that replaces the named file only on
// Commit (written to a temporary file beside it, then renamed). Destroyed without Commit,
// it leaves the named file as it was. A process killed in the middle of a commit can leave
// the temporary behind, named like the file plus "." and six letters or digits;
// RemoveStaleTemporaries clears them.
#pragma once

#include "foundation/Zolt_Stream.h"

#include <QSaveFile>
#include <QString>
#include <optional>

class TSaveFileStream : public TStream {
public:
    // Files that hold personal data: readable and writable by their owner only (0600).
    static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Throws EZoltError when the file cannot be created. With permissions, the new file gets
    // them before anything is written into it; without, those of the file it replaces (or
    // the default ones for a new file).
    explicit TSaveFileStream(const QString& path, std::optional<QFileDevice::Permissions> permissions = {});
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
    static bool WriteWholeFile(const QString& path, const QByteArray& bytes,
                               std::optional<QFileDevice::Permissions> permissions = {});
    // Removes the temporaries that interrupted saves of the file at path left beside it
    // (regular files named like it plus "." and six letters or digits); returns how many.
    // Nothing else in the folder is touched.
    static int RemoveStaleTemporaries(const QString& path);
    // Whether both paths name one existing file (also through links or other spellings):
    // saving onto the file being read would destroy it before it was read.
    static bool IsSameFile(const QString& a, const QString& b);

private:
    QString FPath;
    QSaveFile FFile;
    bool FCommitted = false;
};
