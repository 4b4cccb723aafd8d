// TSaveFileStream: a write-only stream into a file that replaces the named file only on
// Commit (written to a temporary file beside it, synced, then renamed over it). Destroyed
// without Commit, it leaves the named file as it was. A process killed in the middle of a
// save can leave its temporary behind; the temporaries have a name of their own
// (TemporaryNameFor), which no file of a user's carries, and RemoveStaleTemporaries
// clears them.
#pragma once

#include "foundation/Zolt_Stream.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

class TSaveFileStream : public TStream {
public:
    // Files that hold personal data: readable and writable by their owner only (0600).
    static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Throws EZoltError when the file cannot be created, and when an existing file of that
    // name is not writable or has no write permission at all (a file made read-only is
    // never replaced). A path that is a
    // symbolic link saves into the file it leads to. With permissions, the new file gets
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
    // The temporary's descriptor: a long write can be started out to the disk early.
    int FileHandle() const override { return FFd; }

    // Puts the written bytes, on disk, in place of the named file; throws EZoltError on
    // failure (the named file is then as it was).
    void Commit();

    // Writes bytes as the whole new content of the file at path in one save: false when any
    // step fails, the file then left as it was.
    static bool WriteWholeFile(const QString& path, const QByteArray& bytes,
                               std::optional<QFileDevice::Permissions> permissions = {});

    // The name of a temporary for the file named fileName, in the same folder:
    // "." + fileName (cut to fit a name's length) + ".tovra-partial-" + 8 random letters
    // and digits. Names built from outside input never begin with a dot, so no finished
    // file can look like one.
    static QString TemporaryNameFor(const QString& fileName);
    // Whether name has the form TemporaryNameFor gives: for fileName, or, when fileName is
    // empty, for any file.
    static bool IsTemporaryName(const QString& name, const QString& fileName = QString());

    // Removes what interrupted saves of the file at path left beside it, and nothing else;
    // returns how many. Ours are: regular files of this user named by TemporaryNameFor for
    // it; and, from earlier versions, its name + "." + six random ASCII letters of both
    // cases that is a regular owner-only (0600) file of this user beginning with the
    // cipher's tag or an XML declaration. Lookalikes (".backup", ".orig12", ".Backup", a
    // link, a folder, another mode or content) stay.
    static int RemoveStaleTemporaries(const QString& path);
    // Removes, in folder, every temporary of ours for any file (TemporaryNameFor's form,
    // a regular owner-only file of this user); returns how many. For folders only the
    // program writes into, once no save in them can still be running.
    static int RemoveTemporariesIn(const QString& folder);

    // Creates folder and every missing parent; the folders it makes are owner-only
    // (0700), those that exist are left as they are. False when it cannot.
    static bool MakeFolders(const QString& folder);

    // Whether both paths name one existing file (also through links or other spellings):
    // saving onto the file being read would destroy it before it was read.
    static bool IsSameFile(const QString& a, const QString& b);

private:
    [[noreturn]] void Throw(const char* what, int error) const;

    QString FPath;        // as given, for messages
    QByteArray FTarget;   // the file replaced (links followed), native
    QByteArray FTemp;     // the temporary, native
    int FFd = -1;
    bool FCommitted = false;
};
