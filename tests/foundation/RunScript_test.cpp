// ./scripts/run.sh picks the servers to run against: the installation file of a real
// deployment when there is one, else the local demo server. The choice is its function
// real_installation_file, run here from the sourced script against files in a temporary
// folder. The demo server itself says what it holds.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The macro is a string literal and joins with the path at compile time. Both tests use this file:
// the first as the development copy, the second as the server's settings.
const QString kDevFile = QStringLiteral(TOVRA_SOURCE_DIR "/config/installation.dev.ini");

// The script's answer: the file it found, or "" when it would start the local server.
QString Chosen(const QString& buildDir, const QString& systemFile, const QString& envFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVRA_BUILD"), buildDir);
    env.insert(QStringLiteral("TOVRA_SYSTEM_INSTALLATION_FILE"), systemFile);
    // The variable is removed, not just left unset, because the environment is inherited and a
    // value from the developer's shell would otherwise decide the answer.
    if (envFile.isEmpty())
        env.remove(QStringLiteral("TOVRA_INSTALLATION_FILE"));
    else
        env.insert(QStringLiteral("TOVRA_INSTALLATION_FILE"), envFile);
    QProcess bash;
    bash.setProcessEnvironment(env);
    // After -c, the second "bash" becomes $0 and the script's path becomes $1. The braces turn a
    // failing real_installation_file into the word LOCAL with exit code 0, so a non-zero exit
    // points to the sourcing and not to the choice.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("source \"$1\" && { real_installation_file || echo LOCAL; }"),
                QStringLiteral("bash"), QStringLiteral(TOVRA_SOURCE_DIR "/scripts/run.sh")});
    EXPECT_TRUE(bash.waitForFinished(20000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(bash.readAllStandardOutput()).trimmed();
    return out == QLatin1String("LOCAL") ? QString() : out;
}

// True only when all bytes were taken. An existing file is overwritten, and the file is closed on
// return, before the script reads it.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(RunScript, TheDevelopmentCopyAloneLeadsToTheLocalServerAndARealFileToItsServers)
{
    QFile dev(kDevFile);
    ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
    const QByteArray devBytes = dev.readAll();
    QByteArray realBytes = devBytes;
    // Makes the real file out of the development copy by putting another address in front of the
    // old one, which stays behind the "#". The key must occur in the development copy; without it
    // both contents would be equal and the cases with a real file would prove nothing.
    realBytes.replace("event_server_base_url=", "event_server_base_url=https://events.example.edu#");

    enum TBeside { bNone, bDevCopy, bReal };
    struct Case {
        const char* Name;
        TBeside Beside;
        bool SystemFile;
        bool EnvFile;
        const char* Expected;   // "beside", "system", "env" or "" for the local server
    };
    // The rows also fix the precedence. In the fourth, the development copy beside the program is
    // passed over for the system file; in the fifth, the named file wins although a system file
    // exists too.
    const Case cases[] = {
        {"only the development copy beside the program", bDevCopy, false, false, ""},
        {"no file at all", bNone, false, false, ""},
        {"a real file beside the program", bReal, false, false, "beside"},
        {"the development copy beside, a real file in the system folder", bDevCopy, true, false, "system"},
        {"the environment names a file", bDevCopy, true, true, "env"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each row, removed at the end of the pass, so no file of an earlier
        // row can influence the next.
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString build = temp.filePath(QStringLiteral("build"));
        ASSERT_TRUE(QDir().mkpath(build));
        const QString beside = build + QStringLiteral("/installation.ini");
        if (c.Beside != bNone) {
            ASSERT_TRUE(Write(beside, c.Beside == bReal ? realBytes : devBytes));
        }
        // The path is handed to the script even when nothing is written there, so that it looks
        // here and not at a file installed on the machine.
        const QString system = temp.filePath(QStringLiteral("system-installation.ini"));
        if (c.SystemFile) {
            ASSERT_TRUE(Write(system, realBytes));
        }
        // This file is never created: the row expects the script to answer with the name it was
        // given.
        const QString envFile = c.EnvFile ? temp.filePath(QStringLiteral("named.ini")) : QString();

        const QString expected = QString::fromLatin1(c.Expected);
        const QString want = expected == QLatin1String("beside")   ? beside
                           : expected == QLatin1String("system") ? system
                           : expected == QLatin1String("env")    ? envFile
                                                                 : QString();
        // An EXPECT lets the remaining rows run after a mismatch, and the row's name tells which
        // one failed.
        EXPECT_EQ(Chosen(build, system, envFile).toStdString(), want.toStdString()) << c.Name;
    }
}

} // namespace

// The local demo server prints its base URL, then what it holds: the demo event, its two
// students, its two uploaded answer files and the coupon. It ends on SIGTERM.
TEST(RunScript, TheDemoServerPrintsWhatItHolds)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tovra-fake-server");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVRA_INSTALLATION_FILE"), kDevFile);
    QProcess server;
    server.setProcessEnvironment(env);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the check of the
    // address below therefore stops before the port number.
    server.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray out, err;
    QElapsedTimer timer;
    timer.start();
    // The coupon is the last item waited for. The loop also ends after 20 seconds or when the
    // server quits, so a broken server fails the checks below and does not hang the test.
    while (!err.contains("coupon") && timer.elapsed() < 20000 && server.state() == QProcess::Running) {
        // This waits on standard output, while the list comes on standard error; the short limit
        // makes the loop come round and read both.
        server.waitForReadyRead(200);
        out += server.readAllStandardOutput();
        err += server.readAllStandardError();
    }
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
    // The loop may have stopped in the middle of the coupon line, so what is left is collected
    // once the process has ended.
    out += server.readAllStandardOutput();
    err += server.readAllStandardError();

    EXPECT_TRUE(out.startsWith("http://127.0.0.1:")) << out.constData();
    const QString text = QString::fromUtf8(err);
    EXPECT_TRUE(text.contains(QStringLiteral("demo event "))) << err.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("students 1001 (password \"pw1001\") and 1002"))) << err.constData();
    for (int copy : {1, 2})
        EXPECT_TRUE(text.contains(QStringLiteral("uploaded answer file \"answer.txt\" of student 1001 (disambiguator A7), copy %1, ")
                                      .arg(copy)))
            << err.constData();
    // Together with the loop above, this shows that copies 1 and 2 are there and no third file is
    // listed.
    EXPECT_EQ(text.count(QStringLiteral("uploaded answer file")), 2) << err.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("coupon DEMO COUPON 0001 (5 uses)"))) << err.constData();
}
