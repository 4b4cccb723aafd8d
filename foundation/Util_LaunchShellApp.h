// TLaunchShellApp: hands URLs, e-mail links, documents and folders to the user's default
// application, and starts programs with an argument list (never through a shell).
//
// The system's default handler is reached through a launcher hook: the program installs
// one at start-up (QDesktopServices::openUrl, which lives in QtGui); without one, "open"
// is used on macOS and xdg-open elsewhere. Tests install a recording launcher.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// One launch. Handle, WorkingDirectory and Wait are carried, not used.
struct TLaunchShellAppData {
    quintptr Handle = 0;
    QString Command;            // what to open, or the program when Verb is empty
    QString WorkingDirectory;
    QString Parameters;         // further arguments, separated by blanks
    QString Verb = QStringLiteral("open");   // the program that performs the launch
    bool Wait = false;

    void Initialize(const QString& aCommand, const QString& aParams, bool aWait);
    void InitializeWithHandle(const QString& aCommand, const QString& aParams, bool aWait);
};

class TLaunchShellApp {
public:
    // Opens a URL with the system's default handler; true when the handler took it.
    using TLauncher = std::function<bool(const QUrl&)>;
    // Installs the default handler of this run; an empty function restores the built-in one.
    static void SetLauncher(TLauncher launcher);

    // Verb "open" hands Command to the launcher (0 when it took it). Any other verb is a
    // program looked up on the search path (Command itself when Verb is empty), started
    // with Command and the words of Parameters as arguments; its exit status is returned
    // once it has ended. -1 when nothing could be started. Never throws.
    static qint32 Perform(const TLaunchShellAppData& data);
    static bool Perform(const QString& cmdLine, const QString& params, const QString& verb, bool wait);
    static bool Perform(quintptr handle, const QString& cmdLine, const QString& params, const QString& verb,
                        bool wait);
    static qint32 PerformAndWait(const QString& cmdLine, const QString& params, const QString& verb);
    static qint32 PerformAndWait(quintptr handle, const QString& cmdLine, const QString& params,
                                 const QString& verb);

    // A URL, a "file://" URL or a file path, opened in its default application. A text that
    // is empty or begins with "-" is refused (false).
    static bool OpenBrowser(const QString& url);
    // The "mailto:" link that OpenEmail opens.
    static QString EmailLink(const QString& address, const QString& subject, const QString& body);
    // Starts a new message in the user's e-mail program.
    static bool OpenEmail(const QString& address, const QString& subject, const QString& body);
    // Shows an existing folder in the file manager: "" on success, else
    // "Failed to open directory:\r\n" + path.
    static QString OpenFolder(const QString& path);
};
