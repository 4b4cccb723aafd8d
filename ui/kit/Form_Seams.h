// The seams between the forms and whatever would block a test or leave the process:
// message boxes, file and folder choosers, the clipboard, modal child dialogs and the
// launching of URLs and folders. Forms call the free functions below; each seam has one
// production implementation, in place by default, and a test double that installs itself
// for its lifetime, answers from a queue and records exactly what was shown.
//
//     Seams::TTestMessageBoxes boxes;          // in a test
//     boxes.QueueAnswer(Seams::btnYes);
//     dialog.DeleteSelected();                  // asks Seams::Confirm(...)
//     EXPECT_EQ(boxes.Shown().at(0).Text, "...Proceed?");
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>

class QDialog;
class QWidget;

namespace Seams {

// ---------------------------------------------------------------------------------------
// Message boxes. Texts are always shown as plain text: they may come from a server.

enum TButton { btnNone, btnOK, btnYes, btnNo };
enum TBoxKind { bkError, bkConfirmation, bkInformation };

struct TMessageBox {
    TBoxKind Kind = bkError;
    QString Title;
    QString Text;
    QList<TButton> Buttons;
    TButton Default = btnNone;
};

// "Error", "Confirm" or "Information".
QString BoxTitle(TBoxKind kind);
QString ButtonText(TButton button);     // "OK", "Yes", "No"

// Error box with one OK button.
void ShowError(QWidget* parent, const QString& text);
// Information box with one OK button.
void ShowInformation(QWidget* parent, const QString& text);
// Question with Yes and No and the given default button; true only on Yes.
bool Confirm(QWidget* parent, const QString& text, TButton defaultButton);
// Any box; returns the button pressed. Closing the box otherwise (Escape, the window's
// close button) answers No when the box has No, else OK.
TButton ShowMessage(QWidget* parent, const TMessageBox& box);

class TMessageBoxService {
public:
    virtual ~TMessageBoxService() = default;
    virtual TButton Show(QWidget* parent, const TMessageBox& box) = 0;
};

// ---------------------------------------------------------------------------------------
// File and folder choosers. An empty result means cancelled.

enum TFileChoice { fcOpenFile, fcSaveFile, fcFolder };

struct TFileRequest {
    TFileChoice Kind = fcOpenFile;
    QString Title;              // also names the kind of file chosen (see ChooseFile)
    QString Directory;          // starting folder; empty: see ChooseFile
    QString FileName;           // preset file name (save)
    QString Filter;             // Qt form: "Name (*.a);;Other (*.b)"
    QString DefaultSuffix;      // without the dot, appended when the name has none
    bool PathMustExist = true;  // save: the chosen file's folder must exist
    bool ConfirmOverwrite = false;
};

// A chooser given no starting folder starts in the folder last chosen in this run by a
// chooser of the same kind and title (the same kind of file), else in the user's
// documents folder; never in the program's working folder.
QString ChooseFile(QWidget* parent, const TFileRequest& request);
QString ChooseFolder(QWidget* parent, const QString& title, const QString& directory = QString());

// The user's documents folder (the home folder when there is none).
QString DocumentsFolder();

// "A (*.a)|*.a|B (*.b)|*.b|" (description, pattern, ...) to the Qt form "A (*.a);;B (*.b)".
QString FilterFromPipeList(const QString& pipeList);

class TFileDialogService {
public:
    virtual ~TFileDialogService() = default;
    virtual QString Choose(QWidget* parent, const TFileRequest& request) = 0;
};

// ---------------------------------------------------------------------------------------
// Clipboard (text only).

QString ClipboardText();
void SetClipboardText(const QString& text);

class TClipboardService {
public:
    virtual ~TClipboardService() = default;
    virtual QString Text() = 0;
    virtual void SetText(const QString& text) = 0;
};

// ---------------------------------------------------------------------------------------
// Modal child dialogs: forms run them through ExecDialog instead of QDialog::exec.

int ExecDialog(QDialog* dialog);

class TDialogService {
public:
    virtual ~TDialogService() = default;
    virtual int Exec(QDialog* dialog) = 0;
};

// ---------------------------------------------------------------------------------------
// Launching URLs, documents and folders: TLaunchShellApp (foundation) hands them to the
// launcher hook, which the program sets to the system's default handler at start-up.

// Installs QDesktopServices::openUrl as TLaunchShellApp's launcher.
void InstallProductionLaunchers();
// TLaunchShellApp::OpenBrowser and OpenFolder, for forms that go through this unit.
bool OpenBrowser(const QString& url);
QString OpenFolder(const QString& path);    // "" on success, else the failure text

// ---------------------------------------------------------------------------------------
// Installing implementations. Each setter returns the previous service; nullptr puts the
// production implementation back. The services are not owned.

TMessageBoxService* SetMessageBoxService(TMessageBoxService* service);
TFileDialogService* SetFileDialogService(TFileDialogService* service);
TClipboardService* SetClipboardService(TClipboardService* service);
TDialogService* SetDialogService(TDialogService* service);

// ---------------------------------------------------------------------------------------
// Test doubles. Each installs itself on construction and puts back what was there on
// destruction. They never show a window that waits for input.

class TTestMessageBoxes : public TMessageBoxService {
public:
    TTestMessageBoxes();
    ~TTestMessageBoxes() override;
    TTestMessageBoxes(const TTestMessageBoxes&) = delete;
    TTestMessageBoxes& operator=(const TTestMessageBoxes&) = delete;

    // The answer to the next box. A box that finds no queued answer, or an answer that
    // is not one of its buttons, is answered with its default button and counted.
    void QueueAnswer(TButton answer);
    const QList<TMessageBox>& Shown() const { return FShown; }
    QString LastText() const { return FShown.isEmpty() ? QString() : FShown.last().Text; }
    int Unanswered() const { return FUnanswered; }
    int Pending() const { return int(FAnswers.size()); }
    void Clear();

    TButton Show(QWidget* parent, const TMessageBox& box) override;

private:
    TMessageBoxService* FPrevious;
    std::deque<TButton> FAnswers;
    QList<TMessageBox> FShown;
    int FUnanswered = 0;
};

class TTestFileDialogs : public TFileDialogService {
public:
    TTestFileDialogs();
    ~TTestFileDialogs() override;
    TTestFileDialogs(const TTestFileDialogs&) = delete;
    TTestFileDialogs& operator=(const TTestFileDialogs&) = delete;

    // A new double starts a new run: no chooser's folder is remembered.
    // The next chooser returns this path (file or folder).
    void QueueFileName(const QString& path);
    // The next chooser is cancelled. A chooser with nothing queued is cancelled as well
    // and counted.
    void QueueCancel();
    const QList<TFileRequest>& Requests() const { return FRequests; }
    int Unanswered() const { return FUnanswered; }

    QString Choose(QWidget* parent, const TFileRequest& request) override;

private:
    TFileDialogService* FPrevious;
    std::deque<QString> FAnswers;
    QList<TFileRequest> FRequests;
    int FUnanswered = 0;
};

class TTestClipboard : public TClipboardService {
public:
    explicit TTestClipboard(const QString& text = QString());
    ~TTestClipboard() override;
    TTestClipboard(const TTestClipboard&) = delete;
    TTestClipboard& operator=(const TTestClipboard&) = delete;

    QString Text() override { return FText; }
    void SetText(const QString& text) override { FText = text; }

private:
    TClipboardService* FPrevious;
    QString FText;
};

struct TShownDialog {
    QString ClassName;
    QString ObjectName;
    QString Title;
    int Result = 0;
};

class TTestDialogs : public TDialogService {
public:
    using THandler = std::function<void(QDialog* dialog)>;

    TTestDialogs();
    ~TTestDialogs() override;
    TTestDialogs(const TTestDialogs&) = delete;
    TTestDialogs& operator=(const TTestDialogs&) = delete;

    // Drives the next dialog: it is shown (not modal), then the handler runs and may
    // fill it in and press its buttons; its result is what it was closed with. A dialog
    // still open when the handler returns, or one with no handler queued (counted), is
    // rejected.
    void Queue(THandler handler);
    // The next dialog is closed with this result without being driven.
    void QueueResult(int result);
    const QList<TShownDialog>& Shown() const { return FShown; }
    int Unanswered() const { return FUnanswered; }

    int Exec(QDialog* dialog) override;

private:
    TDialogService* FPrevious;
    std::deque<THandler> FHandlers;
    QList<TShownDialog> FShown;
    int FUnanswered = 0;
};

// Takes the place of the launcher: records every URL handed over and reports the queued
// outcome (success when nothing is queued). Puts back the launcher installed through
// this unit before it, else TLaunchShellApp's built-in one.
class TTestLauncher {
public:
    TTestLauncher();
    ~TTestLauncher();
    TTestLauncher(const TTestLauncher&) = delete;
    TTestLauncher& operator=(const TTestLauncher&) = delete;

    void QueueResult(bool success);
    const QList<QUrl>& Opened() const { return FOpened; }

private:
    std::function<bool(const QUrl&)> FPrevious;
    std::deque<bool> FResults;
    QList<QUrl> FOpened;
};

} // namespace Seams
