// The grid layer driven on the live widget: the header check box, row check boxes and the
// records kept with rows, Enter on the last row, edits refused or changed by the hook,
// columns per accommodation mode, plain-text cells and the context menu; the keyboard (Tab
// and Shift+Tab out of the grid, from an open editor too, Space, the menu key), the
// Control-click, the focus frame, the header box above the rows' boxes and long column
// headers that wrap or are cut at their end; for long lists,
// finding rows by record through every kind of change, ticking by records shown in another
// order than the list's, and rows filled in a batch; the cells against plain table items,
// and sorts against a stable sort of the rows.
#include "ui/kit/Grid_CheckGrid.h"

#include "support/FormTestKit.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <QWindow>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include "support/WaitFor.h"

namespace {

struct TEntry {
    QString ID;
};

// Where the check box of a row's first cell is, as the delegate places it (viewport
// coordinates).
QPoint RowBoxIn(const TCheckGrid& grid, int row)
{
    QStyleOptionViewItem opt;
    opt.initFrom(grid.viewport());
    opt.rect = grid.visualItemRect(grid.item(row, 0));
    opt.features = QStyleOptionViewItem::HasCheckIndicator;
    opt.state |= QStyle::State_Enabled;
    return grid.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &grid).center();
}

const QList<TGridColumn> kColumns = {
    {QString(), 30, gckCheck, false, false},
    {QStringLiteral("Student ID"), 150, gckText, false, false},
    {QStringLiteral("Password"), 120, gckText, false, false},
    {QStringLiteral("Accommodation (in minutes)"), 80, gckNumber, false, true},
    {QStringLiteral("Check Out Date"), 100, gckText, true, true},
};

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = std::make_unique<TCheckGrid>();
        grid->resize(600, 300);
        grid->SetupColumns(kColumns, true);
        for (int i = 0; i < 3; ++i) {
            entries.push_back(std::make_unique<TEntry>(TEntry{QStringLiteral("S%1").arg(i)}));
            grid->EnsureRows(i + 1);
            grid->SetCellText(i, 1, entries.back()->ID);
            grid->SetRowRecord(i, entries.back().get());
        }
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    // Where the check box of a row's first cell is, as the delegate computes it.
    QPoint RowCheckPoint(int row) const
    {
        QStyleOptionViewItem opt;
        opt.initFrom(grid->viewport());
        opt.rect = grid->visualItemRect(grid->item(row, 0));
        opt.features = QStyleOptionViewItem::HasCheckIndicator;
        opt.state |= QStyle::State_Enabled;
        return grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, grid.get()).center();
    }

    void ClickHeaderBox()
    {
        QTest::mouseClick(grid->CheckHeader()->viewport(), Qt::LeftButton, {},
                          grid->CheckHeader()->CheckBoxRect().center());
    }

    QLineEdit* StartEdit(int row, int column)
    {
        grid->setFocus();
        grid->setCurrentCell(row, column);
        QTest::keyClick(grid.get(), Qt::Key_F2);
        return qobject_cast<QLineEdit*>(QApplication::focusWidget());
    }

    std::unique_ptr<TCheckGrid> grid;
    std::vector<std::unique_ptr<TEntry>> entries;
};

} // namespace

TEST_F(GridTest, HeaderBoxTicksAndClearsEveryRow)
{
    QSignalSpy clicks(grid.get(), &TCheckGrid::checkBoxClicked);
    ClickHeaderBox();
    EXPECT_TRUE(grid->HeaderChecked());
    EXPECT_EQ(grid->CountCheckedRows(), 3);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), -1);

    ClickHeaderBox();
    EXPECT_FALSE(grid->HeaderChecked());
    EXPECT_EQ(grid->CountCheckedRows(), 0);
    EXPECT_EQ(clicks.size(), 2);

    // A press on the section's edge belongs to the resize handle, not to the box.
    const QPoint edge(grid->CheckHeader()->sectionSize(0) - 1, grid->CheckHeader()->height() / 2);
    QTest::mouseClick(grid->CheckHeader()->viewport(), Qt::LeftButton, {}, edge);
    EXPECT_FALSE(grid->HeaderChecked());
    EXPECT_EQ(clicks.size(), 2);
}

TEST_F(GridTest, RowBoxesAndRecords)
{
    QSignalSpy clicks(grid.get(), &TCheckGrid::checkBoxClicked);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowCheckPoint(1));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(grid->CheckedRows(), QList<int>{1});
    EXPECT_EQ(grid->CheckedRecords<TEntry>(), QList<TEntry*>{entries[1].get()});
    EXPECT_FALSE(grid->HeaderChecked());

    // Programmatic ticks are not user clicks.
    grid->SetRowChecked(2, true);
    grid->SetAllChecked(false);
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(grid->CountCheckedRows(), 0);

    EXPECT_EQ(grid->FindRow(entries[2].get()), 2);
    EXPECT_EQ(grid->Record<TEntry>(0), entries[0].get());
    TEntry stranger;
    EXPECT_EQ(grid->FindRow(&stranger), -1);
    EXPECT_EQ(grid->FindRow(nullptr), -1);
    EXPECT_EQ(grid->RowRecord(99), nullptr);
}

TEST_F(GridTest, SortingCarriesRecordsAndTicks)
{
    grid->SetCellText(0, 1, QStringLiteral("b"));
    grid->SetCellText(1, 1, QStringLiteral("C"));
    grid->SetCellText(2, 1, QStringLiteral("a"));
    grid->SetRowChecked(1, true);
    grid->SortRows(1);
    EXPECT_EQ(grid->CellText(0, 1), QStringLiteral("a"));
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("b"));
    EXPECT_EQ(grid->CellText(2, 1), QStringLiteral("C"));
    EXPECT_EQ(grid->Record<TEntry>(0), entries[2].get());
    EXPECT_EQ(grid->Record<TEntry>(2), entries[1].get());
    EXPECT_EQ(grid->CheckedRows(), QList<int>{2});
}

TEST_F(GridTest, ColumnsFollowTheAccommodationMode)
{
    grid->SetAllChecked(true);
    grid->SetupColumns(kColumns, false);
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(grid->HeaderChecked());
    EXPECT_TRUE(grid->CheckHeader()->HasCheckBox());
    EXPECT_EQ(grid->columnWidth(1), 150);
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Password"));

    grid->SetupColumns(kColumns, true);
    EXPECT_EQ(grid->columnCount(), 5);
    EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), QStringLiteral("Accommodation (in minutes)"));

    // A grid without a check-box column keeps records in its first text column.
    grid->SetupColumns({{QStringLiteral("Student ID"), 150}, {QStringLiteral("Status"), 80}});
    EXPECT_FALSE(grid->HasCheckColumn());
    EXPECT_FALSE(grid->CheckHeader()->HasCheckBox());
    grid->EnsureRows(1);
    grid->SetCellText(0, 0, QStringLiteral("S9"));
    grid->SetRowRecord(0, entries[0].get());
    EXPECT_EQ(grid->CellText(0, 0), QStringLiteral("S9"));
    EXPECT_EQ(grid->FindRow(entries[0].get()), 0);
    EXPECT_EQ(grid->Snapshot().Headers, (QStringList{QStringLiteral("Student ID"), QStringLiteral("Status")}));
}

TEST_F(GridTest, SnapshotLeavesOutTheCheckColumn)
{
    grid->SetCellText(0, 2, QStringLiteral("pw"));
    grid->SetRowChecked(0, true);
    const TGridSnapshot s = grid->Snapshot();
    EXPECT_EQ(s.Headers, (QStringList{QStringLiteral("Student ID"), QStringLiteral("Password"),
                                      QStringLiteral("Accommodation (in minutes)"), QStringLiteral("Check Out Date")}));
    ASSERT_EQ(s.Rows.size(), 3);
    EXPECT_EQ(s.Rows[0], (QStringList{QStringLiteral("S0"), QStringLiteral("pw"), QString(), QString()}));
}

TEST_F(GridTest, EnterMovesDownAndAppendsAfterTheLastRow)
{
    QList<int> appended;
    grid->OnRowAppended = [&](int row) {
        appended.append(row);
        grid->SetCellText(row, 1, QStringLiteral("New Student_Copy"));
    };

    // Without the option Enter stops on the last row.
    grid->setFocus();
    grid->setCurrentCell(2, 1);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->currentRow(), 2);

    grid->SetAppendRowOnEnter(true);
    grid->setCurrentCell(1, 1);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_TRUE(appended.isEmpty());

    QTest::keyClick(grid.get(), Qt::Key_Enter);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->currentRow(), 3);
    EXPECT_EQ(grid->currentColumn(), 1);
    EXPECT_EQ(appended, QList<int>{3});
    EXPECT_EQ(grid->CellText(3, 1), QStringLiteral("New Student_Copy"));
    EXPECT_FALSE(grid->IsRowChecked(3));

    // Enter in an editor on the last row commits the edit and appends exactly one row.
    QLineEdit* editor = StartEdit(3, 2);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("1234"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EVENTUALLY((grid->rowCount()) == (5), 5000);
    QApplication::processEvents();
    EXPECT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(grid->CellText(3, 2), QStringLiteral("1234"));
    EXPECT_EQ(grid->currentRow(), 4);
    EXPECT_EQ(appended, (QList<int>{3, 4}));

    // Leaving an editor for another row commits it and stays on the row clicked.
    editor = StartEdit(4, 2);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("77"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 2)).center());
    EXPECT_EVENTUALLY(!grid->IsEditing(), 5000);
    QApplication::processEvents();
    EXPECT_EQ(grid->CellText(4, 2), QStringLiteral("77"));
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->rowCount(), 5);
    editor = StartEdit(4, 2);
    ASSERT_NE(editor, nullptr);
    grid->setCurrentCell(0, 2);
    QApplication::processEvents();
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->rowCount(), 5);
}

TEST_F(GridTest, EditHookRefusesOrChangesTheText)
{
    QList<QString> edited;
    grid->OnValidateEdit = [](int row, int column, QString& text) {
        Q_UNUSED(row);
        if (column != 1)
            return true;
        text = text.trimmed();
        if (text.isEmpty())
            return false;
        if (text.compare(QStringLiteral("S2"), Qt::CaseInsensitive) == 0)
            text += QStringLiteral("_Copy");
        return true;
    };
    grid->OnEdited = [&](int row, int column, const QString& text) {
        edited.append(QStringLiteral("%1,%2:%3").arg(row).arg(column).arg(text));
    };

    const struct { const char* typed; const char* shown; bool accepted; } cases[] = {
        {"   ", "S0", false},
        {" s2 ", "s2_Copy", true},
        {"Renamed", "Renamed", true},
    };
    for (const auto& c : cases) {
        QLineEdit* editor = StartEdit(0, 1);
        ASSERT_NE(editor, nullptr) << c.typed;
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromUtf8(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EVENTUALLY(!grid->IsEditing(), 5000);
        EXPECT_EQ(grid->CellText(0, 1), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(edited.isEmpty() ? QString() : edited.last(),
                  c.accepted ? QStringLiteral("0,1:") + QString::fromUtf8(c.shown) : QString())
            << c.typed;
        edited.clear();
    }

    // The number column takes digits only; read-only columns and disabled editing open
    // no editor.
    QLineEdit* editor = StartEdit(1, 3);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("1a2-"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EVENTUALLY((grid->CellText(1, 3)) == (QStringLiteral("12")), 5000);

    StartEdit(1, 4);
    EXPECT_FALSE(grid->IsEditing());
    grid->SetEditingEnabled(false);
    StartEdit(1, 2);
    EXPECT_FALSE(grid->IsEditing());
}

TEST_F(GridTest, CellsShowPlainTextAndKeysDoNothingElse)
{
    const QString markup = QStringLiteral("<b>WWWW</b>");
    grid->SetCellText(0, 2, markup);
    // Shown as rich text, the column would need the width of a bold "WWWW" only.
    grid->resizeColumnToContents(2);
    EXPECT_GE(grid->columnWidth(2), grid->fontMetrics().horizontalAdvance(markup));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    grid->setFocus();
    grid->setCurrentCell(0, 2);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->CellText(0, 2), markup);
}

TEST_F(GridTest, RightClickOpensTheDialogsMenu)
{
    QMenu menu;
    QAction* act = menu.addAction(QStringLiteral("Export..."));
    grid->SetContextMenu(&menu);
    const QPoint at = grid->visualItemRect(grid->item(1, 1)).center();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &ev);
    EXPECT_EVENTUALLY(menu.isVisible(), 5000);
    EXPECT_EQ(menu.actions(), QList<QAction*>{act});
    menu.close();
}

// ---------------------------------------------------------------------------------------
// The grid among other controls: the keyboard, the mouse with the Control key, the focus

namespace {

// A window with an edit, the grid and a button, in that order; keys and clicks go to the
// window as a user's do.
class GridInWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(700, 320);
        auto* layout = new QHBoxLayout(&window);
        before = new QLineEdit(&window);
        before->setObjectName(QStringLiteral("txtBefore"));
        grid = new TCheckGrid(&window);
        after = new QPushButton(QStringLiteral("After"), &window);
        layout->addWidget(before);
        layout->addWidget(grid, 1);
        layout->addWidget(after);
        grid->SetupColumns(kColumns, true);
        for (int i = 0; i < 3; ++i) {
            grid->EnsureRows(i + 1);
            grid->SetCellText(i, 1, QStringLiteral("S%1").arg(i));
        }
        menu.addAction(QStringLiteral("Export..."));
        grid->SetContextMenu(&menu);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { menu.close(); }

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), Qt::Key(key), mods);
    }
    QPoint CellInWindow(int row, int column) const
    {
        return grid->viewport()->mapTo(&window, grid->visualItemRect(grid->item(row, column)).center());
    }
    // Focus on the grid at a cell, as a click on it would leave it (without ticking).
    void FocusCell(int row, int column)
    {
        grid->setFocus(Qt::TabFocusReason);
        grid->setCurrentCell(row, column);
        ASSERT_TRUE(grid->hasFocus());
    }

    QWidget window;
    QLineEdit* before = nullptr;
    TCheckGrid* grid = nullptr;
    QPushButton* after = nullptr;
    QMenu menu;
};

} // namespace

TEST_F(GridInWindowTest, TabAndShiftTabLeaveTheGridAndTheArrowsMoveInside)
{
    FocusCell(0, 1);
    // The arrows move between cells and rows.
    Key(Qt::Key_Right);
    EXPECT_EQ(grid->currentColumn(), 2);
    Key(Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_TRUE(grid->hasFocus());

    // Tab from a grid with rows goes on to the next control; Shift+Tab comes back and goes on
    // to the one before, also from the last cell of the last row.
    Key(Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(grid->hasFocus());
    grid->setCurrentCell(2, grid->columnCount() - 1);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    Key(Qt::Key_Tab);
    EXPECT_TRUE(grid->hasFocus());
    Key(Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());

    // Tab in an open editor stores the text and leaves the grid, as does Shift+Tab.
    for (const bool forward : {true, false}) {
        FocusCell(1, 2);
        Key(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, forward ? QStringLiteral("pw-tab") : QStringLiteral("pw-back"));
        if (forward)
            Key(Qt::Key_Tab);
        else
            Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EVENTUALLY(!grid->IsEditing(), 5000);
        EXPECT_EQ(grid->CellText(1, 2), forward ? QStringLiteral("pw-tab") : QStringLiteral("pw-back"));
        EXPECT_TRUE(forward ? after->hasFocus() : before->hasFocus()) << forward;
    }
}

TEST_F(GridInWindowTest, SpaceTicksTheCurrentRowAsAClickDoes)
{
    QSignalSpy clicks(grid, &TCheckGrid::checkBoxClicked);
    FocusCell(1, 1);
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->CheckedRows(), QList<int>{1});
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(grid->IsEditing());   // Space opens no editor in an editable cell
    EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("S1"));
    Key(Qt::Key_Down);
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->CheckedRows(), (QList<int>{1, 2}));
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->CheckedRows(), QList<int>{1});
    EXPECT_EQ(clicks.size(), 3);

    // A grid without a check-box column: Space types into the cell as any key does.
    grid->SetupColumns({{QStringLiteral("Student ID"), 150}});
    grid->EnsureRows(1);
    FocusCell(0, 0);
    Key(Qt::Key_Space);
    EXPECT_TRUE(grid->IsEditing());
}

TEST_F(GridInWindowTest, MenuKeyAndControlClickOpenTheSameMenuAsARightClick)
{
    struct TCase {
        const char* How;
        std::function<void()> Open;
        int Row;   // the current row after it
    };
    const TCase cases[] = {
        {"menu key", [&] { FocusCell(1, 1); Key(Qt::Key_Menu); }, 1},
        {"Shift+F10", [&] { FocusCell(2, 2); Key(Qt::Key_F10, Qt::ShiftModifier); }, 2},
        {"Control-click", [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::ControlModifier, CellInWindow(2, 1)); }, 2},
        {"Control-click on a row's box", [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::ControlModifier, CellInWindow(0, 0)); }, 0},
        {"right click", [&] { QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, CellInWindow(1, 2)); }, 1},
    };
    for (const TCase& c : cases) {
        menu.close();
        grid->SetAllChecked(false);
        grid->setCurrentCell(-1, -1);
        c.Open();
        EXPECT_EVENTUALLY(menu.isVisible(), 5000);
        EXPECT_EQ(grid->currentRow(), c.Row) << c.How;
        // The menu opens by the cell, and nothing is ticked or edited on the way.
        EXPECT_LE((menu.pos() - grid->viewport()->mapToGlobal(grid->visualItemRect(grid->item(c.Row, 0)).topLeft())).y(),
                  grid->rowHeight(c.Row) + 2) << c.How;
        EXPECT_EQ(grid->CountCheckedRows(), 0) << c.How;
        EXPECT_FALSE(grid->IsEditing()) << c.How;
    }
    // A plain click after a Control-click works as ever: it ticks the box it hits.
    menu.close();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      grid->viewport()->mapTo(&window, RowBoxIn(*grid, 0)), 500);
    EXPECT_EQ(grid->CheckedRows(), QList<int>{0});
}

TEST_F(GridInWindowTest, FocusedGridShowsItAndTheHeaderBoxStandsAboveTheRowBoxes)
{
    // Focused and unfocused look different, also without rows (nothing else would show it).
    grid->ClearRows();
    before->setFocus();
    QApplication::processEvents();
    const QImage unfocused = grid->grab().toImage();
    Key(Qt::Key_Tab);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_NE(grid->grab().toImage(), unfocused);

    grid->EnsureRows(1);
    const QRect header = grid->CheckHeader()->CheckBoxRect();
    const QPoint row = RowBoxIn(*grid, 0);
    EXPECT_EQ(header.center().x(), row.x());
    EXPECT_TRUE(grid->CheckHeader()->rect().contains(header));
}

TEST_F(GridInWindowTest, LongHeadersWrapOrAreCutAtTheirEnd)
{
    TCheckHeaderView* header = grid->CheckHeader();
    const QFontMetrics fm = header->fontMetrics();
    const int oneLine = header->height();
    // Column 3, "Accommodation (in minutes)", 80 wide: too long for one line.
    const QStringList lines = header->SectionLines(3);
    ASSERT_EQ(lines.size(), TCheckHeaderView::kMaxTextLines);
    for (const QString& line : lines)
        EXPECT_LE(fm.horizontalAdvance(line), header->SectionTextRoom(3).width()) << line.toStdString();
    EXPECT_GE(header->height(), 2 * fm.lineSpacing());

    // Cut short: the whole text is the header's tool tip.
    const QPoint at(header->sectionViewportPosition(3) + 10, header->height() / 2);
    QHelpEvent tip(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &tip);
    EXPECT_EVENTUALLY(QToolTip::isVisible(), 5000);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Accommodation (in minutes)"));
    QToolTip::hideText();

    // Wide enough for one line: the header is one line high again.
    grid->setColumnWidth(3, fm.horizontalAdvance(QStringLiteral("Accommodation (in minutes)")) + 40);
    EXPECT_EQ(header->SectionLines(3), QStringList{QStringLiteral("Accommodation (in minutes)")});
    EXPECT_EVENTUALLY(header->height() < 2 * fm.lineSpacing(), 5000);
    EXPECT_LT(header->height(), oneLine);
}

TEST(GridHeaderText, WrapsAtSpacesAndCutsAtTheEnd)
{
    QWidget w;
    const QFontMetrics fm = w.fontMetrics();
    const auto width = [&](const char* text) { return fm.horizontalAdvance(QString::fromUtf8(text)); };
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char* Text;
        int Width;
        QStringList Lines;   // empty: check the rules only
    } cases[] = {
        {"Student ID", width("Student ID"), {QStringLiteral("Student ID")}},
        {"Question OPEN Date", width("Question OPEN") + 2, {QStringLiteral("Question OPEN"), QStringLiteral("Date")}},
        {"Check Out Date", width("Check Out") + 2, {QStringLiteral("Check Out"), QStringLiteral("Date")}},
        {"Accommodation (in minutes)", width("(in minutes)") + 2, {}},
        {"A long header text of many words", width("A long") + 2, {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        const QStringList lines = TCheckHeaderView::WrapText(text, fm, c.Width, 2);
        if (!c.Lines.isEmpty()) {
            EXPECT_EQ(lines, c.Lines) << c.Text;
        }
        ASSERT_FALSE(lines.isEmpty()) << c.Text;
        EXPECT_LE(lines.size(), 2) << c.Text;
        for (const QString& line : lines) {
            EXPECT_LE(fm.horizontalAdvance(line), c.Width) << c.Text;
            // Whole words of the text, or a piece of it cut at its end.
            EXPECT_TRUE(line.endsWith(ellipsis) || text.contains(line)) << c.Text << ": " << line.toStdString();
            EXPECT_TRUE(text.contains(QString(line).remove(ellipsis))) << line.toStdString();
        }
    }
    // A word longer than the line is cut at its end; the next line goes on with the text.
    const QStringList accomm = TCheckHeaderView::WrapText(QStringLiteral("Accommodation (in minutes)"), fm,
                                                          width("(in minutes)") + 2, 2);
    ASSERT_EQ(accomm.size(), 2);
    EXPECT_TRUE(accomm[0].endsWith(ellipsis));
    EXPECT_TRUE(QStringLiteral("Accommodation").startsWith(QString(accomm[0]).remove(ellipsis)));
    EXPECT_EQ(accomm[1], QStringLiteral("(in minutes)"));
    // More text than two lines hold: the last line ends with the ellipsis.
    const QStringList many = TCheckHeaderView::WrapText(QStringLiteral("A long header text of many words"), fm,
                                                        width("A long") + 2, 2);
    ASSERT_EQ(many.size(), 2);
    EXPECT_EQ(many[0], QStringLiteral("A long"));
    EXPECT_TRUE(many[1].endsWith(ellipsis));
}

// ---------------------------------------------------------------------------------------
// Records of long lists: the index behind FindRow and rows filled in a batch

namespace {

// Each record's first row, found the slow way: row by row.
std::map<const void*, int> ScanRows(const TCheckGrid& grid)
{
    std::map<const void*, int> first;
    for (int r = 0; r < grid.rowCount(); ++r)
        first.emplace(grid.RowRecord(r), r);   // keeps the first
    return first;
}

int RowIn(const std::map<const void*, int>& rows, const void* rec)
{
    const auto it = rows.find(rec);
    return it == rows.end() ? -1 : it->second;
}

class GridRecordsTest : public ::testing::Test {
protected:
    static constexpr int kRows = 3000;

    void SetUp() override
    {
        for (int i = 0; i < kRows; ++i)
            entries.push_back(std::make_unique<TEntry>(TEntry{QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'))}));
        grid.resize(600, 300);
        grid.SetupColumns(kColumns, true);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // Fills the grid in a batch with the entries in the order given (row r shows order[r]).
    void FillInOrder(const std::vector<int>& order)
    {
        grid.ClearRows();
        const TCheckGrid::TRowBatch batch(grid, int(order.size()));
        for (int r = 0; r < int(order.size()); ++r) {
            grid.SetCellText(r, 1, entries[size_t(order[size_t(r)])]->ID);
            grid.SetRowRecord(r, entries[size_t(order[size_t(r)])].get());
        }
    }

    // A fixed permutation in which no entry keeps its place near its list position.
    static std::vector<int> Shuffled(int n)
    {
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[size_t(i)] = int((qint64(i) * 1237 + 11) % n);   // 1237 is prime to 3000
        return order;
    }

    TCheckGrid grid;
    std::vector<std::unique_ptr<TEntry>> entries;
};

} // namespace

TEST_F(GridRecordsTest, FindRowFollowsEveryChangeOfRowsAndRecords)
{
    TEntry stranger;
    const struct {
        const char* Change;
        std::function<void()> Apply;
    } steps[] = {
        {"filled in a batch, shuffled", [&] { FillInOrder(Shuffled(kRows)); }},
        {"rows removed", [&] {
             grid.RemoveRow(0);
             grid.RemoveRow(1500);
             grid.RemoveRow(grid.rowCount() - 1);
         }},
        {"sorted by the text", [&] { grid.SortRows(1); }},
        {"a record shown twice: the first row counts", [&] {
             grid.SetRowRecord(20, grid.RowRecord(10));
             grid.SetRowRecord(5, grid.RowRecord(10));
         }},
        {"a row without its record", [&] { grid.SetRowRecord(7, nullptr); }},
        {"rows appended one by one", [&] {
             grid.EnsureRows(grid.rowCount() + 2);
             grid.SetRowRecord(grid.rowCount() - 1, &stranger);
         }},
        {"a row inserted at the top by the table itself", [&] { grid.insertRow(0); }},
        {"a first cell replaced by the table itself", [&] { grid.setItem(100, 0, new QTableWidgetItem); }},
        {"a second batch after the rows", [&] {
             const int first = grid.rowCount();
             const TCheckGrid::TRowBatch batch(grid, 3);
             for (int i = 0; i < 3; ++i)
                 grid.SetRowRecord(first + i, entries[size_t(i)].get());
         }},
        {"filled again in list order", [&] {
             std::vector<int> order(static_cast<size_t>(kRows));
             for (int i = 0; i < kRows; ++i)
                 order[size_t(i)] = i;
             FillInOrder(order);
         }},
        {"columns set up again", [&] { grid.SetupColumns(kColumns, false); }},
    };
    for (const auto& step : steps) {
        // Look-ups between changes, so that a stale index would be used.
        ASSERT_EQ(grid.FindRow(entries[0].get()), RowIn(ScanRows(grid), entries[0].get())) << step.Change;
        step.Apply();
        const auto rows = ScanRows(grid);
        int mismatches = 0;
        for (const auto& e : entries)
            mismatches += grid.FindRow(e.get()) != RowIn(rows, e.get()) ? 1 : 0;
        EXPECT_EQ(mismatches, 0) << step.Change;
        EXPECT_EQ(grid.FindRow(&stranger), RowIn(rows, &stranger)) << step.Change;
    }
}

TEST_F(GridRecordsTest, TickingByRecordsTicksExactlyTheirRows)
{
    // Rows show the entries in another order than the list's; ticking walks the list.
    const std::vector<int> order = Shuffled(kRows);
    FillInOrder(order);
    const struct {
        const char* Name;
        std::function<bool(int index)> Pass;
    } selections[] = {
        {"every third", [](int i) { return i % 3 == 0; }},
        {"the first half of the list", [](int i) { return i < kRows / 2; }},
        {"none", [](int) { return false; }},
        {"one", [](int i) { return i == kRows - 1; }},
    };
    for (const auto& s : selections) {
        grid.SetAllChecked(true);   // the selection starts by clearing every tick
        grid.SetAllChecked(false);
        for (int i = 0; i < kRows; ++i)
            if (s.Pass(i))
                grid.SetRowChecked(grid.FindRow(entries[size_t(i)].get()), true);
        QList<int> expected;
        for (int r = 0; r < kRows; ++r)
            if (s.Pass(order[size_t(r)]))
                expected.append(r);
        EXPECT_EQ(grid.CheckedRows(), expected) << s.Name;
        EXPECT_EQ(grid.CountCheckedRows(), expected.size()) << s.Name;
    }
}

TEST_F(GridTest, RowsOfABatchWorkLikeAnyOther)
{
    QSignalSpy clicks(grid.get(), &TCheckGrid::checkBoxClicked);
    {
        const TCheckGrid::TRowBatch batch(*grid, 3);
        EXPECT_EQ(grid->rowCount(), 6);
        grid->SetCellText(3, 1, QStringLiteral("B3"));
        grid->SetCellText(4, 2, QStringLiteral("pw4"));
        grid->SetRowRecord(4, entries[0].get());
        grid->SetRowChecked(5, true);
        // Read back while the batch lives.
        EXPECT_EQ(grid->CellText(3, 1), QStringLiteral("B3"));
        EXPECT_EQ(grid->Record<TEntry>(4), entries[0].get());
        EXPECT_TRUE(grid->IsRowChecked(5));
        EXPECT_EQ(grid->FindRow(entries[0].get()), 0);   // row 0 shows it too
        // What was looked up or counted follows later changes inside the batch.
        EXPECT_EQ(grid->CountCheckedRows(), 1);
        EXPECT_EQ(grid->FindRow(entries[2].get()), 2);
        grid->SetRowRecord(2, nullptr);
        grid->SetRowRecord(3, entries[2].get());
        grid->SetRowChecked(4, true);
        EXPECT_EQ(grid->FindRow(entries[2].get()), 3);
        EXPECT_EQ(grid->CountCheckedRows(), 2);
        grid->SetRowChecked(4, false);
    }
    EXPECT_TRUE(clicks.isEmpty());   // a fill is no user's tick
    EXPECT_EQ(grid->CellText(3, 1), QStringLiteral("B3"));
    EXPECT_EQ(grid->CellText(4, 2), QStringLiteral("pw4"));
    EXPECT_EQ(grid->CellText(5, 1), QString());
    EXPECT_EQ(grid->Record<TEntry>(4), entries[0].get());
    EXPECT_EQ(grid->CheckedRows(), QList<int>{5});
    EXPECT_EQ(grid->CountCheckedRows(), 1);

    // Every cell is in the table with the flags of its column, untouched ones too.
    for (int r = 3; r < 6; ++r) {
        ASSERT_NE(grid->item(r, 0), nullptr);
        EXPECT_TRUE(grid->item(r, 0)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_TRUE(grid->item(r, 2)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(grid->item(r, 4)->flags() & Qt::ItemIsEditable);   // read-only column
    }

    // The view knows the new rows: a click on a box there is a user's tick, and whoever
    // hears of it counts it already.
    int countHeard = -1;
    QObject::connect(grid.get(), &TCheckGrid::checkBoxClicked, grid.get(), [&] { countHeard = grid->CountCheckedRows(); });
    grid->scrollToBottom();
    QApplication::processEvents();
    ASSERT_TRUE(FormTestKit::ClickThroughWindowAt(grid->viewport(), RowCheckPoint(3)));
    EXPECT_EQ(countHeard, 2);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 3);
    EXPECT_EQ(grid->CheckedRows(), (QList<int>{3, 5}));
    EXPECT_EQ(grid->CountCheckedRows(), 2);

    // A change of rows while a batch lives puts the batch's rows in first.
    {
        const TCheckGrid::TRowBatch batch(*grid, 2);
        grid->SetCellText(6, 1, QStringLiteral("B6"));
        grid->SetCellText(7, 1, QStringLiteral("B7"));
        grid->RemoveRow(0);
        EXPECT_EQ(grid->rowCount(), 7);
        EXPECT_EQ(grid->CellText(5, 1), QStringLiteral("B6"));
        EXPECT_EQ(grid->CellText(6, 1), QStringLiteral("B7"));
        ASSERT_NE(grid->item(6, 1), nullptr);
    }
    EXPECT_EQ(grid->CellText(6, 1), QStringLiteral("B7"));
}

// ---------------------------------------------------------------------------------------
// What the grid's cells keep: they answer and signal as plain table items do, a sort moves
// whole rows as a stable sort of them would, and a batch's rows may be written in any order

namespace {

constexpr int kRecordRole = Qt::UserRole + 1;   // where a row's record lives in its first cell

// What a table tells about one step on one cell: the values under each role, as variants,
// and the signals of its model and its item.
struct TCellReport {
    QList<QVariant> Values;
    QList<QList<int>> DataChangedRoles;
    int ItemChanged = 0;
};

TCellReport Report(QTableWidget& table, int column, const std::function<void(QTableWidget&, int)>& step)
{
    QSignalSpy data(table.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy items(&table, &QTableWidget::itemChanged);
    if (step)
        step(table, column);
    TCellReport r;
    const QTableWidgetItem* it = table.item(0, column);
    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::CheckStateRole), kRecordRole,
                     int(Qt::ToolTipRole)})
        r.Values.append(it->data(role));
    for (const auto& args : data)
        r.DataChangedRoles.append(args.at(2).value<QList<int>>());
    r.ItemChanged = int(items.size());
    return r;
}

// A variant compared with its type, so a number does not pass for its text.
bool Same(const QVariant& a, const QVariant& b)
{
    return a.isValid() == b.isValid() && a.metaType() == b.metaType() && a == b;
}

} // namespace

TEST(GridCellTest, CellsAnswerAndSignalAsPlainItems)
{
    TCheckGrid grid;
    grid.SetupColumns(kColumns, true);
    grid.EnsureRows(1);
    // The same row in a plain table: plain items with the grid's flags, the box unticked.
    QTableWidget plain(1, int(kColumns.size()));
    for (int c = 0; c < plain.columnCount(); ++c) {
        auto* it = new QTableWidgetItem;
        it->setFlags(grid.item(0, c)->flags());
        if (c == 0)
            it->setCheckState(Qt::Unchecked);
        plain.setItem(0, c, it);
    }

    using TStep = std::function<void(QTableWidget&, int)>;
    const auto at = [](QTableWidget& t, int c) { return t.item(0, c); };
    const auto index = [](QTableWidget& t, int c) { return t.model()->index(0, c); };
    const struct {
        const char* Name;
        TStep Step;
    } steps[] = {
        {"as made", nullptr},
        {"a text", [&](QTableWidget& t, int c) { at(t, c)->setText(QStringLiteral("S1")); }},
        {"the same text again", [&](QTableWidget& t, int c) { at(t, c)->setText(QStringLiteral("S1")); }},
        {"a text under the edit role", [&](QTableWidget& t, int c) { at(t, c)->setData(Qt::EditRole, QStringLiteral("S2")); }},
        {"a null text", [&](QTableWidget& t, int c) { at(t, c)->setText(QString()); }},
        {"an empty text over the null one", [&](QTableWidget& t, int c) { at(t, c)->setText(QStringLiteral("")); }},
        {"a text through the model", [&](QTableWidget& t, int c) {
             t.model()->setData(index(t, c), QStringLiteral("M"), Qt::EditRole);
         }},
        {"ticked through the model, as a click does", [&](QTableWidget& t, int c) {
             t.model()->setData(index(t, c), Qt::Checked, Qt::CheckStateRole);
         }},
        {"ticked again", [&](QTableWidget& t, int c) { at(t, c)->setCheckState(Qt::Checked); }},
        {"unticked", [&](QTableWidget& t, int c) { at(t, c)->setCheckState(Qt::Unchecked); }},
        {"a record", [&](QTableWidget& t, int c) { at(t, c)->setData(kRecordRole, QVariant::fromValue(quintptr(0x1234))); }},
        {"the same record again", [&](QTableWidget& t, int c) {
             at(t, c)->setData(kRecordRole, QVariant::fromValue(quintptr(0x1234)));
         }},
        {"no record", [&](QTableWidget& t, int c) { at(t, c)->setData(kRecordRole, QVariant::fromValue(quintptr(0))); }},
        {"a record of another type", [&](QTableWidget& t, int c) { at(t, c)->setData(kRecordRole, 7); }},
        {"the record under an invalid value", [&](QTableWidget& t, int c) { at(t, c)->setData(kRecordRole, QVariant()); }},
        {"a tool tip", [&](QTableWidget& t, int c) { at(t, c)->setData(Qt::ToolTipRole, QStringLiteral("tip")); }},
        {"a number shown", [&](QTableWidget& t, int c) { at(t, c)->setData(Qt::DisplayRole, 42); }},
        {"a text after the number", [&](QTableWidget& t, int c) { at(t, c)->setText(QStringLiteral("T")); }},
        {"the same text after the number", [&](QTableWidget& t, int c) { at(t, c)->setText(QStringLiteral("T")); }},
        {"a tick as a yes/no value", [&](QTableWidget& t, int c) { at(t, c)->setData(Qt::CheckStateRole, true); }},
        {"a tick after it", [&](QTableWidget& t, int c) { at(t, c)->setCheckState(Qt::PartiallyChecked); }},
    };
    const QStringList roles{QStringLiteral("display"), QStringLiteral("edit"), QStringLiteral("check"),
                            QStringLiteral("record"), QStringLiteral("tool tip")};
    for (int column : {0, 2}) {   // a row's first cell, a text cell
        for (const auto& s : steps) {
            const TCellReport ours = Report(grid, column, s.Step);
            const TCellReport want = Report(plain, column, s.Step);
            for (int i = 0; i < roles.size(); ++i)
                EXPECT_TRUE(Same(ours.Values[i], want.Values[i]))
                    << s.Name << ", column " << column << ", " << qPrintable(roles[i]) << ": "
                    << qPrintable(ours.Values[i].toString()) << " / " << qPrintable(want.Values[i].toString());
            EXPECT_EQ(ours.DataChangedRoles, want.DataChangedRoles) << s.Name << ", column " << column;
            EXPECT_EQ(ours.ItemChanged, want.ItemChanged) << s.Name << ", column " << column;
        }
        // A copy of a cell keeps what it holds.
        std::unique_ptr<QTableWidgetItem> copy(grid.item(0, column)->clone());
        for (int role : {int(Qt::DisplayRole), int(Qt::CheckStateRole), kRecordRole, int(Qt::ToolTipRole)})
            EXPECT_TRUE(Same(copy->data(role), grid.item(0, column)->data(role))) << "copy, column " << column;
    }

    // The cells a fill writes give the grid its texts, records and ticks.
    TEntry entry{QStringLiteral("S7")};
    grid.EnsureRows(2);
    grid.SetCellText(1, 1, entry.ID);
    grid.SetRowRecord(1, &entry);
    grid.SetRowChecked(1, true);
    EXPECT_EQ(grid.CellText(1, 1), QStringLiteral("S7"));
    EXPECT_EQ(grid.item(1, 1)->text(), QStringLiteral("S7"));
    EXPECT_EQ(grid.Record<TEntry>(1), &entry);
    EXPECT_EQ(grid.FindRow(&entry), 1);
    EXPECT_EQ(grid.item(1, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(grid.CheckedRows(), QList<int>{1});
}

namespace {

// Every cell the model said had changed, over all its dataChanged signals.
std::set<std::pair<int, int>> ChangedCells(const QSignalSpy& spy)
{
    std::set<std::pair<int, int>> cells;
    for (const auto& args : spy) {
        const QModelIndex a = args.at(0).toModelIndex(), b = args.at(1).toModelIndex();
        for (int r = a.row(); r <= b.row(); ++r)
            for (int c = a.column(); c <= b.column(); ++c)
                cells.emplace(r, c);
    }
    return cells;
}

} // namespace

TEST(GridCellTest, SortMovesWholeRowsAsAStableSortOfThem)
{
    // Null marks a row without a cell in the sorted column.
    const auto many = [](int n, int step) {
        QStringList keys;
        for (int i = 0; i < n; ++i)
            keys << QStringLiteral("K%1").arg((qint64(i) * step) % n, 4, 10, QLatin1Char('0'));
        return keys;
    };
    const struct {
        const char* Name;
        QStringList Keys;
        Qt::CaseSensitivity Cs;
    } cases[] = {
        {"one row", {QStringLiteral("a")}, Qt::CaseInsensitive},
        {"two rows swapped", {QStringLiteral("b"), QStringLiteral("a")}, Qt::CaseInsensitive},
        {"already in order", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, Qt::CaseInsensitive},
        {"reversed", {QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"),
                      QStringLiteral("a")}, Qt::CaseInsensitive},
        {"equal texts keep their order", {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b"),
                                          QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("a")},
         Qt::CaseInsensitive},
        {"letter case ignored", {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B")},
         Qt::CaseInsensitive},
        {"letter case counts", {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B")},
         Qt::CaseSensitive},
        {"rows without a cell or a text first", {QStringLiteral("b"), QString(), QStringLiteral(""),
                                                 QStringLiteral("a"), QString()}, Qt::CaseInsensitive},
        {"many rows in several cycles", many(600, 7), Qt::CaseInsensitive},
        {"many equal texts in either case keep their order", [] {
             QStringList keys;
             for (int i = 0; i < 300; ++i) {
                 const QString k(QChar(u'a' + (i * 7) % 3));
                 keys << (i % 2 ? k.toUpper() : k);
             }
             return keys;
         }(), Qt::CaseInsensitive},
    };
    for (const auto& k : cases) {
        const int n = int(k.Keys.size());
        std::vector<TEntry> entries(static_cast<size_t>(n));
        TCheckGrid grid;
        grid.SetupColumns(kColumns, true);
        {
            const TCheckGrid::TRowBatch batch(grid, n);
            for (int r = 0; r < n; ++r) {
                grid.SetCellText(r, 1, k.Keys[r]);
                grid.SetCellText(r, 2, QStringLiteral("r%1").arg(r));
                grid.SetRowRecord(r, &entries[size_t(r)]);
                grid.SetRowChecked(r, r % 3 == 0);
            }
        }
        for (int r = 0; r < n; ++r)
            if (k.Keys[r].isNull())
                delete grid.takeItem(r, 1);
        std::vector<int> want(static_cast<size_t>(n));
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
            return QString::compare(k.Keys[a], k.Keys[b], k.Cs) < 0;
        });
        ASSERT_EQ(grid.CountCheckedRows(), (n + 2) / 3) << k.Name;

        QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
        grid.SortRows(1, k.Cs);
        int wrong = 0;
        for (int r = 0; r < n; ++r) {
            const int from = want[size_t(r)];
            wrong += grid.CellText(r, 1) != k.Keys[from] || (grid.item(r, 1) == nullptr) != k.Keys[from].isNull() ||
                             grid.CellText(r, 2) != QStringLiteral("r%1").arg(from) ||
                             grid.Record<TEntry>(r) != &entries[size_t(from)] ||
                             grid.FindRow(&entries[size_t(from)]) != r || grid.IsRowChecked(r) != (from % 3 == 0) ||
                             grid.item(r, 0) == nullptr || !(grid.item(r, 0)->flags() & Qt::ItemIsUserCheckable)
                         ? 1
                         : 0;
        }
        EXPECT_EQ(wrong, 0) << k.Name;
        EXPECT_EQ(grid.CountCheckedRows(), (n + 2) / 3) << k.Name;
        // The view hears of every row that moved.
        const auto told = ChangedCells(changed);
        int untold = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                untold += want[size_t(r)] != r && !told.count({r, c}) ? 1 : 0;
        EXPECT_EQ(untold, 0) << k.Name;
    }
}

TEST_F(GridTest, BatchRowsWrittenInAnyOrderOrNotAtAll)
{
    QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy clicks(grid.get(), &TCheckGrid::checkBoxClicked);
    {
        const TCheckGrid::TRowBatch batch(*grid, 5);   // rows 3 to 7
        grid->SetCellText(5, 1, QStringLiteral("B5"));
        grid->SetRowRecord(5, entries[1].get());
        grid->SetCellText(3, 2, QStringLiteral("pw3"));
        grid->SetCellText(5, 2, QStringLiteral("pw5"));   // back to a row written before
        grid->SetRowChecked(7, true);
        grid->SetCellText(3, 1, QStringLiteral("B3"));
        // Rows not written read as empty ones.
        EXPECT_EQ(grid->CellText(4, 1), QString());
        EXPECT_EQ(grid->RowRecord(6), nullptr);
        EXPECT_FALSE(grid->IsRowChecked(4));
        EXPECT_EQ(grid->CellText(5, 2), QStringLiteral("pw5"));
        EXPECT_EQ(grid->FindRow(entries[1].get()), 1);   // row 1 shows it first
    }
    EXPECT_TRUE(clicks.isEmpty());
    const struct {
        int Row;
        const char* Id;
        const char* Password;
        TEntry* Record;
        bool Ticked;
    } rows[] = {
        {3, "B3", "pw3", nullptr, false}, {4, "", "", nullptr, false}, {5, "B5", "pw5", entries[1].get(), false},
        {6, "", "", nullptr, false},      {7, "", "", nullptr, true},
    };
    const auto told = ChangedCells(changed);
    for (const auto& r : rows) {
        EXPECT_EQ(grid->CellText(r.Row, 1), QString::fromLatin1(r.Id)) << r.Row;
        EXPECT_EQ(grid->CellText(r.Row, 2), QString::fromLatin1(r.Password)) << r.Row;
        EXPECT_EQ(grid->Record<TEntry>(r.Row), r.Record) << r.Row;
        EXPECT_EQ(grid->IsRowChecked(r.Row), r.Ticked) << r.Row;
        for (int c = 0; c < grid->columnCount(); ++c) {
            ASSERT_NE(grid->item(r.Row, c), nullptr) << r.Row << "," << c;
            EXPECT_EQ(grid->item(r.Row, c)->flags(), grid->item(0, c)->flags()) << r.Row << "," << c;
            EXPECT_TRUE(told.count({r.Row, c})) << "the view was not told of " << r.Row << "," << c;
        }
    }
    EXPECT_EQ(grid->FindRow(entries[1].get()), 1);
    grid->SetRowRecord(1, nullptr);
    EXPECT_EQ(grid->FindRow(entries[1].get()), 5);
    EXPECT_EQ(grid->CheckedRows(), QList<int>{7});
    EXPECT_EQ(grid->CountCheckedRows(), 1);

    // A row never written takes a user's tick like any other.
    grid->scrollToBottom();
    QApplication::processEvents();
    ASSERT_TRUE(FormTestKit::ClickThroughWindowAt(grid->viewport(), RowCheckPoint(4)));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 4);
    EXPECT_EQ(grid->CheckedRows(), (QList<int>{4, 7}));
}
