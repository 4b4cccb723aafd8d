/*
 * Routes message boxes, choosers, the clipboard and modal dialogs through four service pointers
 * that start at production objects and are never null. The free functions build or complete a
 * request and hand it to the current service; choosers also consult and update a store of
 * last-used folders around that call. Test doubles swap themselves in when built and put the
 * earlier service back when destroyed, so nested doubles of one kind must go in reverse order of
 * creation. Launching differs: the hook belongs to TLaunchShellApp, and a copy kept here lets a
 * double restore it.
 */
#include "ui/kit/Form_Seams.h"

#include "foundation/Util_LaunchShellApp.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace Seams {

namespace {

QMessageBox::StandardButton ToStandard(TButton b)
{
    switch (b) {
    case btnOK: return QMessageBox::Ok;
    case btnYes: return QMessageBox::Yes;
    case btnNo: return QMessageBox::No;
    case btnNone: break;
    }
    return QMessageBox::NoButton;
}

// Takes the int that QMessageBox::exec returns. A value outside the three known buttons becomes
// btnNone, which Show then replaces with the escape button.
TButton FromStandard(int b)
{
    switch (b) {
    case QMessageBox::Ok: return btnOK;
    case QMessageBox::Yes: return btnYes;
    case QMessageBox::No: return btnNo;
    default: return btnNone;
    }
}

// The button that stands for "closed without choosing".
TButton EscapeButton(const TMessageBox& box)
{
    // No comes before OK because closing a question must not count as consent: {Yes, No} gives No,
    // {OK} gives OK, and {Yes} alone falls through to its first button, Yes.
    if (box.Buttons.contains(btnNo))
        return btnNo;
    if (box.Buttons.contains(btnOK))
        return btnOK;
    return box.Buttons.isEmpty() ? btnNone : box.Buttons.first();
}

// ---- production implementations -------------------------------------------------------

class TProductionMessageBoxes : public TMessageBoxService {
public:
    TButton Show(QWidget* parent, const TMessageBox& box) override
    {
        QMessageBox mb(parent);
        mb.setWindowTitle(box.Title);
        // Without this Qt guesses the format, and text that looks like HTML would be rendered
        // instead of shown literally.
        mb.setTextFormat(Qt::PlainText);
        mb.setText(box.Text);
        switch (box.Kind) {
        case bkError: mb.setIcon(QMessageBox::Critical); break;
        case bkConfirmation: mb.setIcon(QMessageBox::Question); break;
        case bkInformation: mb.setIcon(QMessageBox::Information); break;
        }
        for (TButton b : box.Buttons)
            mb.addButton(ToStandard(b));
        if (box.Default != btnNone)
            mb.setDefaultButton(ToStandard(box.Default));
        // Set explicitly so that Escape and the window's close button give the same answer that
        // the test double falls back to.
        const TButton esc = EscapeButton(box);
        if (esc != btnNone)
            mb.setEscapeButton(ToStandard(esc));
        const TButton pressed = FromStandard(mb.exec());
        return pressed == btnNone ? esc : pressed;
    }
};

class TProductionFileDialogs : public TFileDialogService {
public:
    QString Choose(QWidget* parent, const TFileRequest& request) override
    {
        // The folder chooser uses only the title and the directory; file name, filter, suffix and
        // the save checks do not apply to it.
        if (request.Kind == fcFolder)
            return QFileDialog::getExistingDirectory(parent, request.Title, request.Directory,
                                                     QFileDialog::ShowDirsOnly);
        QString start = request.Directory;
        // Directory "/home/a" with file name "x.txt" starts at "/home/a/x.txt". With no directory
        // the bare name is used, since QDir("") would mean the working folder.
        if (!request.FileName.isEmpty())
            start = start.isEmpty() ? request.FileName : QDir(start).filePath(request.FileName);
        // Repeats only when a save names a missing folder; a cancel or an acceptable path returns.
        // A new dialog is built each time round, so its options are set again.
        for (;;) {
            QFileDialog dlg(parent, request.Title, start, request.Filter);
            if (request.Kind == fcSaveFile) {
                dlg.setAcceptMode(QFileDialog::AcceptSave);
                dlg.setFileMode(QFileDialog::AnyFile);
                // Qt's option is the negative one, hence the inversion: with ConfirmOverwrite at
                // its default, false, the dialog asks nothing about an existing file.
                dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
            } else {
                dlg.setAcceptMode(QFileDialog::AcceptOpen);
                dlg.setFileMode(QFileDialog::ExistingFile);
            }
            if (!request.DefaultSuffix.isEmpty())
                dlg.setDefaultSuffix(request.DefaultSuffix);
            if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
                return QString();
            const QString chosen = dlg.selectedFiles().first();
            const QFileInfo info(chosen);
            // Only the parent folder is tested, never the file, because a save may name a file
            // that does not exist yet.
            if (request.Kind != fcSaveFile || !request.PathMustExist || info.absoluteDir().exists())
                return chosen;
            // Goes through the message box service, so an installed message box double also
            // receives this error.
            ShowError(parent, QStringLiteral("The folder \"%1\" does not exist.")
                                  .arg(QDir::toNativeSeparators(info.absolutePath())));
            // The next round opens with the rejected path, so the user can correct it instead of
            // typing it again.
            start = chosen;
        }
    }
};

class TProductionClipboard : public TClipboardService {
public:
    QString Text() override
    {
        const QClipboard* cb = QGuiApplication::clipboard();
        // An absent clipboard reads as empty text; SetText likewise does nothing then.
        return cb ? cb->text() : QString();
    }
    void SetText(const QString& text) override
    {
        if (QClipboard* cb = QGuiApplication::clipboard())
            cb->setText(text);
    }
};

class TProductionDialogs : public TDialogService {
public:
    int Exec(QDialog* dialog) override { return dialog ? dialog->exec() : QDialog::Rejected; }
};

TProductionMessageBoxes gProductionBoxes;
TProductionFileDialogs gProductionFiles;
TProductionClipboard gProductionClipboard;
TProductionDialogs gProductionDialogs;

// Only Swap changes these four pointers, and it puts the production object in place of nullptr, so
// callers use them without a check.
TMessageBoxService* gBoxes = &gProductionBoxes;
TFileDialogService* gFiles = &gProductionFiles;
TClipboardService* gClipboard = &gProductionClipboard;
TDialogService* gDialogs = &gProductionDialogs;

// The folder each kind of chooser ended in last, in this run (key: ChooserKey).
QHash<QString, QString> gChosenFolders;

QString ChooserKey(const TFileRequest& request)
{
    // A save chooser titled "Export" has the key "1|Export". The kind is a number, so a "|" inside
    // the title cannot make two keys collide.
    return QString::number(int(request.Kind)) + QLatin1Char('|') + request.Title;
}

// The request as the chooser gets it: with the folder it starts in.
TFileRequest WithStartFolder(const TFileRequest& request)
{
    TFileRequest r = request;
    // A directory given by the caller is passed on unchecked. A remembered one must still exist,
    // since it may have been removed since the last choice.
    if (r.Directory.isEmpty()) {
        const QString last = gChosenFolders.value(ChooserKey(request));
        r.Directory = !last.isEmpty() && QFileInfo(last).isDir() ? last : DocumentsFolder();
    }
    return r;
}

QString Remember(const TFileRequest& request, const QString& chosen)
{
    // A cancelled chooser leaves the remembered folder as it was. Choosing the file
    // "/home/a/x.txt" stores "/home/a", while a folder chooser stores the chosen folder itself.
    if (!chosen.isEmpty()) {
        const QFileInfo info(chosen);
        gChosenFolders.insert(ChooserKey(request),
                              request.Kind == fcFolder ? info.absoluteFilePath() : info.absolutePath());
    }
    return chosen;
}

// The launcher last installed through this unit (empty: TLaunchShellApp's built-in one).
TLaunchShellApp::TLauncher gLauncher;

void SetLauncher(TLaunchShellApp::TLauncher launcher)
{
    // The copy must be taken before the move below, which may leave the parameter empty.
    // TTestLauncher reads it to know what to put back.
    gLauncher = launcher;
    TLaunchShellApp::SetLauncher(std::move(launcher));
}

// Exchanges one service pointer and returns the earlier one, which may be the production object
// itself. Passing that result back later restores exactly the earlier state.
template <class T, class P>
T* Swap(T*& current, T* next, P* production)
{
    T* previous = current;
    current = next ? next : production;
    return previous;
}

} // namespace

// ---- the seams ------------------------------------------------------------------------

QString BoxTitle(TBoxKind kind)
{
    switch (kind) {
    case bkError: return QStringLiteral("Error");
    case bkConfirmation: return QStringLiteral("Confirm");
    case bkInformation: return QStringLiteral("Information");
    }
    return QString();
}

QString ButtonText(TButton button)
{
    switch (button) {
    case btnOK: return QStringLiteral("OK");
    case btnYes: return QStringLiteral("Yes");
    case btnNo: return QStringLiteral("No");
    case btnNone: break;
    }
    return QString();
}

TButton ShowMessage(QWidget* parent, const TMessageBox& box)
{
    // The error, information and confirmation helpers end here too, so one installed service sees
    // them as well.
    return gBoxes->Show(parent, box);
}

void ShowError(QWidget* parent, const QString& text)
{
    ShowMessage(parent, TMessageBox{bkError, BoxTitle(bkError), text, {btnOK}, btnOK});
}

void ShowInformation(QWidget* parent, const QString& text)
{
    ShowMessage(parent, TMessageBox{bkInformation, BoxTitle(bkInformation), text, {btnOK}, btnOK});
}

bool Confirm(QWidget* parent, const QString& text, TButton defaultButton)
{
    // Any default other than Yes becomes No, so btnNone or btnOK cannot leave the question without
    // a valid default button.
    const TButton def = defaultButton == btnYes ? btnYes : btnNo;
    return ShowMessage(parent, TMessageBox{bkConfirmation, BoxTitle(bkConfirmation), text,
                                           {btnYes, btnNo}, def}) == btnYes;
}

QString ChooseFile(QWidget* parent, const TFileRequest& request)
{
    // The start folder is filled in before the service is called, so a double's recorded request
    // holds the folder actually used, not the empty one the form passed.
    return Remember(request, gFiles->Choose(parent, WithStartFolder(request)));
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& directory)
{
    TFileRequest r;
    r.Kind = fcFolder;
    r.Title = title;
    r.Directory = directory;
    // Sharing ChooseFile gives folder choosers the same memory, under their own kind.
    return ChooseFile(parent, r);
}

QString DocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The platform may name a documents folder that has not been created, so its existence is
    // checked too.
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    return documents;
}

QString FilterFromPipeList(const QString& pipeList)
{
    // "A (*.a)|*.a|B (*.b)|*.b|" splits into five parts, the last one empty. The loop takes the
    // pairs at 0 and 2 and stops at 4, which has no partner.
    const QStringList parts = pipeList.split(QLatin1Char('|'));
    QStringList filters;
    // Pairs of description and pattern; the description already names the pattern.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        if (desc.isEmpty() && pattern.isEmpty())
            continue;
        // A description with a parenthesis is used as it stands and its pattern is dropped.
        // Otherwise "Text" with "*.txt;*.log" becomes "Text (*.txt *.log)", as Qt separates
        // patterns by spaces.
        if (desc.contains(QLatin1Char('(')))
            filters.append(desc);
        else
            filters.append(desc + QStringLiteral(" (") + QString(pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

QString ClipboardText()
{
    return gClipboard->Text();
}

void SetClipboardText(const QString& text)
{
    gClipboard->SetText(text);
}

int ExecDialog(QDialog* dialog)
{
    return gDialogs->Exec(dialog);
}

void InstallProductionLaunchers()
{
    // Installed through the local SetLauncher, not directly, so that a TTestLauncher created later
    // can restore it.
    SetLauncher([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

bool OpenBrowser(const QString& url)
{
    return TLaunchShellApp::OpenBrowser(url);
}

QString OpenFolder(const QString& path)
{
    return TLaunchShellApp::OpenFolder(path);
}

TMessageBoxService* SetMessageBoxService(TMessageBoxService* service)
{
    return Swap<TMessageBoxService>(gBoxes, service, &gProductionBoxes);
}

TFileDialogService* SetFileDialogService(TFileDialogService* service)
{
    return Swap<TFileDialogService>(gFiles, service, &gProductionFiles);
}

TClipboardService* SetClipboardService(TClipboardService* service)
{
    return Swap<TClipboardService>(gClipboard, service, &gProductionClipboard);
}

TDialogService* SetDialogService(TDialogService* service)
{
    return Swap<TDialogService>(gDialogs, service, &gProductionDialogs);
}

// ---- test doubles ---------------------------------------------------------------------

TTestMessageBoxes::TTestMessageBoxes() : FPrevious(SetMessageBoxService(this)) {}

TTestMessageBoxes::~TTestMessageBoxes()
{
    SetMessageBoxService(FPrevious);
}

void TTestMessageBoxes::QueueAnswer(TButton answer)
{
    FAnswers.push_back(answer);
}

void TTestMessageBoxes::Clear()
{
    // Empties the queue and the records only; the double stays installed.
    FAnswers.clear();
    FShown.clear();
    FUnanswered = 0;
}

TButton TTestMessageBoxes::Show(QWidget* parent, const TMessageBox& box)
{
    Q_UNUSED(parent);
    FShown.append(box);
    if (!FAnswers.empty()) {
        const TButton answer = FAnswers.front();
        FAnswers.pop_front();
        // An answer the box does not offer has already left the queue, so it is used up and the
        // box still counts as unanswered.
        if (box.Buttons.contains(answer))
            return answer;
    }
    ++FUnanswered;
    return box.Default != btnNone ? box.Default : EscapeButton(box);
}

TTestFileDialogs::TTestFileDialogs() : FPrevious(SetFileDialogService(this))
{
    // Folders remembered from earlier choosers would otherwise leak into this test's start
    // folders. They are not brought back on destruction.
    gChosenFolders.clear();
}

TTestFileDialogs::~TTestFileDialogs()
{
    SetFileDialogService(FPrevious);
}

void TTestFileDialogs::QueueFileName(const QString& path)
{
    FAnswers.push_back(path);
}

void TTestFileDialogs::QueueCancel()
{
    // The empty path is a queued answer, so this cancel is not counted as unanswered, unlike a
    // chooser that finds the queue empty.
    FAnswers.push_back(QString());
}

QString TTestFileDialogs::Choose(QWidget* parent, const TFileRequest& request)
{
    Q_UNUSED(parent);
    FRequests.append(request);
    if (FAnswers.empty()) {
        ++FUnanswered;
        return QString();
    }
    const QString answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

TTestClipboard::TTestClipboard(const QString& text)
    : FPrevious(SetClipboardService(this)), FText(text)
{
}

TTestClipboard::~TTestClipboard()
{
    SetClipboardService(FPrevious);
}

TTestDialogs::TTestDialogs() : FPrevious(SetDialogService(this)) {}

TTestDialogs::~TTestDialogs()
{
    SetDialogService(FPrevious);
}

void TTestDialogs::Queue(THandler handler)
{
    FHandlers.push_back(std::move(handler));
}

void TTestDialogs::QueueResult(int result)
{
    // QDialog::done stores the result and hides the dialog, so Exec finds it closed and does not
    // reject it.
    FHandlers.push_back([result](QDialog* dialog) { dialog->done(result); });
}

// Runs the dialog without a nested event loop. The handler must not delete the dialog, because its
// visibility and result are read afterwards.
int TTestDialogs::Exec(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    TShownDialog shown;
    // Recorded before the handler runs, so the title is the one the dialog opened with even if the
    // handler changes it.
    shown.ClassName = QString::fromLatin1(dialog->metaObject()->className());
    shown.ObjectName = dialog->objectName();
    shown.Title = dialog->windowTitle();
    // A dialog object used twice would otherwise report its earlier result when no handler is
    // queued.
    dialog->setResult(QDialog::Rejected);
    if (FHandlers.empty()) {
        ++FUnanswered;
    } else {
        // Taken off the queue before it runs: a handler may open a child dialog, which re-enters
        // Exec and must get the next handler. The child is then listed in Shown before its parent.
        THandler handler = std::move(FHandlers.front());
        FHandlers.pop_front();
        dialog->show();
        if (handler)
            handler(dialog);
        if (dialog->isVisible())
            dialog->reject();
    }
    shown.Result = dialog->result();
    FShown.append(shown);
    return shown.Result;
}

// Copies the current launcher before the body replaces it. The new one captures this object, so
// the destructor must remove it.
TTestLauncher::TTestLauncher() : FPrevious(gLauncher)
{
    SetLauncher([this](const QUrl& url) {
        // Recorded before the outcome is chosen, so URLs whose launch is reported as failed are
        // listed too.
        FOpened.append(url);
        if (FResults.empty())
            return true;
        const bool ok = FResults.front();
        FResults.pop_front();
        return ok;
    });
}

TTestLauncher::~TTestLauncher()
{
    SetLauncher(FPrevious);
}

void TTestLauncher::QueueResult(bool success)
{
    FResults.push_back(success);
}

} // namespace Seams
