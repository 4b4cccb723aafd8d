// The upload receipt dialog: its files on disk, the texts shown and copied, what it opens
// and when it lets itself be closed.
#include "ui/student/Dlg_PaymentReceipt_UploadFileFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"
#include "support/FormKeys.h"
#include "support/FormTestKit.h"
#include "support/StudentTestKit.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the upload receipt dialog on a prepared event and upload and compares its labels, the files
// it writes and the text it copies. The scene the fixture derives from supplies the data, the
// folder and the recorders for message boxes, opened addresses and the clipboard; a test changes
// these before Execute. Run queues a callback, ticks the confirmation and closes, while tests
// about closing or the keyboard queue their own. Text receipts are read back as UTF-8 with plain
// line feeds, and a file that cannot be opened gives an empty list.
QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.contains('\r'));
    // The text ends in a line feed, so the split leaves an empty last entry: "a\nb\n" gives "a",
    // "b" and "".
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    lines.removeLast();   // after the last line feed
    return lines;
}

struct ReceiptFixture : ::testing::Test, StudentTestKit::TUploadReceiptScene {
    // Ends in a slash so that file names can be appended directly. It is worked out at each call
    // and so follows a test that replaces configFolder.
    QString Folder() const { return configFolder + QStringLiteral("/Your Uploads/"); }

    // Runs the dialog; inspect runs while it is shown, then the box is ticked and Close
    // pressed.
    void Run(TdlgPaymentReceipt_UploadFile& dlg, std::function<void(TdlgPaymentReceipt_UploadFile&)> inspect = {})
    {
        dialogs.Queue([&](QDialog* d) {
            auto* shown = static_cast<TdlgPaymentReceipt_UploadFile*>(d);
            // Without a callback the std::function is empty, and calling it would throw.
            if (inspect)
                inspect(*shown);
            // The tick has to come first, because btnOK is disabled until then.
            d->findChild<QCheckBox*>("cbxOK")->setChecked(true);
            EXPECT_TRUE(FormTestKit::ClickThroughWindow(d->findChild<QPushButton*>("btnOK")));
        });
        // The record of shown dialogs grows when a test calls Run repeatedly, so the check is on
        // the increase by one.
        const int before = dialogs.Shown().size();
        dlg.Execute(&config, &event, &upload, configFolder);
        // Guards the last() calls below. When it fails it leaves only Run, and the calling test
        // goes on.
        ASSERT_EQ(dialogs.Shown().size(), before + 1);
        EXPECT_EQ(dialogs.Shown().last().Title, QStringLiteral("Transaction Receipt"));
        EXPECT_EQ(dialogs.Shown().last().Result, int(QDialog::Accepted));
    }
};

TEST_F(ReceiptFixture, WithoutAServerReceiptBothFilesAreWrittenPrivatelyAndThePageIsTheReceiptUrl)
{
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    // Read inside the callback, because a button is no longer visible once the dialog has closed.
    bool viewShown = false;
    Run(dlg, [&](TdlgPaymentReceipt_UploadFile& d) {
        viewShown = d.findChild<QPushButton*>("btnViewReceipt")->isVisible();
        EXPECT_EQ(d.findChild<QLabel*>("txtEventID")->text(), QStringLiteral("ABC 123"));
        EXPECT_EQ(d.findChild<QLabel*>("txtExamineeID")->text(), QStringLiteral("S17 (1234)"));
        EXPECT_EQ(d.findChild<QLabel*>("txtFileInfo")->text(), QStringLiteral("answer.pdf (1 KB)"));
        EXPECT_EQ(d.findChild<QLabel*>("txtServerUTC")->text(), QStringLiteral("2024/03/10 18:04:59 UTC"));
        d.btnViewReceiptClick();
    });
    EXPECT_TRUE(viewShown);

    // The space in the event code "ABC 123" is left out of the file names, while the label and the
    // receipt line keep it.
    const QString htm = Folder() + QStringLiteral("ABC123_S17 (1234)-Receipt.htm");
    const QString txt = Folder() + QStringLiteral("ABC123_S17 (1234).txt");
    EXPECT_EQ(dlg.HtmlReceiptFile(), htm);
    EXPECT_EQ(dlg.TextReceiptFile(), txt);
    // The modes are octal: only the owner may enter the folder or read the files.
    EXPECT_EQ(StudentTestKit::ModeBits(Folder()), 0700);
    for (const QString& f : {htm, txt})
        EXPECT_EQ(StudentTestKit::ModeBits(f), 0600) << f.toStdString();

    const QStringList lines = ReadLines(txt);
    // An ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Saved: Mar 10, 2024 02:05:09 pm"));
    EXPECT_EQ(lines[1], QStringLiteral("Event Name: Torts & <Remedies>"));
    EXPECT_EQ(lines[2], QStringLiteral("Event Code: ABC 123"));
    EXPECT_EQ(lines[3], QStringLiteral("Exam ID: S17 (1234)"));
    EXPECT_EQ(lines[4], QStringLiteral("File: answer.pdf (1 KB)"));
    EXPECT_EQ(lines[5], QStringLiteral("Received: 2024/03/10 18:04:59 UTC"));
    // Taken before the prefix is checked; if the line were too short, mid would just give an empty
    // string.
    const QString url = lines[6].mid(QStringLiteral("Receipt URL: ").size());
    ASSERT_TRUE(lines[6].startsWith(QStringLiteral("Receipt URL: file://")));
    EXPECT_TRUE(url.contains(QStringLiteral("/My%20Docs%20%28work%29/Tovra/Your%20Uploads/ABC123_S17%20%281234%29-Receipt.htm")))
        << url.toStdString();
    // QUrl leaves round brackets as they are, so getting %28 and %29 takes an extra encoding step
    // that this line holds in place.
    EXPECT_FALSE(url.contains(QLatin1Char('(')) || url.contains(QLatin1Char(')')) || url.contains(QLatin1Char(' ')));
    // The URL names exactly the page written, and that page is what was opened.
    EXPECT_EQ(QUrl(url).toLocalFile(), htm);
    // Exactly one address was opened, by the single call in the callback.
    ASSERT_EQ(launcher.Opened().size(), 1);
    EXPECT_EQ(launcher.Opened().at(0).toLocalFile(), htm);
    EXPECT_TRUE(boxes.Shown().isEmpty());

    QFile page(htm);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // Labels on the page are padded to 12 characters so that the values line up; the text receipt
    // uses one space.
    EXPECT_TRUE(html.contains(QStringLiteral("Exam ID:    S17 (1234)")));
    EXPECT_TRUE(html.contains(QStringLiteral("File:       answer.pdf (1 KB)")));
    EXPECT_TRUE(html.contains(QStringLiteral("Received:   2024/03/10 18:04:59 UTC")));
    // The name is escaped for the page only; the text file above holds the plain "Torts &
    // <Remedies>".
    EXPECT_TRUE(html.contains(QStringLiteral("Torts &amp; &lt;Remedies&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("Coupon Code: FREE<br>")));
    // The caller's record keeps its empty receipt URL.
    EXPECT_TRUE(upload.PaymentCharge()->ReceiptUrl().isEmpty());
}

TEST_F(ReceiptFixture, EachCopyNumberGetsItsOwnPairOfFiles)
{
    for (int copy : {1, 2}) {
        upload.SetCopyNumber(copy);
        TdlgPaymentReceipt_UploadFile dlg(nullptr);
        // Accepts directly instead of going through Run; the tick is still needed, or accept would
        // be refused.
        dialogs.Queue([](QDialog* d) {
            d->findChild<QCheckBox*>("cbxOK")->setChecked(true);
            d->accept();
        });
        dlg.Execute(&config, &event, &upload, configFolder);
        // The first copy has no suffix; the second adds "-2" inside the brackets, and the same
        // text goes into the file name and the Exam ID line.
        const QString exam = copy == 1 ? QStringLiteral("S17 (1234)") : QStringLiteral("S17 (1234-2)");
        EXPECT_EQ(dlg.TextReceiptFile(), Folder() + "ABC123_" + exam + ".txt");
        // value gives an empty string for a missing line, so an unreadable file fails the
        // comparison instead of stopping the program.
        EXPECT_EQ(ReadLines(dlg.TextReceiptFile()).value(3), "Exam ID: " + exam);
    }
    // Sorted by name: ")" comes before "-", so the pair of copy 1 is first, and "-Receipt.htm"
    // comes before ".txt".
    QStringList names = QDir(Folder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, QStringList({"ABC123_S17 (1234)-Receipt.htm", "ABC123_S17 (1234).txt",
                                  "ABC123_S17 (1234-2)-Receipt.htm", "ABC123_S17 (1234-2).txt"}));
}

TEST_F(ReceiptFixture, AServerReceiptUrlIsOpenedOnlyWhenItIsAWebAddress)
{
    struct Case {
        QString Url;
        bool Opened;
    };
    // Only http and https count, in either case. Other schemes, a bare path and a text that looks
    // like a command option are refused when the button is pressed, although the button is
    // visible.
    const Case cases[] = {
        {QStringLiteral("https://pay.example.com/receipts/r_1(a)"), true},
        {QStringLiteral("HTTP://pay.example.com/r"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("/Applications/Calculator.app"), false},
        {QStringLiteral("-a Terminal"), false},
    };
    for (const Case& c : cases) {
        upload.PaymentCharge()->SetReceiptUrl(c.Url);
        boxes.Clear();
        // The launcher keeps its record across the cases, so each one compares with the count
        // before it.
        const int opened = launcher.Opened().size();
        TdlgPaymentReceipt_UploadFile dlg(nullptr);
        Run(dlg, [&](TdlgPaymentReceipt_UploadFile& d) {
            EXPECT_TRUE(d.findChild<QPushButton*>("btnViewReceipt")->isVisible());
            d.btnViewReceiptClick();
        });
        QString shown = c.Url;
        // Opened and reported addresses have their brackets encoded: "r_1(a)" becomes
        // "r_1%28a%29".
        shown.replace("(", "%28").replace(")", "%29");
        if (c.Opened) {
            ASSERT_EQ(launcher.Opened().size(), opened + 1) << c.Url.toStdString();
            EXPECT_EQ(launcher.Opened().last().toString(QUrl::FullyEncoded).toLower(), shown.toLower());
            EXPECT_TRUE(boxes.Shown().isEmpty());
        } else {
            EXPECT_EQ(launcher.Opened().size(), opened) << c.Url.toStdString();
            EXPECT_EQ(boxes.LastText(), "Unable to open " + shown);
        }
        // With a server receipt there is no page, and the text receipt names the server's URL.
        EXPECT_TRUE(dlg.HtmlReceiptFile().isEmpty());
        // The text receipt keeps the address just as the server sent it, brackets included.
        EXPECT_EQ(ReadLines(dlg.TextReceiptFile()).value(6), "Receipt URL: " + c.Url);
    }
    // All six cases wrote to the same name, so a single text file remains, and no page beside it.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), QStringList{"ABC123_S17 (1234).txt"});

    // The launcher refusing a good address is told as well.
    upload.PaymentCharge()->SetReceiptUrl(QStringLiteral("https://pay.example.com/r"));
    // Has to be queued before Run, since the launcher is called while the dialog is shown.
    launcher.QueueResult(false);
    boxes.Clear();
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    Run(dlg, [](TdlgPaymentReceipt_UploadFile& d) { d.btnViewReceiptClick(); });
    EXPECT_EQ(boxes.LastText(), QStringLiteral("Unable to open https://pay.example.com/r"));
}

TEST_F(ReceiptFixture, TheClipboardGetsTheSixReceiptLinesAndSizesRoundDown)
{
    // 999 bytes come out as 0 KB, whether a KB is counted as 1000 or 1024, because the division
    // drops the rest.
    upload.FileData()->SetData(QByteArray(999, 'y'));
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    Run(dlg, [](TdlgPaymentReceipt_UploadFile& d) {
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(d.findChild<QPushButton*>("btnCopyToClipboard")));
    });
    const QStringList copied = clipboard.Text().split('\n');
    // Guards the fixed indexes below; the seventh entry is the empty rest after the last line
    // break.
    ASSERT_EQ(copied.size(), 7);   // six lines, each followed by a line break
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("Event Name: ")));
    EXPECT_EQ(copied[3], QStringLiteral("File: answer.pdf (0 KB)"));
    EXPECT_TRUE(copied[5].startsWith(QStringLiteral("Receipt URL: file://")));
    EXPECT_TRUE(copied[6].isEmpty());
    // What is copied is what is stored, without the "Saved: " line.
    EXPECT_EQ(ReadLines(dlg.TextReceiptFile()).mid(1), copied.mid(0, 6));
}

TEST_F(ReceiptFixture, AClipboardThatTakesNothingIsSaidSo)
{
    // Stands in for the scene's clipboard during this test and counts what it is offered.
    FormTestKit::TRefusingClipboard refusing;
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    Run(dlg, [](TdlgPaymentReceipt_UploadFile& d) {
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(d.findChild<QPushButton*>("btnCopyToClipboard")));
        // The dialog stays open after the box.
        EXPECT_TRUE(d.isVisible());
    });
    // One attempt and one message: a refused copy is not tried again.
    EXPECT_EQ(refusing.Offered, 1);
    EXPECT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.LastText(), QStringLiteral("Unable to copy to clipboard"));
}

TEST_F(ReceiptFixture, ClosingIsRefusedUntilTheConfirmationIsTicked)
{
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    // Queues its own callback because Run would tick the box before the refusals could be seen.
    dialogs.Queue([](QDialog* d) {
        auto* ok = d->findChild<QPushButton*>("btnOK");
        auto* tick = d->findChild<QCheckBox*>("cbxOK");
        EXPECT_FALSE(tick->isChecked());
        EXPECT_FALSE(ok->isEnabled());
        d->close();                                   // the window's close box
        EXPECT_TRUE(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        // Even a direct accept is refused, so the rule does not rest on the disabled button alone.
        d->accept();
        EXPECT_TRUE(d->isVisible());
        tick->setChecked(true);
        EXPECT_TRUE(ok->isEnabled());
        // Unticking has to disable the button again, so its state follows the box both ways.
        tick->setChecked(false);
        EXPECT_FALSE(ok->isEnabled());
        tick->setChecked(true);
        // With the tick set, the close box works just as well as the button.
        d->close();
        EXPECT_FALSE(d->isVisible());
    });
    dlg.Execute(&config, &event, &upload, configFolder);
    ASSERT_EQ(dialogs.Shown().size(), 1);
}

TEST_F(ReceiptFixture, AFolderThatCannotBeWrittenStillGivesTheDialogWithoutTheBrowserButton)
{
    // The configuration "folder" is a file: nothing can be created below it.
    QDir().mkpath(temp.path());
    const QString blocker = temp.path() + QStringLiteral("/not-a-folder");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Must be replaced before Run, which passes the folder on to Execute.
    configFolder = blocker;
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    // Starts as true so that a callback that never ran fails the check below.
    bool viewVisible = true;
    Run(dlg, [&](TdlgPaymentReceipt_UploadFile& d) {
        viewVisible = d.findChild<QPushButton*>("btnViewReceipt")->isVisible();
    });
    EXPECT_FALSE(viewVisible);
    // An empty path is how the dialog reports that a receipt was not written; Run has already
    // checked that it still closes as accepted.
    EXPECT_TRUE(dlg.TextReceiptFile().isEmpty());
    EXPECT_TRUE(dlg.ReceiptUrl().isEmpty());
    // The built text lacks the "Saved: " line, so the URL is at index 5 here and at 6 in the file.
    // Its label stays even without a value.
    EXPECT_EQ(dlg.BuildTextReceipt().value(5), QStringLiteral("Receipt URL: "));
}

TEST_F(ReceiptFixture, NamesFromOutsideStayInsideTheReceiptsFolder)
{
    // Neither a code read from a reply nor a typed ID can lead the files elsewhere.
    event.SetID(QStringLiteral("../../x"));
    // SetID only changes the case here and keeps dots and slashes, so the file names must be made
    // harmless later, when the dialog builds them.
    ASSERT_EQ(event.ID(), QStringLiteral("../../X"));
    upload.SetStudentID(QStringLiteral("../../../escaped/evil"));
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    Run(dlg);
    // An empty path would mean that nothing was written, and the folder check below would prove
    // nothing.
    ASSERT_FALSE(dlg.TextReceiptFile().isEmpty());
    ASSERT_FALSE(dlg.HtmlReceiptFile().isEmpty());
    for (const QString& file : {dlg.TextReceiptFile(), dlg.HtmlReceiptFile()})
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(Folder()).absolutePath());
    int count = 0;
    // Searches the whole temporary folder, so a file that landed beside or above the receipts
    // folder is found as well.
    QDirIterator it(temp.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_TRUE(path.startsWith(Folder())) << path.toStdString();
        ++count;
    }
    // Exactly the text receipt and the page: nothing extra, and neither one missing.
    EXPECT_EQ(count, 2);
}

} // namespace

// Tab runs the two buttons, the tick and Close; Return on the focused Copy copies; Space
// ticks; then Return closes; every control is named.
TEST_F(ReceiptFixture, TheKeyboardReachesEverythingAndReturnClosesOnlyOnceTicked)
{
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    bool closed = false;
    dialogs.Queue([&](QDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_EQ(FormKeys::FocusedName(d), "btnViewReceipt");
        // Three steps return to the start without passing btnOK, which is disabled while the box
        // is unticked.
        EXPECT_EQ(FormKeys::Walk(d, 3), "cbxOK btnCopyToClipboard btnViewReceipt");
        // With true the walk goes backwards. The three backward walks end on btnCopyToClipboard,
        // so the Return that follows presses that button.
        EXPECT_EQ(FormKeys::Walk(d, 2, true), "btnCopyToClipboard cbxOK");
        EXPECT_EQ(FormKeys::Walk(d, 1, true), "btnViewReceipt");
        EXPECT_EQ(FormKeys::Walk(d, 1, true), "btnCopyToClipboard");
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(clipboard.Text().startsWith(QStringLiteral("Event Name: ")));
        EXPECT_TRUE(d->isVisible());
        d->findChild<QCheckBox*>("cbxOK")->setFocus();
        // Return on the unticked box must not close the dialog.
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        // Space ticks the box, which enables btnOK and puts it next in the Tab order.
        FormKeys::Press(d, Qt::Key_Space);
        EXPECT_EQ(FormKeys::Walk(d, 1), "btnOK");
        // Focus leaves btnOK again, so the closing Return has to work from the tick itself.
        d->findChild<QCheckBox*>("cbxOK")->setFocus();
        FormKeys::Press(d, Qt::Key_Return);
        closed = !d->isVisible();
    });
    dlg.Execute(&config, &event, &upload, configFolder);
    EXPECT_TRUE(closed);
}

// A reply without the server's time shows no time at all, never the zero date.
TEST_F(ReceiptFixture, AnUnsetReceivedTimeIsLeftEmpty)
{
    // Zero stands for a time that was never set.
    upload.SetCreatedUTC(0);
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    Run(dlg, [](TdlgPaymentReceipt_UploadFile& d) {
        EXPECT_TRUE(d.findChild<QLabel*>("txtServerUTC")->text().isEmpty());
    });
    const QStringList lines = ReadLines(Folder() + QStringLiteral("ABC123_S17 (1234).txt"));
    ASSERT_EQ(lines.size(), 7);
    // The label stays with nothing after it, so the receipt keeps its seven lines and the others
    // their places.
    EXPECT_EQ(lines[5], QStringLiteral("Received: "));
}
