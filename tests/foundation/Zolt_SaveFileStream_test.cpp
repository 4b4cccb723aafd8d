// Saves that replace a file whole: the permissions a save gives, a link kept, a read-only
// file refused, a failed, abandoned or killed save leaving the old file, and which
// temporaries the sweeps take (ours only).
#include "foundation/Zolt_SaveFileStream.h"

#include "foundation/Zolt_Common.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Environment variable that hands the child process the file to save.
const char* const kChildPath = "TOVRA_SAVE_CHILD_PATH";

// Uses lstat, so a link reports its own mode and not its target's. A missing file gives 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file that cannot be opened reads as empty, so a check for expected bytes also proves that the
// file exists.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set last: chmod ignores the umask, and a 0444 file could not be opened for writing
// afterwards. A failed ASSERT here leaves only this helper, not the calling test.
void Put(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Hidden entries are included because the temporaries start with a dot. Without them the checks
// for leftovers would prove nothing.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Each test gets a fresh folder that is removed with the fixture, so exact listings of its
// contents can be compared.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString Path(const QString& name = QStringLiteral("records.xml")) const { return Dir.path() + "/" + name; }
    QTemporaryDir Dir;
};

TEST_F(SaveFileTest, PermissionsOfASave)
{
    // The umask is process-wide and decides the mode of a new file: 0666 without 022 is 0644.
    // Fixing it makes the first row independent of the user's setting.
    const mode_t oldMask = ::umask(022);
    const struct {
        const char* Name;
        mode_t Existing;   // 0: no file yet
        bool OwnerOnly;
        mode_t After;
    } cases[] = {
        {"new, defaults", 0, false, 0644},
        {"new, owner-only", 0, true, 0600},
        {"existing, its own kept", 0640, false, 0640},
        {"existing, owner-only given", 0644, true, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path(QString::fromLatin1(c.Name));
        if (c.Existing)
            Put(path, "old", c.Existing);
        // No permissions means keep those of the existing file, or the defaults for a new one.
        // Given permissions win over the old mode, so 0644 becomes 0600.
        const auto perms = c.OwnerOnly ? std::optional<QFileDevice::Permissions>(kOwner) : std::nullopt;
        ASSERT_TRUE(TSaveFileStream::WriteWholeFile(path, "new content", perms));
        EXPECT_EQ(ReadBytes(path), QByteArray("new content"));
        EXPECT_EQ(ModeOf(path), c.After);
    }
    ::umask(oldMask);
    EXPECT_EQ(Entries(Dir.path()).size(), 4);   // no temporary left beside them
}

// Renaming a temporary over the link itself would turn it into a plain file and leave the target
// old. The save must therefore replace the file the link leads to.
TEST_F(SaveFileTest, ALinkKeepsLeadingToTheSavedFile)
{
    ASSERT_TRUE(QDir().mkpath(Path("real")));
    Put(Path("real/records.xml"), "old", 0600);
    ASSERT_TRUE(QFile::link(Path("real/records.xml"), Path()));
    ASSERT_TRUE(TSaveFileStream::WriteWholeFile(Path(), "new", kOwner));
    EXPECT_TRUE(QFileInfo(Path()).isSymLink());
    EXPECT_EQ(ReadBytes(Path("real/records.xml")), QByteArray("new"));
    EXPECT_EQ(Entries(Path("real")), QStringList{"records.xml"});
}

// Renaming over a file needs write permission on the folder, not on the file, so the 0444 mode
// alone would not stop a save. The stream has to refuse by itself.
TEST_F(SaveFileTest, AReadOnlyFileIsNotReplaced)
{
    Put(Path(), "the user's", 0444);
    EXPECT_FALSE(TSaveFileStream::WriteWholeFile(Path(), "new", kOwner));
    EXPECT_EQ(ReadBytes(Path()), QByteArray("the user's"));
    EXPECT_EQ(Entries(Dir.path()), QStringList{"records.xml"});
}

TEST_F(SaveFileTest, AFailedOrAbandonedSaveLeavesTheFileAsItWas)
{
    Put(Path(), "old", 0600);
    // The system refuses files beyond 64 bytes.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    // Only the soft limit is lowered, so the process may raise it again. With SIGXFSZ ignored, the
    // oversized write fails with an error instead of killing the test program.
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool ok = TSaveFileStream::WriteWholeFile(Path(), QByteArray(200, 'x'), kOwner);
    // The limit is lifted before the result is checked, since it would also apply to files the
    // test program itself writes.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadBytes(Path()), QByteArray("old"));

    {
        // Going out of scope without a commit must discard the temporary and leave the target
        // untouched.
        TSaveFileStream abandoned(Path(), kOwner);
        abandoned.Write(QByteArray("half"));
    }
    EXPECT_EQ(ReadBytes(Path()), QByteArray("old"));
    EXPECT_EQ(Entries(Dir.path()), QStringList{"records.xml"});
}

// Runs only inside the child process of the next test: a save that dies before its commit.
TEST(SaveFileChild, DiesInTheMiddleOfASave)
{
    if (qEnvironmentVariableIsEmpty(kChildPath))
        GTEST_SKIP() << "runs in the child process of AKilledSaveLeavesOnlyATemporaryOfOurs";
    // The _exit below runs no destructors, so the stream cannot remove its temporary. That leaves
    // the folder as a killed process would.
    TSaveFileStream save(qEnvironmentVariable(kChildPath), kOwner);
    save.Write(QByteArray("TVC1 the first half of a new"));
    ::_exit(0);
}

TEST_F(SaveFileTest, AKilledSaveLeavesOnlyATemporaryOfOurs)
{
    Put(Path(), "old", 0600);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildPath), Path());
    child.setProcessEnvironment(env);
    // Starts this same test program again, filtered to the child test. The path in its environment
    // keeps that test from skipping.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SaveFileChild.*")});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    EXPECT_EQ(ReadBytes(Path()), QByteArray("old"));
    const QStringList left = Entries(Dir.path());
    // A skipped child would also exit with 0. The second entry proves that it really began a save.
    ASSERT_EQ(left.size(), 2);
    // Entries are sorted by name and "." comes before "r", so the temporary is first.
    ASSERT_TRUE(TSaveFileStream::IsTemporaryName(left[0], QStringLiteral("records.xml"))) << left[0].toStdString();
    EXPECT_EQ(ModeOf(Path(left[0])), 0600);
    EXPECT_EQ(TSaveFileStream::RemoveStaleTemporaries(Path()), 1);
    EXPECT_EQ(Entries(Dir.path()), QStringList{"records.xml"});
}

// A temporary's name is a dot, the file's name, the marker and eight varying characters. The
// leading dot and the marker let a sweep recognise it without knowing the file.
TEST(SaveFileNames, TemporaryNames)
{
    const QString name = TSaveFileStream::TemporaryNameFor(QStringLiteral("TovraPraxen.xml"));
    EXPECT_TRUE(name.startsWith(QStringLiteral(".TovraPraxen.xml.tovra-partial-"))) << name.toStdString();
    EXPECT_EQ(name.size(), QStringLiteral(".TovraPraxen.xml.tovra-partial-").size() + 8);
    EXPECT_TRUE(TSaveFileStream::IsTemporaryName(name, QStringLiteral("TovraPraxen.xml")));
    EXPECT_TRUE(TSaveFileStream::IsTemporaryName(name));
    EXPECT_FALSE(TSaveFileStream::IsTemporaryName(name, QStringLiteral("Other.xml")));
    EXPECT_NE(name, TSaveFileStream::TemporaryNameFor(QStringLiteral("TovraPraxen.xml")));

    // A long name is cut, at a character's edge, so that its temporary's fits.
    const QString longName = QString(120, QChar(0x00E9)) + QStringLiteral(".pdf");
    // The name alone is 120 * 2 + 4 = 244 bytes. The dot, the 15-byte marker and 8 characters
    // would make 268, above the usual limit of 255. IsTemporaryName must allow for the same cut
    // when given the long name.
    const QString cut = TSaveFileStream::TemporaryNameFor(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(TSaveFileStream::IsTemporaryName(cut, longName));
    EXPECT_TRUE(QString::fromUtf8(cut.toUtf8()) == cut);

    // Near misses: no leading dot, seven or nine characters at the end, a character that is not
    // allowed, or no file name before the marker.
    for (const char* n : {"TovraPraxen.xml.tovra-partial-AbCdEfGh", ".x.tovra-partial-AbCdEfG", ".x.tovra-partial-AbCdEfG!",
                          ".tovra-partial-AbCdEfGh", "S1_D1_1_a.tovra-partial-AbCdEfGh", ".x.tovra-partial-AbCdEfGhI"})
        EXPECT_FALSE(TSaveFileStream::IsTemporaryName(QString::fromLatin1(n))) << n;
}

// A folder only the program writes into: its temporaries go, whoever's file they were;
// nothing else does.
TEST_F(SaveFileTest, RemoveTemporariesInTakesOnlyOwnerOnlyFilesOfOurs)
{
    const QStringList ours = {".a.pdf.tovra-partial-AbCdEfGh", ".S1_D1_1_b.docx.tovra-partial-01234567"};
    for (const QString& n : ours)
        Put(Path(n), "part", 0600);
    // Each entry misses one condition or more. The last three have a fitting name and fail only by
    // mode 0644, by being a link or by being a folder.
    const QStringList keep = {"S1_D1_1_a.pdf", ".hidden", ".c.tovra-partial-AbCdEfGh.keep",
                              "c.tovra-partial-AbCdEfGh", ".d.tovra-partial-AbCdEfGh", ".link.tovra-partial-AbCdEfGh",
                              ".dir.tovra-partial-AbCdEfGh"};
    Put(Path(keep[0]), "answer", 0600);
    Put(Path(keep[1]), "x", 0600);
    Put(Path(keep[2]), "x", 0600);
    Put(Path(keep[3]), "x", 0600);
    Put(Path(keep[4]), "x", 0644);
    // The target is a plain 0600 file, so a sweep that followed the link would wrongly accept it.
    ASSERT_TRUE(QFile::link(Path(keep[0]), Path(keep[5])));
    ASSERT_TRUE(QDir().mkpath(Path(keep[6])));
    EXPECT_EQ(TSaveFileStream::RemoveTemporariesIn(Dir.path()), 2);
    QStringList expected = keep;
    expected.sort();
    EXPECT_EQ(Entries(Dir.path()), expected);
    EXPECT_EQ(ReadBytes(Path(keep[0])), QByteArray("answer"));
}

TEST_F(SaveFileTest, MakeFoldersMakesOwnerOnlyFoldersAndLeavesTheOthers)
{
    const mode_t oldMask = ::umask(022);
    // QTemporaryDir makes its folder 0700. Widening it to 0755 shows whether MakeFolders alters a
    // folder that was already there.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    EXPECT_TRUE(TSaveFileStream::MakeFolders(Path("a/b/c")));
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(Dir.path()), 0755u);
    // With umask 022 a plain mkdir would give 0755, so 0700 shows that new levels, the
    // intermediate one included, get their mode explicitly.
    EXPECT_EQ(ModeOf(Path("a")), 0700u);
    EXPECT_EQ(ModeOf(Path("a/b/c")), 0700u);
    EXPECT_TRUE(TSaveFileStream::MakeFolders(Path("a/b")));   // there already
    // A plain file in the middle of the path must give false.
    Put(Path("file"), "x", 0600);
    EXPECT_FALSE(TSaveFileStream::MakeFolders(Path("file/sub")));
}

} // namespace
