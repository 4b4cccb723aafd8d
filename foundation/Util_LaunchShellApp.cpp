/*
 * Opens documents, URLs, mail links and folders through a replaceable launcher function, and
 * starts other programs directly with an argument list. The overloads of Perform and
 * PerformAndWait gather their arguments into one TLaunchShellAppData and meet in Perform(data),
 * where the verb decides between HandOver and StartAndWait. OpenEmail goes through OpenBrowser and
 * so takes that path too, while OpenFolder calls HandOver itself. The installed launcher is shared
 * by the whole process and guarded by gLauncherLock.
 */
#include "foundation/Util_LaunchShellApp.h"

#include "foundation/Zolt_UriCoder.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>

namespace {

bool DefaultLauncher(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    // A local file is passed as a plain path, any other URL in its percent-encoded form.
    const QString argument = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    // The opener must never read the text as one of its options.
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
        return false;
#ifdef Q_OS_MACOS
    // Here the opener's exit status is awaited, so true means that it accepted the argument. In
    // the other branch true means only that the opener was started.
    return QProcess::execute(QStringLiteral("/usr/bin/open"), {argument}) == 0;
#else
    return QProcess::startDetached(QStringLiteral("xdg-open"), {argument});
#endif
}

QMutex gLauncherLock;
TLaunchShellApp::TLauncher gLauncher;

TLaunchShellApp::TLauncher CurrentLauncher()
{
    // The lock covers just the copying of the function. HandOver calls the copy after the lock is
    // released, so a launcher may itself call SetLauncher without a deadlock.
    QMutexLocker lock(&gLauncherLock);
    return gLauncher ? gLauncher : TLaunchShellApp::TLauncher(DefaultLauncher);
}

// A URL with a scheme as it is; anything else is a file path, made absolute.
QUrl ToUrl(const QString& text)
{
    if (!text.startsWith(QLatin1Char('/'))) {
        const QUrl url(text, QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

bool HandOver(const QUrl& url)
{
    const TLaunchShellApp::TLauncher launcher = CurrentLauncher();
    return launcher(url);
}

qint32 StartAndWait(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return -1;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    // The -1 means no time limit. False therefore says that the program could not be started.
    if (!process.waitForStarted(-1))
        return -1;
    // Closing the child's standard input lets a program that reads it see the end at once;
    // otherwise the unlimited wait below might never return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // After a crash the exit code has no meaning, so it is reported like a failed start.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

const QString kOpenVerb = QStringLiteral("open");

} // namespace

void TLaunchShellAppData::Initialize(const QString& aCommand, const QString& aParams, bool aWait)
{
    Handle = 0;
    Command = aCommand;
    WorkingDirectory.clear();
    Parameters = aParams;
    Verb = kOpenVerb;
    Wait = aWait;
}

void TLaunchShellAppData::InitializeWithHandle(const QString& aCommand, const QString& aParams, bool aWait)
{
    Initialize(aCommand, aParams, aWait);
}

void TLaunchShellApp::SetLauncher(TLauncher launcher)
{
    QMutexLocker lock(&gLauncherLock);
    gLauncher = std::move(launcher);
}

qint32 TLaunchShellApp::Perform(const TLaunchShellAppData& data)
{
    try {
        // The split knows no quoting, so an argument that contains a blank cannot be passed; runs
        // of blanks count as one.
        const QStringList words = data.Parameters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (data.Verb == kOpenVerb) {
            // The system's opener is the launcher; it takes one document and no arguments.
            // Only where an "open" program exists can it be given further words.
#ifdef Q_OS_MACOS
            const bool viaLauncher = words.isEmpty();
#else
            const bool viaLauncher = true;
            if (!words.isEmpty())
                return -1;
#endif
            if (viaLauncher) {
                if (data.Command.isEmpty())
                    return -1;
                return HandOver(ToUrl(data.Command)) ? 0 : -1;
            }
        }
        // Verb "viewer", Command "a.txt" and Parameters "-k -9" run viewer with a.txt, -k and -9.
        // With an empty Verb, Command is the program and only the words are its arguments.
        QStringList arguments;
        if (!data.Verb.isEmpty() && !data.Command.isEmpty())
            arguments << data.Command;
        arguments << words;
        return StartAndWait(data.Verb.isEmpty() ? data.Command : data.Verb, arguments);
    } catch (...) {
        return -1;
    }
}

// True stands for a result of 0. For a verb other than "open" that is the program's exit status,
// so a program that ran but ended with another status gives false.
bool TLaunchShellApp::Perform(const QString& cmdLine, const QString& params, const QString& verb, bool wait)
{
    Q_UNUSED(wait);
    return PerformAndWait(0, cmdLine, params, verb) == 0;
}

bool TLaunchShellApp::Perform(quintptr handle, const QString& cmdLine, const QString& params, const QString& verb,
                              bool wait)
{
    Q_UNUSED(wait);
    return PerformAndWait(handle, cmdLine, params, verb) == 0;
}

qint32 TLaunchShellApp::PerformAndWait(const QString& cmdLine, const QString& params, const QString& verb)
{
    return PerformAndWait(0, cmdLine, params, verb);
}

qint32 TLaunchShellApp::PerformAndWait(quintptr handle, const QString& cmdLine, const QString& params,
                                       const QString& verb)
{
    TLaunchShellAppData data;
    // Initialize resets Handle and Verb, so both have to be assigned after it.
    data.Initialize(cmdLine, params, true);
    data.Handle = handle;
    data.Verb = verb;
    return Perform(data);
}

bool TLaunchShellApp::OpenBrowser(const QString& url)
{
    // The dash must be checked here: ToUrl would turn "-x" into an absolute path, and the
    // launcher's own check would no longer see it.
    if (url.isEmpty() || url.startsWith(QLatin1Char('-')))
        return false;
    return Perform(url, QString(), kOpenVerb, false);
}

QString TLaunchShellApp::EmailLink(const QString& address, const QString& subject, const QString& body)
{
    // What a mail program would misread: blanks, fragment and escape marks, and so on.
    const TUnsafeCharSet unsafe{' ', '#', '%', '*', '+', '<', '>'};
    // "?" and "&" would end the address or a header value and start a header of their own
    // (a subject of "Q&A" would lose its end, an address could add recipients).
    TUnsafeCharSet unsafeAddress = unsafe;
    unsafeAddress.Include('?');
    unsafeAddress.Include('&');
    // A "?" may stay in a value, since only the first one in the link divides the address from the
    // headers.
    TUnsafeCharSet unsafeValue = unsafe;
    unsafeValue.Include('&');

    QString link = QStringLiteral("mailto:") + TUriCoder::EncodeEx(address, unsafeAddress);
    if (!subject.isEmpty()) {
        link += QStringLiteral("?SUBJECT=") + TUriCoder::EncodeEx(subject, unsafeValue);
        if (!body.isEmpty())
            link += QStringLiteral("&BODY=") + TUriCoder::EncodeEx(body, unsafeValue);
    }
    return link;
}

bool TLaunchShellApp::OpenEmail(const QString& address, const QString& subject, const QString& body)
{
    try {
        return OpenBrowser(EmailLink(address, subject, body));
    } catch (...) {
        return false;
    }
}

// The result is a message, so an empty text means success. The path skips ToUrl because it is
// known to be a folder, and a name such as "a:b" could be taken there for a URL with a scheme.
QString TLaunchShellApp::OpenFolder(const QString& path)
{
    const QString failure = QStringLiteral("Failed to open directory:\r\n") + path;
    try {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isDir())
            return failure;
        return HandOver(QUrl::fromLocalFile(info.absoluteFilePath())) ? QString() : failure;
    } catch (...) {
        return failure;
    }
}
