// The student activity list driven as a real window offscreen: its rows, their order and
// statuses, the check-out columns with accommodations, the widening for them, edits that
// change only the grid, and the exports from the button (which closes) and the menu.
#include "ui/files/Dlg_EventFiles_StudentsFMX.h"

#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "support/FilesFixture.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/FormKeys.h"
#include <functional>

using namespace FilesFixture;


namespace {

// Drives the student list as a shown window. Each test builds an event and calls Run, which queues
// a callback with the dialog double and then executes the dialog; the double hands the visible
// window to the callback, where the checks and key presses happen. When the callback returns or
// closes the window, Run gives back the result of Execute and keeps the final width for the test.
// The clock is fixed and the doubles are fixture members, so each test starts with empty queues
// and the same time.
class StudentsTest : public ::testing::Test {
protected:
    void SetUp() override { ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2026, 1, 15, 14, 3, 9); }); }
    // The clock override lives outside the fixture, so it is taken back here; otherwise the fixed
    // time would carry over to later tests in the same process.
    void TearDown() override { ZoltTime::SetClockForTests({}); }

    // Runs the list for event; body drives it while it is shown.
    bool Run(const TDO_Event_WithUploadedList& event, bool showAccomm,
             const std::function<void(TdlgEventFiles_Students&)>& body, int width = 290)
    {
        // Has to be queued before Execute: a dialog with nothing queued is rejected at once and
        // body would not run. Capturing body by reference works because Execute returns before Run
        // does.
        dialogs.Queue([&](QDialog* d) {
            auto* dlg = qobject_cast<TdlgEventFiles_Students*>(d);
            // A failed ASSERT leaves only this callback; Execute still returns and Run continues.
            ASSERT_NE(dlg, nullptr);
            body(*dlg);
        });
        TdlgEventFiles_Students dlg;
        // Sized before Execute, so that any widening by the dialog starts from the width the test
        // asked for.
        dlg.resize(width, 441);
        const bool result = dlg.Execute(&config, &event, showAccomm);
        // The dialog is local to Run, so its width is copied out before it is destroyed.
        closedWidth = dlg.width();
        return result;
    }

    // Gives one string per row with the cells joined by commas. A date brings its own comma ("Jan
    // 15, 2026"), and empty cells leave bare commas, as in "Dee,Not Started,,".
    static QStringList Rows(const TCheckGrid* grid)
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << grid->CellText(r, c);
            out << cells.join(QLatin1Char(','));
        }
        return out;
    }

    TDO_ClientConfig config;
    // The doubles take effect when constructed and give way when destroyed, so as members they
    // cover the whole test body.
    Seams::TTestDialogs dialogs;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestFileDialogs files;
    int closedWidth = 0;
};

} // namespace

TEST_F(StudentsTest, EveryStudentWithStatusSortedByID)
{
    // An uploaded "bo" sorts after a not-started "Ab" and before "Cy": letter case ignored.
    auto event = Event(true, false);
    // The fixture event already has students in this list; without clearing it they would show up
    // as extra rows.
    event->Students_WithoutAnUpload().clear();
    event->Students_WhoHaveUploaded_AddEntry(Student(QStringLiteral("bo"), At(9, 0)));
    event->Students_WhoHaveUploaded_AddEntry(Student(QStringLiteral("Zoe"), At(9, 5)));
    event->Students_WithoutAnUpload_AddEntry(Student(QStringLiteral("Cy"), At(9, 20)));
    // A check-out time of 0 gives "Not Started", while Cy with 9:20 in the same list gives
    // "Started".
    event->Students_WithoutAnUpload_AddEntry(Student(QStringLiteral("Ab"), 0));
    bool result = true;
    result = Run(*event, false, [](TdlgEventFiles_Students& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Student Activity");
        ASSERT_EQ(dlg.gridStudents->columnCount(), 2);
        EXPECT_EQ(dlg.gridStudents->horizontalHeaderItem(0)->text(), "Student ID");
        EXPECT_EQ(dlg.gridStudents->horizontalHeaderItem(1)->text(), "Status");
        EXPECT_EQ(Rows(dlg.gridStudents),
                  QStringList({"Ab,Not Started", "bo,Uploaded", "Cy,Started", "Zoe,Uploaded"}));
        // Each row keeps its student entry, also after sorting.
        for (int r = 0; r < dlg.gridStudents->rowCount(); ++r) {
            // Comparing the entry's ID with the cell catches a sort that moves the texts but
            // leaves the records behind.
            auto* entry = dlg.gridStudents->Record<TDO_Event_StudentEntry>(r);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->ID(), dlg.gridStudents->CellText(r, 0));
        }
    });
    // The callback leaves the window open, so the double rejects it and Execute returns false.
    EXPECT_FALSE(result);
    EXPECT_EQ(closedWidth, 290);
}

TEST_F(StudentsTest, EveryoneUploadedListsOnlyUploadedRows)
{
    auto event = Event(true, false);
    // The entries are copied, and the source list is cleared only after the loop, because clearing
    // it during the walk would invalidate the iteration.
    for (auto& s : event->Students_WithoutAnUpload())
        event->Students_WhoHaveUploaded_AddEntry(std::make_unique<TDO_Event_StudentEntry>(*s));
    event->Students_WithoutAnUpload().clear();
    Run(*event, false, [](TdlgEventFiles_Students& dlg) {
        EXPECT_EQ(Rows(dlg.gridStudents), QStringList({"Ann,Uploaded", "Bob,Uploaded", "Cy,Uploaded", "Dee,Uploaded"}));
    });
}

TEST_F(StudentsTest, AccommodationsAddCheckOutColumnsAndWidenANarrowWindow)
{
    auto event = Event();
    Run(
        *event, true,
        [](TdlgEventFiles_Students& dlg) {
            ASSERT_EQ(dlg.gridStudents->columnCount(), 4);
            EXPECT_EQ(dlg.gridStudents->horizontalHeaderItem(2)->text(), "Check Out Date");
            EXPECT_EQ(dlg.gridStudents->horizontalHeaderItem(3)->text(), "Check Out Time");
            // New York time; Dee never checked out, so her cells stay empty.
            EXPECT_EQ(Rows(dlg.gridStudents),
                      QStringList({"Ann,Uploaded,Jan 15, 2026,04:00:00", "Bob,Uploaded,Jan 15, 2026,04:10:00",
                                   "Cy,Started,Jan 15, 2026,04:20:00", "Dee,Not Started,,"}));
            // The window was opened at 200, so 490 is the dialog's doing. The run at 600 below
            // shows that it is a minimum and not an amount added.
            EXPECT_EQ(dlg.width(), 490);
        },
        200);
    // A window already wider keeps its width.
    Run(*event, true, [](TdlgEventFiles_Students& dlg) { EXPECT_EQ(dlg.width(), 600); }, 600);
}

TEST_F(StudentsTest, EditsChangeOnlyTheGrid)
{
    auto event = Event();
    Run(*event, false, [&](TdlgEventFiles_Students& dlg) {
        TCheckGrid* grid = dlg.gridStudents;
        grid->setFocus();
        // Rows 0 to 3 are Ann, Bob, Cy and Dee, so row 3 is the last one.
        grid->setCurrentCell(3, 0);
        QTest::keyClick(grid, Qt::Key_Return);   // Enter on the last row appends one
        EXPECT_EQ(grid->rowCount(), 5);
        grid->setCurrentCell(1, 0);
        QTest::keyClick(grid, Qt::Key_Delete);   // does nothing
        EXPECT_EQ(grid->rowCount(), 5);
        grid->setCurrentCell(0, 1);
        QTest::keyClick(grid, Qt::Key_F2);
        // The cell editor is a child of the viewport and exists only while a cell is being edited,
        // so it is looked up after F2.
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("X"));
        // Sent to the editor, Return commits the text; sent to the grid on its last row, it
        // appended a row above.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(grid->CellText(0, 1).endsWith("X"));
        EXPECT_EQ(grid->CellText(1, 0), "Bob");
    });
    // The caller's event is untouched.
    EXPECT_EQ(event->Students_WhoHaveUploaded().size(), 2u);
    // Two and two as before: the appended row has reached neither list.
    EXPECT_EQ(event->Students_WithoutAnUpload().size(), 2u);
}

TEST_F(StudentsTest, ExportFromTheButtonClosesFromTheMenuDoesNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csvName = dir.filePath(QStringLiteral("students.csv"));
    const QString xmlName = dir.filePath(QStringLiteral("students.xml"));
    // Names are handed out in the order queued: the menu export comes first and gets the XML name,
    // the button gets the CSV name. The suffix of the chosen name decides the format.
    files.QueueFileName(xmlName);
    files.QueueFileName(csvName);
    auto event = Event();
    bool stillOpenAfterMenu = false;
    bool closedByButton = false;
    Run(*event, true, [&](TdlgEventFiles_Students& dlg) {
        ASSERT_EQ(dlg.popupStudents->actions().size(), 1);
        EXPECT_EQ(dlg.popupStudents->actions()[0]->text(), "Export...");
        // Triggers the action directly, without opening the menu, which would wait for input.
        dlg.popupStudents->actions()[0]->trigger();
        stillOpenAfterMenu = dlg.isVisible();
        QTest::mouseClick(dlg.btnExport, Qt::LeftButton);
        closedByButton = !dlg.isVisible();
    });
    EXPECT_TRUE(stillOpenAfterMenu);
    EXPECT_TRUE(closedByButton);
    ASSERT_EQ(files.Requests().size(), 2);
    // The stamp is the fixed clock in New York time: 14:03 UTC on January 15 is 09:03 there, five
    // hours behind.
    EXPECT_EQ(files.Requests()[0].FileName, "ABC123_Students_20260115-0903");
    EXPECT_EQ(files.Requests()[0].Title, "Export...");

    QFile csv(csvName);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QByteArray c = csv.readAll();
    // Drops a UTF-8 byte order mark, if there is one, so that the first line starts with its
    // quote.
    if (c.startsWith("\xEF\xBB\xBF"))
        c = c.mid(3);
    const QList<QByteArray> lines = c.split('\n');
    // A header and four students make five lines; a line end after the last one adds an empty
    // piece, hence "at least".
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0].trimmed(), "\"Student ID\",\"Status\",\"Check Out Date\",\"Check Out Time\"");
    EXPECT_EQ(lines[1].trimmed(), "\"Ann\",\"Uploaded\",\"Jan 15, 2026\",\"04:00:00\"");
    EXPECT_EQ(lines[4].trimmed(), "\"Dee\",\"Not Started\",\"\",\"\"");

    QFile xml(xmlName);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    QByteArray x = xml.readAll();
    // Takes out line ends and indentation so that nested elements match as one run of text. Single
    // spaces, as in "Not Started", stay.
    x.replace("\n", "").replace("  ", "");
    EXPECT_TRUE(x.contains("<uploaded_ABC123><file><StudentID>Ann</StudentID><Status>Uploaded</Status>"
                           "<CheckOutDate>Jan 15, 2026</CheckOutDate><CheckOutTime>04:00:00</CheckOutTime></file>"))
        << x.constData();
    // Empty cells are left out.
    EXPECT_TRUE(x.contains("<file><StudentID>Dee</StudentID><Status>Not Started</Status></file>")) << x.constData();
}

// Tab runs the grid, Export and Close; Return on the focused Close closes, Escape too; the
// grid and the buttons are named.
TEST_F(StudentsTest, TheKeyboardReachesTheButtonsAndEveryControlIsNamed)
{
    auto event = FilesFixture::Event();
    Run(*event, true, [&](TdlgEventFiles_Students& d) {
        ASSERT_TRUE(FormKeys::Ready(&d));
        EXPECT_EQ(FormKeys::FocusedName(&d), "gridStudents");
        EXPECT_TRUE(FormKeys::Unnamed(&d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(&d));
        d.findChild<QPushButton*>(QStringLiteral("btnExport"))->setFocus();
        EXPECT_EQ(FormKeys::Walk(&d, 2), "btnCancel gridStudents");
        // The walk ended on the grid, where Return would act on a cell, so the focus is put on the
        // button first.
        d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->setFocus();
        FormKeys::Press(&d, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    });
    // Leaving through this button counts as a rejection, the same result as a window left open.
    EXPECT_EQ(dialogs.Shown().last().Result, int(QDialog::Rejected));
    Run(*event, false, [&](TdlgEventFiles_Students& d) {
        FormKeys::Press(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
}
