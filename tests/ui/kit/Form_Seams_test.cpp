// The form seams: the test doubles answer from their queues and record what was asked,
// and the production message box shows plain text with the right buttons and defaults.
#include "ui/kit/Form_Seams.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Seams;

// Exercises the form seams, the free functions through which forms show boxes, choose files, run
// dialogs, use the clipboard and open links. Such a call reaches whatever is installed at that
// moment: a test double installs itself when constructed and puts the former one back when
// destroyed, so its scope decides where calls go. A test usually queues answers in the order they
// will be used, makes the calls, then reads the recorded requests and the count of those that
// found no answer. Where no double is in scope, the production box, clipboard and launcher are
// tested.
TEST(FormSeams, MessageBoxesAnswerFromTheQueueAndRecordWhatWasShown)
{
    TTestMessageBoxes boxes;
    ShowError(nullptr, QStringLiteral("Unable to open event.\r\n<b>Not found</b>"));
    // Queued after the error box has been shown, so this answer is there for the question.
    boxes.QueueAnswer(btnYes);
    EXPECT_TRUE(Confirm(nullptr, QStringLiteral("Proceed?"), btnNo));
    boxes.QueueAnswer(btnNo);
    EXPECT_FALSE(Confirm(nullptr, QStringLiteral("Import?"), btnYes));
    ShowInformation(nullptr, QStringLiteral("Done"));

    ASSERT_EQ(boxes.Shown().size(), 4);
    const TMessageBox& err = boxes.Shown()[0];
    EXPECT_EQ(err.Kind, bkError);
    EXPECT_EQ(err.Title, QStringLiteral("Error"));
    // The record keeps the text as passed in, with its markup and line ends.
    EXPECT_EQ(err.Text, QStringLiteral("Unable to open event.\r\n<b>Not found</b>"));
    EXPECT_EQ(err.Buttons, QList<TButton>{btnOK});
    EXPECT_EQ(err.Default, btnOK);
    const TMessageBox& q = boxes.Shown()[1];
    EXPECT_EQ(q.Kind, bkConfirmation);
    EXPECT_EQ(q.Title, QStringLiteral("Confirm"));
    EXPECT_EQ(q.Buttons, (QList<TButton>{btnYes, btnNo}));
    EXPECT_EQ(q.Default, btnNo);
    // The default is recorded apart from the answer: this question defaulted to Yes and was
    // answered No.
    EXPECT_EQ(boxes.Shown()[2].Default, btnYes);
    EXPECT_EQ(boxes.Shown()[3].Title, QStringLiteral("Information"));
    // The error and information boxes found no queued answer: they took OK.
    EXPECT_EQ(boxes.Unanswered(), 2);
    EXPECT_EQ(boxes.Pending(), 0);
}

TEST(FormSeams, UnansweredQuestionsTakeTheirDefaultAndAreCounted)
{
    TTestMessageBoxes boxes;
    EXPECT_FALSE(Confirm(nullptr, QStringLiteral("Delete?"), btnNo));
    EXPECT_TRUE(Confirm(nullptr, QStringLiteral("Merge?"), btnYes));
    boxes.QueueAnswer(btnOK);       // not a button of a question
    // The queued OK does not fit a Yes/No question, so the default No stands and the call counts
    // as the third unanswered one.
    EXPECT_FALSE(Confirm(nullptr, QStringLiteral("Delete?"), btnNo));
    EXPECT_EQ(boxes.Unanswered(), 3);
}

TEST(FormSeams, DoublesNestAndPutBackWhatWasThere)
{
    TTestMessageBoxes outer;
    {
        TTestMessageBoxes inner;
        ShowError(nullptr, QStringLiteral("inner"));
        EXPECT_EQ(inner.Shown().size(), 1);
    }
    ShowError(nullptr, QStringLiteral("outer"));
    // Exactly one box: the one shown while the inner double was alive did not reach the outer
    // record.
    ASSERT_EQ(outer.Shown().size(), 1);
    EXPECT_EQ(outer.LastText(), QStringLiteral("outer"));
}

namespace {

// Inspects the production box once it is up, then presses a key or a button.
struct TBoxProbe {
    // Stays false when no box came up; the tests assert it before they trust the other fields.
    bool Seen = false;
    // Starts at a value other than the expected PlainText, so a probe that was not filled in
    // cannot pass.
    Qt::TextFormat Format = Qt::AutoText;
    QString Text, Title;
    QStringList Buttons;
    QString DefaultText;
};

// The production box blocks in its own event loop, so the probe is armed before the call and its
// zero timer fires once that loop runs. The probe must outlive the box; it does, as the blocking
// call returns within the probe's scope.
void ProbeNextBox(TBoxProbe* probe, std::function<void(QMessageBox*)> answer)
{
    QTimer::singleShot(0, [probe, answer] {
        auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!mb)
            return;
        probe->Seen = true;
        probe->Format = mb->textFormat();
        probe->Text = mb->text();
        probe->Title = mb->windowTitle();
        // Buttons are named by role and not by caption, since a caption can hold a mnemonic "&". A
        // role other than Yes or No reads as OK.
        for (QAbstractButton* b : mb->buttons())
            probe->Buttons.append(mb->buttonRole(b) == QMessageBox::YesRole  ? QStringLiteral("Yes")
                                  : mb->buttonRole(b) == QMessageBox::NoRole ? QStringLiteral("No")
                                                                             : QStringLiteral("OK"));
        // The order of the buttons depends on the platform's layout, so the names are sorted: "No"
        // before "Yes".
        probe->Buttons.sort();
        probe->DefaultText = mb->defaultButton() ? mb->defaultButton()->text() : QString();
        // Comes last because the answer closes the box, and everything has to be read before that.
        answer(mb);
    });
}

} // namespace

TEST(FormSeams, ProductionBoxShowsPlainTextWithItsButtons)
{
    // The tags and the entity would be shown differently as rich text, so this text tells the two
    // formats apart.
    const QString text = QStringLiteral("Unable to open event.\r\n<b>bold</b> &amp;");
    {
        TBoxProbe probe;
        ProbeNextBox(&probe, [](QMessageBox* mb) { QTest::keyClick(mb, Qt::Key_Escape); });
        EXPECT_FALSE(Confirm(nullptr, text, btnNo));    // Escape answers No
        ASSERT_TRUE(probe.Seen);
        EXPECT_EQ(probe.Format, Qt::PlainText);
        EXPECT_EQ(probe.Text, text);
        EXPECT_EQ(probe.Title, QStringLiteral("Confirm"));
        EXPECT_EQ(probe.Buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
        // The caption may carry a mnemonic "&", which is removed before comparing.
        EXPECT_EQ(probe.DefaultText.remove(QLatin1Char('&')), QStringLiteral("No"));
    }
    {
        TBoxProbe probe;
        ProbeNextBox(&probe, [](QMessageBox* mb) { QTest::keyClick(mb, Qt::Key_Return); });
        EXPECT_TRUE(Confirm(nullptr, text, btnYes));    // Enter takes the default, Yes
        ASSERT_TRUE(probe.Seen);
        EXPECT_EQ(probe.DefaultText.remove(QLatin1Char('&')), QStringLiteral("Yes"));
    }
    {
        TBoxProbe probe;
        ProbeNextBox(&probe, [](QMessageBox* mb) { mb->button(QMessageBox::Ok)->click(); });
        ShowError(nullptr, text);
        ASSERT_TRUE(probe.Seen);
        EXPECT_EQ(probe.Format, Qt::PlainText);
        EXPECT_EQ(probe.Title, QStringLiteral("Error"));
        EXPECT_EQ(probe.Buttons, QStringList{QStringLiteral("OK")});
    }
}

TEST(FormSeams, FileChoosersAnswerFromTheQueue)
{
    TTestFileDialogs files;
    // Three answers for four calls. File and folder choosers take from the same queue, so the
    // name, the cancel and the folder are used in that order and the fourth call finds nothing.
    files.QueueFileName(QStringLiteral("/tmp/list.csv"));
    files.QueueCancel();
    files.QueueFileName(QStringLiteral("/tmp"));

    TFileRequest save;
    save.Kind = fcSaveFile;
    save.Title = QStringLiteral("Export...");
    save.FileName = QStringLiteral("Tovra A Files 20240101-1200");
    EXPECT_EQ(ChooseFile(nullptr, save), QStringLiteral("/tmp/list.csv"));
    EXPECT_TRUE(ChooseFile(nullptr, TFileRequest{}).isEmpty());
    EXPECT_EQ(ChooseFolder(nullptr, QStringLiteral("Select location for download")), QStringLiteral("/tmp"));
    EXPECT_TRUE(ChooseFolder(nullptr, QStringLiteral("again")).isEmpty());

    ASSERT_EQ(files.Requests().size(), 4);
    EXPECT_EQ(files.Requests()[0].FileName, QStringLiteral("Tovra A Files 20240101-1200"));
    EXPECT_EQ(files.Requests()[2].Kind, fcFolder);
    EXPECT_EQ(files.Requests()[2].Title, QStringLiteral("Select location for download"));
    // Only the fourth call counts; a queued cancel is an answer, though it also returns an empty
    // name.
    EXPECT_EQ(files.Unanswered(), 1);
}

// A chooser starts in the documents folder (with HOME elsewhere than the working folder),
// then where the last chooser of its kind ended in this run; another kind keeps starting in
// the documents folder; a given folder is kept; a remembered folder that has gone is not
// used; a cancel remembers nothing.
TEST(FormSeams, ChoosersStartInTheDocumentsFolderThenWhereTheirKindLastEnded)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The environment belongs to the whole process, so both values are kept here and put back at
    // the end.
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // On Linux, Qt reads the user's folder settings from this place; pointing it into the
    // temporary home keeps the real settings from moving the documents folder.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("exports")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("gone")));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    const QString exports = home.filePath(QStringLiteral("exports"));
    {
        TTestFileDialogs files;
        EXPECT_EQ(DocumentsFolder(), documents);
        TFileRequest save;
        save.Kind = fcSaveFile;
        save.Title = QStringLiteral("Export...");
        TFileRequest open;
        open.Kind = fcOpenFile;
        open.Title = QStringLiteral("Select Question File");

        // The first two save requests take these: a cancel, then a file in exports.
        files.QueueCancel();
        files.QueueFileName(exports + QStringLiteral("/list.csv"));
        ChooseFile(nullptr, save);   // cancelled: nothing remembered
        ChooseFile(nullptr, save);
        files.QueueCancel();
        ChooseFile(nullptr, save);
        // Nothing is queued for this call, so it returns empty like a cancel and leaves no folder
        // remembered for opening.
        ChooseFile(nullptr, open);
        TFileRequest given = open;
        given.Directory = home.path();
        ChooseFile(nullptr, given);
        // For a folder chooser the chosen folder itself is remembered, not its parent: the next
        // request starts in "gone".
        files.QueueFileName(home.filePath(QStringLiteral("gone")));
        ChooseFolder(nullptr, QStringLiteral("Select location for download"));
        ChooseFolder(nullptr, QStringLiteral("Select location for download"));
        // Removed while it is still the remembered folder, so the last request has to fall back to
        // the documents folder.
        ASSERT_TRUE(QDir(home.filePath(QStringLiteral("gone"))).removeRecursively());
        ChooseFolder(nullptr, QStringLiteral("Select location for download"));

        ASSERT_EQ(files.Requests().size(), 8);
        // In call order: save at first, save after the cancel, save after list.csv was chosen,
        // open, open with a given folder, then the folder chooser at first, after choosing "gone",
        // and after "gone" was deleted.
        const QStringList expected{documents, documents, exports,   documents,
                                   home.path(), documents, home.filePath(QStringLiteral("gone")), documents};
        // Compared as standard strings so that a failure prints readable paths.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(files.Requests()[i].Directory.toStdString(), expected[i].toStdString()) << i;
        EXPECT_NE(files.Requests()[0].Directory, QDir::currentPath());
    }
    // A new run (a new double) remembers nothing.
    {
        TTestFileDialogs files;
        TFileRequest save;
        save.Kind = fcSaveFile;
        save.Title = QStringLiteral("Export...");
        ChooseFile(nullptr, save);
        ASSERT_EQ(files.Requests().size(), 1);
        EXPECT_EQ(files.Requests()[0].Directory, documents);
    }
    qputenv("HOME", oldHome);
    // A null value means the variable was not set before; it is removed again, because set but
    // empty is not the same as unset.
    if (oldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

TEST(FormSeams, FilterFromPipeList)
{
    // The list alternates titles and patterns. A title that already shows its pattern is kept as
    // it is, and the closing "|" adds no empty filter.
    EXPECT_EQ(FilterFromPipeList(QStringLiteral("Comma Separated Values (*.csv)|*.csv|Excel Spreadsheet (*.xls)|*.xls|"
                                                "Extensible Markup (*.xml)|*.xml|Web Page (*.html)|*.html|")),
              QStringLiteral("Comma Separated Values (*.csv);;Excel Spreadsheet (*.xls);;"
                             "Extensible Markup (*.xml);;Web Page (*.html)"));
    // A title without its pattern gets it in parentheses, with ";" turned into the space that Qt's
    // filters use between patterns.
    EXPECT_EQ(FilterFromPipeList(QStringLiteral("Pictures|*.png;*.jpg")), QStringLiteral("Pictures (*.png *.jpg)"));
    EXPECT_EQ(FilterFromPipeList(QString()), QString());
}

TEST(FormSeams, ClipboardDoubleKeepsTheSystemClipboardOutOfIt)
{
    // A known text on the real clipboard, so that the check after the block can tell whether the
    // double let anything through.
    QGuiApplication::clipboard()->setText(QStringLiteral("system"));
    {
        TTestClipboard clip(QStringLiteral("a\r\nb\n\nc"));
        // The text comes back with its mixed line ends and blank line unchanged.
        EXPECT_EQ(ClipboardText(), QStringLiteral("a\r\nb\n\nc"));
        SetClipboardText(QStringLiteral("copied"));
        EXPECT_EQ(clip.Text(), QStringLiteral("copied"));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("system"));
    // With the double gone, the same function reaches the system clipboard.
    SetClipboardText(QStringLiteral("production"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("production"));
}

namespace {

// A child dialog as a form would run it: a name field and OK / Cancel.
class TNameDialog : public QDialog {
public:
    TNameDialog()
    {
        // The double records the object name and the title of each dialog it runs; the test below
        // reads both back.
        setObjectName(QStringLiteral("dlgName"));
        setWindowTitle(QStringLiteral("Enter Name"));
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtName"));
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        // Without these connections a click on OK would not end the dialog, and the driven test
        // would see it rejected.
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    QLineEdit* edit;
    QDialogButtonBox* buttons;
};

} // namespace

TEST(FormSeams, ChildDialogsAreDrivenInsteadOfBlocking)
{
    TTestDialogs dialogs;
    // The queued entries are used one per dialog, in order: a callback that clicks OK, an empty
    // callback, and a bare result that needs no callback.
    dialogs.Queue([](QDialog* d) {
        EXPECT_TRUE(d->isVisible());
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("txtName"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("Ada"));
        QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    dialogs.Queue([](QDialog*) {});     // left open: rejected
    dialogs.QueueResult(QDialog::Accepted);

    TNameDialog first;
    EXPECT_EQ(ExecDialog(&first), QDialog::Accepted);
    EXPECT_EQ(first.edit->text(), QStringLiteral("Ada"));
    EXPECT_FALSE(first.isVisible());
    TNameDialog second;
    EXPECT_EQ(ExecDialog(&second), QDialog::Rejected);
    EXPECT_FALSE(second.isVisible());
    TNameDialog third;
    EXPECT_EQ(ExecDialog(&third), QDialog::Accepted);
    TNameDialog fourth;
    EXPECT_EQ(ExecDialog(&fourth), QDialog::Rejected);     // nothing queued

    ASSERT_EQ(dialogs.Shown().size(), 4);
    EXPECT_EQ(dialogs.Shown()[0].ObjectName, QStringLiteral("dlgName"));
    EXPECT_EQ(dialogs.Shown()[0].Title, QStringLiteral("Enter Name"));
    EXPECT_EQ(dialogs.Shown()[0].Result, QDialog::Accepted);
    EXPECT_EQ(dialogs.Shown()[1].Result, QDialog::Rejected);
    // Only the fourth dialog counts. The second was also rejected, but it had a callback queued.
    EXPECT_EQ(dialogs.Unanswered(), 1);
}

TEST(FormSeams, LauncherDoubleRecordsWhatIsOpened)
{
    QTemporaryDir dir;
    TTestLauncher launcher;
    EXPECT_TRUE(OpenBrowser(QStringLiteral("https://example.test/receipt?a=1&b=(2)")));
    EXPECT_EQ(OpenFolder(dir.path()), QString());
    launcher.QueueResult(false);
    // OpenFolder reports through its text: empty on success, otherwise a message ending in the
    // path. The queued false makes this one call fail.
    EXPECT_EQ(OpenFolder(dir.path()), QStringLiteral("Failed to open directory:\r\n") + dir.path());
    // The failed attempt is recorded too, so there are three entries.
    ASSERT_EQ(launcher.Opened().size(), 3);
    EXPECT_EQ(launcher.Opened()[0], QUrl(QStringLiteral("https://example.test/receipt?a=1&b=(2)")));
    EXPECT_EQ(launcher.Opened()[1], QUrl::fromLocalFile(dir.path()));
}

namespace {

// Receives what QDesktopServices hands to the handler of a scheme.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Qt calls the handler by its name as text, so this has to be a slot known to the meta-object
    // system; that is why the class has Q_OBJECT and the file includes its moc output at the end.
    void Catch(const QUrl& url) { Urls.append(url); }
};

} // namespace

TEST(FormSeams, ProductionLauncherIsTheDesktopServices)
{
    TUrlCatcher catcher;
    // A scheme of the test's own, so that opening the link comes back to the catcher and starts no
    // browser.
    QDesktopServices::setUrlHandler(QStringLiteral("tovratest"), &catcher, "Catch");
    // Installed before the double, so that this is what the double puts back when its block ends.
    InstallProductionLaunchers();
    {
        TTestLauncher launcher;     // replaces it for its lifetime, then puts it back
        EXPECT_TRUE(OpenBrowser(QStringLiteral("tovratest://first")));
        EXPECT_TRUE(catcher.Urls.isEmpty());
    }
    EXPECT_TRUE(OpenBrowser(QStringLiteral("tovratest://event/A1?x=1")));
    // The handler is registered for the whole process, so it is taken out while the local catcher
    // still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("tovratest"));
    // Just the second link arrived; the first stayed with the double.
    EXPECT_EQ(catcher.Urls, QList<QUrl>{QUrl(QStringLiteral("tovratest://event/A1?x=1"))});
}

#include "Form_Seams_test.moc"
