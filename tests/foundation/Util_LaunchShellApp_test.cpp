/*
 * Checks how URLs, files, folders and mail links reach a replaceable launcher, and how programs
 * are started directly with their arguments and exit status. The Launch fixture swaps in a
 * launcher that only records, so these tests open no browser or mail program; a test sets Answer
 * or Throw to steer the reply and then reads Opened. Opened grows through a whole test, so later
 * counts include earlier calls unless the test clears it. LaunchProgram adds real shell scripts in
 * a temporary folder, and the text file one of them writes shows what the started process
 * received.
 */
#include "foundation/Util_LaunchShellApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Installs a launcher that records what it is given and answers as told.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The URL is recorded before the throw or the answer, so a failed launch still counts in
        // Opened.
        TLaunchShellApp::SetLauncher([this](const QUrl& url) {
            Opened.push_back(url);
            if (Throw)
                throw std::runtime_error("launcher failed");
            return Answer;
        });
    }
    // The installed lambda holds this fixture's address, and the fixture is destroyed after its
    // test, so the launcher must be replaced here or a later call would use a dangling pointer.
    void TearDown() override { TLaunchShellApp::SetLauncher({}); }

    std::vector<QUrl> Opened;
    bool Answer = true;
    bool Throw = false;
};

TEST_F(Launch, OpenBrowserPassesTheUrlWhole)
{
    const QString urls[] = {
        "https://example.com/receipt?id=1&key=a;b",
        "https://example.com/a b/\"quoted\"?x='1';y=2&z",
        U("https://example.com/caf\xC3\xA9?q=%C3%A9"),
    };
    for (const QString& url : urls) {
        Opened.clear();
        ASSERT_TRUE(TLaunchShellApp::OpenBrowser(url)) << url.toStdString();
        ASSERT_EQ(Opened.size(), 1u);
        EXPECT_EQ(Opened[0].scheme(), "https");
        // Both sides are percent-decoded because QUrl escapes some characters itself: "a b" is
        // sent as a%20b, yet must still mean the same text.
        EXPECT_EQ(QUrl::fromPercentEncoding(Opened[0].toEncoded()),
                  QUrl::fromPercentEncoding(url.toUtf8()))
            << url.toStdString();
    }
}

TEST_F(Launch, OpenBrowserOpensFilesByPathOrFileUrl)
{
    // The # in a plain path belongs to the file name and must not start a URL fragment, which
    // would cut the path after "receipt ". A bare relative name is resolved against the current
    // directory.
    ASSERT_TRUE(TLaunchShellApp::OpenBrowser("/tmp/Your Events/receipt #1.html"));
    ASSERT_TRUE(TLaunchShellApp::OpenBrowser("file:///tmp/r.html"));
    ASSERT_TRUE(TLaunchShellApp::OpenBrowser("receipt.html"));
    ASSERT_EQ(Opened.size(), 3u);
    EXPECT_EQ(Opened[0].toLocalFile(), "/tmp/Your Events/receipt #1.html");
    EXPECT_EQ(Opened[1].toLocalFile(), "/tmp/r.html");
    EXPECT_EQ(Opened[2].toLocalFile(), QDir::current().absoluteFilePath("receipt.html"));
}

TEST_F(Launch, OpenBrowserRefusals)
{
    // A leading dash is refused even before a proper URL, so the text can't be taken for a
    // command-line option. The refusal comes before the launcher is called, which is why Opened
    // stays empty.
    for (const char* text : {"", "-x", "--help", "-https://example.com"})
        EXPECT_FALSE(TLaunchShellApp::OpenBrowser(text)) << text;
    EXPECT_TRUE(Opened.empty());

    Answer = false;
    EXPECT_FALSE(TLaunchShellApp::OpenBrowser("https://example.com"));
    Throw = true;
    EXPECT_FALSE(TLaunchShellApp::OpenBrowser("https://example.com"));
    EXPECT_EQ(TLaunchShellApp::OpenFolder(QDir::tempPath()), "Failed to open directory:\r\n" + QDir::tempPath());
    // One call was answered with false and two threw; the refused texts above added nothing.
    EXPECT_EQ(Opened.size(), 3u);
}

TEST_F(Launch, EmailLink)
{
    // Without a subject the body is dropped too. Reserved characters are escaped in each part: +
    // becomes %2B, and an address holding ?cc= gets %3F and %26, so it can't add header fields of
    // its own. In the last row é and ? stay as they are, while the euro sign becomes its three
    // UTF-8 bytes, %E2%82%AC.
    const struct {
        QString Address, Subject, Body, Link;
    } cases[] = {
        {"ann@example.com", "", "ignored without a subject", "mailto:ann@example.com"},
        {"ann@example.com", "Hi there", "", "mailto:ann@example.com?SUBJECT=Hi%20there"},
        {"a b@c", "1+1", "x y\r\nz", "mailto:a%20b@c?SUBJECT=1%2B1&BODY=x%20y%0D%0Az"},
        {"a@b", "Q&A #2", "50% <off>", "mailto:a@b?SUBJECT=Q%26A%20%232&BODY=50%25%20%3Coff%3E"},
        {"a@b?cc=x@y&bcc=z@w", "", "", "mailto:a@b%3Fcc=x@y%26bcc=z@w"},
        {"a@b", U("caf\xC3\xA9 \xE2\x82\xAC?"), "", U("mailto:a@b?SUBJECT=caf\xC3\xA9%20%E2%82%AC?")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TLaunchShellApp::EmailLink(c.Address, c.Subject, c.Body), c.Link) << c.Link.toStdString();
}

TEST_F(Launch, OpenEmailHandsTheLinkToTheLauncher)
{
    ASSERT_TRUE(TLaunchShellApp::OpenEmail("ann@example.com", U("Caf\xC3\xA9 \xE2\x82\xAC & more"), "a+b"));
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].scheme(), "mailto");
    EXPECT_EQ(Opened[0].path(), "ann@example.com");
    // What the mail program reads back: every character as it was given.
    EXPECT_EQ(QUrl::fromPercentEncoding(Opened[0].query(QUrl::FullyEncoded).toUtf8()),
              U("SUBJECT=Caf\xC3\xA9 \xE2\x82\xAC & more&BODY=a+b"));
    // The decoded check can't tell an escaped & from a separator, so the raw query is compared as
    // well: the subject's & must be %26, leaving one bare & before BODY.
    EXPECT_EQ(Opened[0].query(QUrl::FullyEncoded), "SUBJECT=Caf%C3%A9%20%E2%82%AC%20%26%20more&BODY=a%2Bb");
}

TEST_F(Launch, OpenFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Tovra Event A1 20240101-120000");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(dir.filePath("file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_EQ(TLaunchShellApp::OpenFolder(folder), "");
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].toLocalFile(), folder);

    // A missing path, a regular file, an empty path and a leading dash all give the error text
    // with the path as passed, and none reaches the launcher.
    for (const QString& bad : {dir.filePath("missing"), dir.filePath("file.txt"), QString(), QString("-x")})
        EXPECT_EQ(TLaunchShellApp::OpenFolder(bad), "Failed to open directory:\r\n" + bad) << bad.toStdString();
    EXPECT_EQ(Opened.size(), 1u);
}

TEST(LaunchShellAppData, InitializeSetsEveryField)
{
    TLaunchShellAppData data;
    // Handle, directory and verb start with values that differ from the expected ones, so a field
    // the call left alone would show.
    data.Handle = 7;
    data.WorkingDirectory = "/tmp";
    data.Verb = "other";
    data.InitializeWithHandle("https://x", "a b", true);
    EXPECT_EQ(data.Handle, 0u);
    EXPECT_EQ(data.Command, "https://x");
    EXPECT_EQ(data.WorkingDirectory, "");
    EXPECT_EQ(data.Parameters, "a b");
    EXPECT_EQ(data.Verb, "open");
    EXPECT_TRUE(data.Wait);
}

// Programs started directly: a script that records its arguments one per line.
class LaunchProgram : public Launch {
protected:
    void SetUp() override
    {
        // This override hides the base version, so without the explicit call no recording launcher
        // would be installed.
        Launch::SetUp();
        ASSERT_TRUE(Dir.isValid());
        Script = Dir.filePath("record.sh");
        // The script empties args.txt before its loop, so a run without arguments leaves an empty
        // file rather than the "<not run>" answer of Arguments(). The brackets show where each
        // argument begins and ends.
        WriteScript(Script, "#!/bin/sh\n: > \"$(dirname \"$0\")/args.txt\"\n"
                            "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$(dirname \"$0\")/args.txt\"; done\n"
                            "exit 0\n");
        WriteScript(Dir.filePath("fail.sh"), "#!/bin/sh\nexit 3\n");
    }
    static void WriteScript(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The script must be closed before it is started, as Linux refuses to execute a file that
        // is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Arguments() const
    {
        QFile f(Dir.filePath("args.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<not run>");
    }
    QTemporaryDir Dir;
    QString Script;
};

TEST_F(LaunchProgram, ArgumentsReachTheProgramUnchanged)
{
    // The command arrives as one argument with its spaces and shell characters intact, while the
    // parameters are split at blanks, the double one giving no empty argument. Had a shell read
    // the text, touch x and >out would have taken effect.
    const QString command = "a b;c&d'e\"f $(touch x) `id` | >out";
    EXPECT_EQ(TLaunchShellApp::PerformAndWait(command, "p1  p2", Script), 0);
    EXPECT_EQ(Arguments(), "[" + command + "]\n[p1]\n[p2]\n");
    EXPECT_FALSE(QFile::exists("x"));
    EXPECT_FALSE(QFile::exists("out"));
    EXPECT_TRUE(Opened.empty());
}

TEST_F(LaunchProgram, EmptyVerbStartsTheCommand)
{
    // With no verb the command itself is the program, so its path is not among the recorded
    // arguments.
    EXPECT_TRUE(TLaunchShellApp::Perform(Script, "only these", "", false));
    EXPECT_EQ(Arguments(), "[only]\n[these]\n");
}

TEST_F(LaunchProgram, ExitStatusAndStartFailures)
{
    // A program that ran gives its own exit status, here 3, and one that could not be started
    // gives -1. The bool form turns a non-zero status into false.
    EXPECT_EQ(TLaunchShellApp::PerformAndWait("", "", Dir.filePath("fail.sh")), 3);
    EXPECT_FALSE(TLaunchShellApp::Perform(7, "", "", Dir.filePath("fail.sh"), true));
    EXPECT_EQ(TLaunchShellApp::PerformAndWait("x", "", Dir.filePath("missing.sh")), -1);
    EXPECT_EQ(TLaunchShellApp::PerformAndWait("", "", ""), -1);
    // Looked up on the search path.
    EXPECT_EQ(TLaunchShellApp::PerformAndWait("", "", "true"), 0);
    EXPECT_EQ(TLaunchShellApp::PerformAndWait("", "", "false"), 1);
}

TEST_F(LaunchProgram, OpenVerbGoesToTheLauncher)
{
    TLaunchShellAppData data;
    data.Initialize("https://example.com/x", "", false);
    EXPECT_EQ(TLaunchShellApp::Perform(data), 0);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], QUrl("https://example.com/x"));
    Answer = false;
    EXPECT_EQ(TLaunchShellApp::Perform(data), -1);
    // An empty command fails before the launcher is reached, so the final count stays at two: the
    // accepted call and the one answered with false.
    data.Command.clear();
    EXPECT_EQ(TLaunchShellApp::Perform(data), -1);
#ifndef Q_OS_MACOS
    // The launcher takes one document; further words need an "open" program.
    data.Initialize("https://example.com/x", "--new-window", false);
    EXPECT_EQ(TLaunchShellApp::Perform(data), -1);
#endif
    EXPECT_EQ(Opened.size(), 2u);
}

} // namespace
