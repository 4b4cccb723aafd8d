// The student list of the event dialog, driven through its grid, buttons and actions: the
// placeholder and "_Copy" IDs, in-cell editing, delete with the started-students rule, the
// password actions, the student editor, clipboard import with duplicates, merging over
// existing students, cloning another event's students, the accommodation columns with the
// PIN check, and the export of the list. Every confirmation text is checked as shown.
#include "ui/event/Dlg_EventAddEditFMX.h"

#include "support/EventDialogKit.h"
#include "support/FormTestKit.h"
#include "ui/event/Form_EventStudentPanel.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace EventDialogKit;

// The common end of the delete and password questions, which are compared to the letter, line
// breaks included. The import questions end in other words and spell them out themselves.
const QString kProceed = QStringLiteral("\r\nThis cannot be undone.\r\n\r\nProceed?");

// The seams (FBoxes, FDialogs, FFiles, FClipboard) come from the base fixture. An answer is queued
// before the action that asks for it, and the boxes are compared by index in the order they came
// up. The tests check the number of boxes first, so that a missing or an extra one is noticed.
class StudentList : public TDialogFixture<TdlgEventAddEdit> {
protected:
    // Runs the dialog (create mode without an event) once; handler drives its panel.
    bool Run(const TDO_Event* event, std::function<void(TdlgEventAddEdit*, TEventStudentPanel*)> handler)
    {
        return RunDialog([&](TdlgEventAddEdit* dlg) {
            // The fee fetch runs when the dialog opens. ADD_FAILURE records a timeout without
            // leaving the lambda, so the handler still runs.
            if (!SpinUntil([dlg] { return !dlg->IsBusy(); }))
                ADD_FAILURE() << "fee not fetched";
            handler(dlg, dlg->StudentPanel());
        }, event);
    }

    // An event with the given students (ID, password, check-out time).
    struct TStudent {
        const char* ID;
        const char* Password;
        // Zero stands for a student who has not checked out. Any other time makes the student one
        // who has started, whom a delete must keep.
        TDateTime CheckedOut = 0;
    };
    std::unique_ptr<TDO_Event> EventWith(const std::vector<TStudent>& students, bool store = false)
    {
        // Only the students are replaced. The rest stays as StoredEvent gives it, and tests below
        // depend on that: the PIN "Ab12", the event password "Old-Pass" and the code ABC123.
        std::unique_ptr<TDO_Event> e = StoredEvent(false);
        e->Students()->Entries().clear();
        for (const TStudent& s : students) {
            auto entry = std::make_unique<TDO_Event_StudentEntry>();
            entry->SetID(QString::fromLatin1(s.ID));
            entry->SetPassword(QString::fromLatin1(s.Password));
            entry->SetCheckedOutUTC(s.CheckedOut);
            e->Students()->AddEntry(std::move(entry));
        }
        // A stored event takes the ID the server returns, so that a dialog can open it by that ID,
        // as the cloning test does.
        if (store)
            e->SetID(FServer.AddEvent(*e));
        return e;
    }

    // The IDs in the order of the event's list. Comparing them with GridColumn(p, 1) shows that
    // grid and event agree in content and in order.
    static QStringList IDs(const TDO_Event* e)
    {
        QStringList out;
        for (const auto& s : e->Students()->Entries())
            out.append(s->ID());
        return out;
    }
    static QStringList GridColumn(TEventStudentPanel* p, int column)
    {
        QStringList out;
        for (int r = 0; r < p->gridStudents->rowCount(); ++r)
            out.append(p->gridStudents->CellText(r, column));
        return out;
    }
    static void Tick(TEventStudentPanel* p, std::initializer_list<int> rows)
    {
        for (int r : rows)
            p->gridStudents->SetRowChecked(r, true);
        // UpdateActions brings the enabled state of buttons and actions into line with the new
        // ticks. The test of the enabling takes the other way and emits the grid's checkBoxClicked
        // signal.
        p->UpdateActions();
    }
    static QLineEdit* StartEdit(TEventStudentPanel* p, int row, int column)
    {
        TCheckGrid* grid = p->gridStudents;
        // The window has to be active and the grid focused, or F2 would not open an editor in the
        // current cell.
        grid->window()->activateWindow();
        grid->setFocus();
        grid->setCurrentCell(row, column);
        QTest::keyClick(grid, Qt::Key_F2);
        // The open editor is the widget that has the focus. The result is null when F2 opened
        // none, as in a cell that cannot be edited, so callers check it before typing.
        return qobject_cast<QLineEdit*>(QApplication::focusWidget());
    }
    // Types into a cell and leaves it with Tab (Enter on the last row would append one).
    static void EditCell(TEventStudentPanel* p, int row, int column, const QString& text)
    {
        QLineEdit* editor = StartEdit(p, row, column);
        ASSERT_NE(editor, nullptr) << row << "," << column;
        // What is typed replaces the selected old text instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        // Typing an empty text presses no key and would leave the old text in place, so Backspace
        // deletes the selection.
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Tab);
        // Work that the commit has put in the event queue is done before the caller reads the grid
        // and the event.
        QApplication::processEvents();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// The context menu

// The menu as the user reads it: one entry a line, sub-menus indented, "-" a separator.
static QStringList MenuLines(const QMenu* menu, const QString& indent = QString())
{
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.append(indent + QStringLiteral("-"));
            continue;
        }
        out.append(indent + a->text());
        // The entry's own text comes first and its sub-menu follows two blanks deeper. "List of
        // IDs..." lies two menus down and so gets four blanks.
        if (a->menu() != nullptr)
            out += MenuLines(a->menu(), indent + QStringLiteral("  "));
    }
    return out;
}

TEST_F(StudentList, TheContextMenuReadsAsTheSystemWritesIt)
{
    Run(nullptr, [&](TdlgEventAddEdit*, TEventStudentPanel* p) {
        // Separators are part of the comparison, at their own depth: "-" stands in the main menu
        // and "  -" inside the Password menu.
        const QStringList expected = {
            "Add...", "Edit...", "-", "Delete...", "-",
            "Password", "  Set...", "  Generate... (random 4-digit PIN)", "  -", "  Clear...", "-",
            "Show Accommodations...", "Hide Accommodations", "-",
            "Import Student IDs", "  From Clipboard", "    List of IDs...", "    List of IDs... (generate PINs)",
            "  From Event", "    Clone from Event...",
            "Export...",
        };
        // Both lists are joined into one string, so a failure prints the two menus whole instead
        // of a first difference.
        EXPECT_EQ(MenuLines(p->popupStudents).join('|').toStdString(), expected.join('|').toStdString());
    });
}

// ---------------------------------------------------------------------------------------
// Rows and cells

TEST_F(StudentList, AddedRowsGetPlaceholderIDsThatNoStudentHas)
{
    // The plain grid has three columns, with the ID in column 1 and the password in column 2. The
    // tests below address cells by these numbers.
    Run(nullptr, [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        EXPECT_EQ(p->gridStudents->columnCount(), 3);
        EXPECT_EQ(p->lblRightClickMessage->text(),
                  QStringLiteral("Control-click to import student IDs and for other options."));
        Click(p, "btnStudentAdd");
        Click(p, "btnStudentAdd");
        // Even the first new row carries "_Copy". The second finds "NewStudent_Copy" taken and
        // gets the ending once more.
        EXPECT_EQ(IDs(d->Event()), (QStringList{QStringLiteral("NewStudent_Copy"), QStringLiteral("NewStudent_Copy_Copy")}));
        EXPECT_EQ(GridColumn(p, 1), IDs(d->Event()));
        // The same object is meant, not an equal one: the row points at the entry the event owns,
        // which is how a cell edit reaches the event.
        EXPECT_EQ(p->gridStudents->Record<TDO_Event_StudentEntry>(1), d->Event()->Students()->Entries()[1].get());
        // Enter on the last row appends the next one.
        QLineEdit* editor = StartEdit(p, 1, 2);
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("pin"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The row is appended after the key has been handled, so the test waits for it instead of
        // reading the count at once.
        EXPECT_TRUE(SpinUntil([p] { return p->gridStudents->rowCount() == 3; }));
        // Return has to store the cell being edited as well as add the row. Were the editor
        // dropped, the password would be lost.
        EXPECT_EQ(d->Event()->Students()->Entries()[1]->Password(), QStringLiteral("pin"));
        EXPECT_EQ(IDs(d->Event()).last(), QStringLiteral("NewStudent_Copy_Copy_Copy"));
    });
}

TEST_F(StudentList, CellEditsGoIntoTheEventWithTheCopyRuleForClashingIDs)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}, {"bob", "pb"}, {"bob_Copy", "pc"}});
    // Create mode shows accommodations without a PIN: the numeric column is editable there.
    Run(nullptr, [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // The flags stand for password, accommodation minutes, window start and window stop, in
        // that order; MergeFlagsCopyOnlyTheirValues shows each at work. Here only the passwords
        // come along with the IDs.
        p->MergeStudents(event->Students(), true, false, false, false);
        ASSERT_EQ(p->gridStudents->rowCount(), 3);
        struct TCase {
            int Row;
            int Column;
            QString Typed;
            QStringList IDs;
        };
        // The cases share one dialog, so each starts from the IDs the one before left behind. In
        // the first, "BOB" clashes with bob and "BOB_Copy" with bob_Copy, so the ID ends as
        // "BOB_Copy_Copy".
        const std::vector<TCase> cases = {
            // Another student's ID in any letter case gets "_Copy" until no one has it.
            {0, 1, QStringLiteral("BOB"), {"BOB_Copy_Copy", "bob", "bob_Copy"}},
            // A student's own ID (in another case) stays as typed.
            {0, 1, QStringLiteral("bob_copy_copy"), {"bob_copy_copy", "bob", "bob_Copy"}},
            // Blanks go, inside too.
            {0, 1, QStringLiteral("  a l i c e "), {"alice", "bob", "bob_Copy"}},
            // An empty ID is refused.
            {1, 1, QString(), {"alice", "bob", "bob_Copy"}},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Typed.toStdString());
            EditCell(p, c.Row, c.Column, c.Typed);
            // Event and grid are both checked, because the stored ID can differ from what was
            // typed and the cell has to show the stored one.
            EXPECT_EQ(IDs(d->Event()), c.IDs);
            EXPECT_EQ(GridColumn(p, 1), c.IDs);
        }
        // The password as typed, blanks included.
        EditCell(p, 1, 2, QStringLiteral(" p w "));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("bob"))->Password(), QStringLiteral(" p w "));

        p->actAccomm_Show->trigger();
        ASSERT_EQ(p->gridStudents->columnCount(), 10);
        // Column 3 holds the accommodation minutes. The text typed there has to arrive in the
        // event as the number 45.
        EditCell(p, 2, 3, QStringLiteral("45"));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("bob_Copy"))->Accomodation_Time_InMinutes(), 45);
        // A student's own window and check-out are not edited in the grid.
        for (int col = 4; col <= 9; ++col)
            EXPECT_FALSE(p->gridStudents->item(0, col)->flags() & Qt::ItemIsEditable) << col;
        // The counterpart to the loop: the minutes stay editable while the columns to their right
        // are not.
        EXPECT_TRUE(p->gridStudents->item(0, 3)->flags() & Qt::ItemIsEditable);
    });
}

TEST_F(StudentList, ActionsOnTickedRowsAreEnabledOnlyWithATick)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}, {"bob", "pb"}});
    Run(event.get(), [&](TdlgEventAddEdit*, TEventStudentPanel* p) {
        // The actions that work on ticked students, and so have nothing to do without a tick. The
        // others, listed further down, stay enabled throughout.
        QList<QAction*> onTicks = {p->actStudent_Edit, p->actStudent_Delete, p->actStudent_Password_Set,
                                   p->actStudent_Password_GenerateRandomPIN4, p->actStudent_Password_Clear};
        for (QAction* a : onTicks)
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_FALSE(p->btnStudentEdit->isEnabled());
        for (QAction* a : {p->actStudent_Add, p->actStudent_Export, p->actStudent_Import_Unstructured_Paste,
                           p->actStudent_Import_Unstructured_Paste_GeneratePasswords,
                           p->actStudent_Import_CloneFromEvent})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        // The header box ticks every row.
        p->gridStudents->SetAllChecked(true);
        // Ticks set from code do not stand for a click, so the signal of the header box, row -1,
        // is sent by hand to make the panel update its actions.
        emit p->gridStudents->checkBoxClicked(-1);
        EXPECT_EQ(p->CountCheckedRows(), 2);
        for (QAction* a : onTicks)
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(p->btnStudentDelete->isEnabled());
    });
}

// ---------------------------------------------------------------------------------------
// Delete and passwords

TEST_F(StudentList, DeleteAsksFirstAndKeepsStudentsWhoHaveStarted)
{
    std::unique_ptr<TDO_Event> event =
        EventWith({{"alice", "pa"}, {"bob", "pb", kOpenUtc}, {"carol", "pc"}, {"dave", "pd"}});
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // Alice, bob and carol are ticked. Dave is not, and has to survive both rounds.
        Tick(p, {0, 1, 2});
        FBoxes.QueueAnswer(Seams::btnNo);
        Click(p, "btnStudentDelete");
        // No leaves all four in place. The ticks stay as well, since the second click asks about
        // the same 3 students.
        EXPECT_EQ(d->Event()->Students()->Entries().size(), 4u);

        FBoxes.QueueAnswer(Seams::btnYes);
        Click(p, "btnStudentDelete");
        // Alice and carol go. Bob was ticked too but has a check-out time, so he stays beside
        // dave.
        EXPECT_EQ(IDs(d->Event()), (QStringList{QStringLiteral("bob"), QStringLiteral("dave")}));
        EXPECT_EQ(GridColumn(p, 1), IDs(d->Event()));
        // After the delete the rows have to point at the entries that are left. Row 0 belonged to
        // alice before and now stands for bob.
        EXPECT_EQ(p->gridStudents->Record<TDO_Event_StudentEntry>(0)->ID(), QStringLiteral("bob"));
    });
    ASSERT_EQ(FBoxes.Shown().size(), 3);
    // The question counts every ticked student, bob included: 3. That only 2 can go is told
    // afterwards, in the error box that names the 1 who has started.
    const QString question = QStringLiteral("You are about to delete 3 students from this event.") + kProceed;
    for (int i : {0, 1}) {
        EXPECT_EQ(FBoxes.Shown()[i].Kind, Seams::bkConfirmation);
        EXPECT_EQ(FBoxes.Shown()[i].Text, question);
        // No is the default, so a hasty Return deletes nothing.
        EXPECT_EQ(FBoxes.Shown()[i].Default, Seams::btnNo);
    }
    EXPECT_EQ(FBoxes.Shown()[2].Kind, Seams::bkError);
    EXPECT_EQ(FBoxes.Shown()[2].Text, QStringLiteral("Unable to delete 1 students who have already started."));
}

TEST_F(StudentList, PasswordActionsAskFirstAndChangeOnlyTheTickedStudents)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}, {"bob", "pb"}, {"carol", "pc"}});
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // Read anew at each call and in list order, so that the unticked bob in the middle shows
        // at once if an action touches him.
        auto passwords = [d] {
            QStringList out;
            for (const auto& s : d->Event()->Students()->Entries())
                out.append(s->Password());
            return out;
        };
        Tick(p, {0, 2});

        // Set: the prompt first; cancelling it asks nothing.
        FDialogs.Queue([](QDialog* prompt) { Click(prompt, "btnCancel"); });
        p->actStudent_Password_Set->trigger();
        EXPECT_EQ(FBoxes.Shown().size(), 0);
        // The prompt's password loses its outer blanks: "  Shared-1 " is stored as "Shared-1". A
        // password typed into a grid cell keeps its blanks.
        FDialogs.Queue([](QDialog* prompt) {
            Type(prompt, "txtPassword", QStringLiteral("  Shared-1 "));
            Click(prompt, "btnOK");
        });
        FBoxes.QueueAnswer(Seams::btnYes);
        p->actStudent_Password_Set->trigger();
        EXPECT_EQ(passwords(), (QStringList{"Shared-1", "pb", "Shared-1"}));
        EXPECT_EQ(GridColumn(p, 2), passwords());
        // The actions that follow depend on these ticks, as nothing ticks the rows again.
        EXPECT_EQ(p->CountCheckedRows(), 2);   // ticks stay

        FBoxes.QueueAnswer(Seams::btnNo);
        p->actStudent_Password_GenerateRandomPIN4->trigger();
        EXPECT_EQ(passwords(), (QStringList{"Shared-1", "pb", "Shared-1"}));
        FBoxes.QueueAnswer(Seams::btnYes);
        p->actStudent_Password_GenerateRandomPIN4->trigger();
        // The random source is fixed in the fixture, so both students get the same PIN and the
        // text can be compared.
        EXPECT_EQ(passwords(), (QStringList{"2234", "pb", "2234"}));

        FBoxes.QueueAnswer(Seams::btnYes);
        p->actStudent_Password_Clear->trigger();
        EXPECT_EQ(passwords(), (QStringList{"", "pb", ""}));
        EXPECT_EQ(GridColumn(p, 2), passwords());
    });
    const QString replace = QStringLiteral("You are about to replace the password on 2 students in this event.") + kProceed;
    const QString remove = QStringLiteral("You are about to remove the password from 2 students in this event.") + kProceed;
    // Four questions for five actions: the cancelled prompt asked nothing, then came Set, Generate
    // refused, Generate accepted, and Clear.
    ASSERT_EQ(FBoxes.Shown().size(), 4);
    EXPECT_EQ(FBoxes.Shown()[0].Text, replace);
    EXPECT_EQ(FBoxes.Shown()[1].Text, replace);
    EXPECT_EQ(FBoxes.Shown()[2].Text, replace);
    EXPECT_EQ(FBoxes.Shown()[3].Text, remove);
    for (const Seams::TMessageBox& b : FBoxes.Shown())
        EXPECT_EQ(b.Default, Seams::btnNo);
}

TEST_F(StudentList, RandomPINsAreFourDigitsFrom1000To9998)
{
    // The two stubs return the ends of what may be drawn: the largest value below the bound, then
    // zero. The results fit 1000 plus a number below 8999, as 1000 + 8998 = 9998, so 9999 never
    // comes up.
    Zolt::SetRandomForTests([](quint32 bound) { return bound - 1; });
    EXPECT_EQ(TEventStudentPanel::RandomPIN4(), QStringLiteral("9998"));
    Zolt::SetRandomForTests([](quint32) { return 0u; });
    EXPECT_EQ(TEventStudentPanel::RandomPIN4(), QStringLiteral("1000"));
}

TEST_F(StudentList, TheStudentEditorChangesTheTickedStudentsOnOK)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}, {"bob", "pb"}, {"carol", "pc"}});
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        Tick(p, {1, 2});
        FDialogs.Queue([](QDialog* e) {
            // With two students ticked the ID field has no single ID to show and holds this text
            // instead. OK must not write it to the students, which the lookups by ID further down
            // would notice.
            EXPECT_EQ(Find<QLineEdit>(e, "txtStudentID")->text(), QStringLiteral("Multiple students"));
            Type(e, "txtPassword", QStringLiteral("Together"));
            Click(e, "btnCancel");
        });
        Click(p, "btnStudentEdit");
        // The password was typed before Cancel, so this shows that the editor writes to the
        // students on OK and not while typing.
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("bob"))->Password(), QStringLiteral("pb"));

        FDialogs.Queue([](QDialog* e) {
            Type(e, "txtPassword", QStringLiteral("Together"));
            Click(e, "btnOK");
        });
        Click(p, "btnStudentEdit");
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("alice"))->Password(), QStringLiteral("pa"));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("bob"))->Password(), QStringLiteral("Together"));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("carol"))->Password(), QStringLiteral("Together"));
        EXPECT_EQ(GridColumn(p, 2), (QStringList{"pa", "Together", "Together"}));
    });
}

// ---------------------------------------------------------------------------------------
// Import, merge and clone

TEST_F(StudentList, ClipboardImportDropsDuplicatesAfterAsking)
{
    Run(nullptr, [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // Only blank lines: nothing, and no question.
        FClipboard.SetText(QStringLiteral(" \r\n\t\n"));
        // Lines of blanks and tabs alone count as neither IDs nor duplicates of one another, so
        // there is nothing to ask about.
        p->actStudent_Import_Unstructured_Paste->trigger();
        EXPECT_TRUE(d->Event()->Students()->Entries().empty());
        EXPECT_EQ(FBoxes.Shown().size(), 0);

        // a, b, an empty line, a again, and c with blanks around it.
        FClipboard.SetText(QStringLiteral("b\r\na\n\r\na\r  c  \n"));
        FBoxes.QueueAnswer(Seams::btnNo);
        // The text mixes three kinds of line end. It splits into b, a, an empty line, a and c, and
        // the second a is the 1 duplicate of the question.
        p->actStudent_Import_Unstructured_Paste->trigger();
        EXPECT_TRUE(d->Event()->Students()->Entries().empty());
        FBoxes.QueueAnswer(Seams::btnYes);
        p->actStudent_Import_Unstructured_Paste->trigger();
        // The students come out in the order of their IDs, not in that of the clipboard, where b
        // was first.
        EXPECT_EQ(IDs(d->Event()), (QStringList{"a", "b", "c"}));
        EXPECT_EQ(GridColumn(p, 1), IDs(d->Event()));
        for (const auto& s : d->Event()->Students()->Entries())
            EXPECT_TRUE(s->Password().isEmpty());

        // Inner blanks go; with passwords every new student gets a PIN.
        FClipboard.SetText(QStringLiteral("j smith\nk jones"));
        // Both IDs are new and differ, so this import asks nothing. No answer is queued for it.
        p->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
        EXPECT_EQ(IDs(d->Event()), (QStringList{"a", "b", "c", "jsmith", "kjones"}));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("jsmith"))->Password(), QStringLiteral("2234"));
        // Only students named in the clipboard get a PIN. Those imported earlier keep their empty
        // password.
        EXPECT_TRUE(d->Event()->Students()->FindEntry(QStringLiteral("a"))->Password().isEmpty());

        // An empty clipboard imports nothing.
        FClipboard.SetText(QString());
        p->actStudent_Import_Unstructured_Paste->trigger();
        EXPECT_EQ(d->Event()->Students()->Entries().size(), 5u);
    });
    // Both boxes belong to the list with the duplicate, refused once and accepted once. The other
    // imports have added none.
    ASSERT_EQ(FBoxes.Shown().size(), 2);
    const QString question =
        QStringLiteral("Data contains 1 duplicate entries\r\n(which will be ignored).\r\n\r\nProceed?");
    EXPECT_EQ(FBoxes.Shown()[0].Text, question);
    // Yes is the default here, unlike in the delete and password questions: skipping a duplicate
    // loses nothing.
    EXPECT_EQ(FBoxes.Shown()[0].Default, Seams::btnYes);
    EXPECT_EQ(FBoxes.Shown()[1].Text, question);
}

TEST_F(StudentList, MergingOverMoreThanFourStudentsWithDataListsFourAndCountsTheRest)
{
    // The IDs are out of order on purpose, so that the question's s1 to s4 shows that it sorts
    // what it lists.
    std::unique_ptr<TDO_Event> event = EventWith(
        {{"s6", "p6"}, {"s2", "p2"}, {"s5", "p5"}, {"s1", "p1"}, {"s4", "p4"}, {"s3", "p3"}, {"s7", ""}});
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // IDs compare without regard to case; s7 has no password, so nothing of it is lost.
        FClipboard.SetText(QStringLiteral("S1\nS2\nS3\nS4\nS5\nS6\nS7\nnew"));
        // No has to stop the whole import: the passwords stay, and "new" is not added either,
        // although it overwrites nothing.
        FBoxes.QueueAnswer(Seams::btnNo);
        p->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("s1"))->Password(), QStringLiteral("p1"));
        EXPECT_EQ(d->Event()->Students()->Entries().size(), 7u);

        FBoxes.QueueAnswer(Seams::btnYes);
        p->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
        // Seven of the eight clipboard lines match a student already there, and only "new" adds
        // one: 7 + 1 = 8.
        EXPECT_EQ(d->Event()->Students()->Entries().size(), 8u);
        for (const auto& s : d->Event()->Students()->Entries())
            EXPECT_EQ(s->Password(), QStringLiteral("2234")) << s->ID().toStdString();
        // The clipboard said "S1". The student found keeps the spelling the event already had.
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("s1"))->ID(), QStringLiteral("s1"));

        // Without passwords nothing would be overwritten: no question.
        FClipboard.SetText(QStringLiteral("s1\ns2"));
        // Without the password flag the import carries no data for students who exist, so s1 and
        // s2 stay as they are.
        p->actStudent_Import_Unstructured_Paste->trigger();
    });
    ASSERT_EQ(FBoxes.Shown().size(), 2);
    // Six students, s1 to s6, have a password to lose. Four are listed and 6 - 4 = 2 are counted.
    // s7 has no password and "new" no entry yet, so neither is in the list nor in the count.
    const QString question = QStringLiteral("The following IDs already exist and \r\nhave data which will be overwritten:"
                                            "\r\n\r\ns1\r\ns2\r\ns3\r\ns4\r\n... (2 more)\r\n\r\nProceed?");
    EXPECT_EQ(FBoxes.Shown()[0].Text, question);
    EXPECT_EQ(FBoxes.Shown()[0].Default, Seams::btnYes);
    EXPECT_EQ(FBoxes.Shown()[1].Text, question);
}

TEST_F(StudentList, MergeFlagsCopyOnlyTheirValues)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}});
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        TDO_Event_StudentList source;
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        // Written in capitals so that the match with alice also tests that letter case does not
        // count.
        s->SetID(QStringLiteral("ALICE"));
        s->SetPassword(QString());
        s->SetAccomodation_Time_InMinutes(30);
        s->SetAvailabilityStartUTC(kOpenUtc);
        s->SetAvailabilityStopUTC(kCloseUtc);
        s->SetCheckedOutUTC(kOpenUtc);
        source.AddEntry(std::move(s));
        // Minutes and window start are copied, password and window stop are not. The source has a
        // value for the stop, so the 0 expected below can only come from the flag.
        p->MergeStudents(&source, false, true, true, false);
        // This pointer is used again after the second merge, so a merge has to change the entry in
        // place. Replacing it would leave the pointer dangling.
        const TDO_Event_StudentEntry* alice = d->Event()->Students()->FindEntry(QStringLiteral("alice"));
        EXPECT_EQ(alice->Password(), QStringLiteral("pa"));
        EXPECT_EQ(alice->Accomodation_Time_InMinutes(), 30);
        EXPECT_EQ(alice->AvailabilityStartUTC(), kOpenUtc);
        EXPECT_EQ(alice->AvailabilityStopUTC(), 0);
        // No flag stands for the check-out time. A merge that copied it would make the student
        // count as having started.
        EXPECT_EQ(alice->CheckedOutUTC(), 0);   // never copied
        // An empty password overwrites too.
        FBoxes.QueueAnswer(Seams::btnYes);
        p->MergeStudents(&source, true, false, false, false);
        EXPECT_TRUE(alice->Password().isEmpty());
    });
    // Only the second merge asks, as it takes the password "pa" away. The first filled in values
    // that alice did not have.
    ASSERT_EQ(FBoxes.Shown().size(), 1);
}

TEST_F(StudentList, CloningAnotherEventMergesItsStudentsWithTheirPasswords)
{
    // This event is stored on the server, since the dialog that opens it knows it only by ID and
    // password. Alice is in both events with different passwords, which makes the clash.
    std::unique_ptr<TDO_Event> other = EventWith({{"alice", "from-other"}, {"xavier", "px"}}, true);
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}, {"bob", "pb"}});
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // Cancelled: nothing changes.
        FDialogs.Queue([](QDialog* open) { Click(open, "btnClose"); });
        p->actStudent_Import_CloneFromEvent->trigger();
        EXPECT_EQ(d->Event()->Students()->Entries().size(), 2u);

        FDialogs.Queue([&](QDialog* open) {
            Type(open, "txtID", other->ID());
            Type(open, "txtPassword", QStringLiteral("Old-Pass"));
            Click(open, "btnOK");
            // Opening the event takes a request to the server, so OK does not close the dialog at
            // once. The queued body waits for that before it returns.
            EXPECT_TRUE(SpinUntil([open] { return !open->isVisible(); }));
        });
        FBoxes.QueueAnswer(Seams::btnYes);
        p->actStudent_Import_CloneFromEvent->trigger();
        // Alice is merged, not doubled, bob stays although the other event lacks him, and xavier
        // is added.
        EXPECT_EQ(IDs(d->Event()), (QStringList{"alice", "bob", "xavier"}));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("alice"))->Password(), QStringLiteral("from-other"));
        EXPECT_EQ(d->Event()->Students()->FindEntry(QStringLiteral("xavier"))->Password(), QStringLiteral("px"));
    });
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    // Up to four IDs are listed in full. The line that would count the rest is then empty but
    // keeps its line breaks, hence three of them before "Proceed?".
    EXPECT_EQ(FBoxes.Shown()[0].Text, QStringLiteral("The following IDs already exist and \r\nhave data which will be "
                                                     "overwritten:\r\n\r\nalice\r\n\r\n\r\nProceed?"));
}

// ---------------------------------------------------------------------------------------
// Accommodations

TEST_F(StudentList, CreateModeShowsAccommodationsWithoutAPin)
{
    Run(nullptr, [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        EXPECT_TRUE(p->actAccomm_Show->isEnabled());
        // isHidden tells whether the button itself was hidden. isVisible would also be false
        // because a parent is not on screen.
        EXPECT_FALSE(p->btnShowAccommodations->isHidden());
        EXPECT_TRUE(p->btnHideAccommodations->isHidden());
        Click(p, "btnShowAccommodations");
        EXPECT_EQ(d->AccommMode(), amShow);
        EXPECT_EQ(p->gridStudents->columnCount(), 10);
        EXPECT_TRUE(p->btnShowAccommodations->isHidden());
        EXPECT_FALSE(p->btnHideAccommodations->isHidden());
        Click(p, "btnHideAccommodations");
        EXPECT_EQ(d->AccommMode(), amHide);
        // Hiding takes the seven extra columns away again and leaves the three plain ones.
        EXPECT_EQ(p->gridStudents->columnCount(), 3);
    });
    // The event dialog itself is counted, so 1 means that no PIN prompt came up beside it.
    EXPECT_EQ(FDialogs.Shown().size(), 1);   // no prompt
    EXPECT_EQ(FBoxes.Shown().size(), 0);
}

TEST_F(StudentList, EditModeShowsAccommodationsOnlyWithTheEventsPin)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa", ZoltTime::EncodeDateTime(2024, 3, 6, 14, 5, 9)},
                                                  {"bob", "pb"}});
    event->Students()->Entries()[1]->SetAccomodation_Time_InMinutes(30);
    // 04:30 UTC on 7 March is 23:30 on 6 March in EST, five hours behind, so the date has to
    // change with the time. 13:00 UTC in July is 09:00 in EDT, four hours behind.
    event->Students()->Entries()[1]->SetAvailabilityStartUTC(ZoltTime::EncodeDateTime(2024, 3, 7, 4, 30, 0));
    event->Students()->Entries()[1]->SetAvailabilityStopUTC(ZoltTime::EncodeDateTime(2024, 7, 7, 13, 0, 0));
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        // This tick is there to be lost: the check after the loop shows that building the grid
        // anew clears it.
        Tick(p, {0});
        // Wrong letter case, then a wrong PIN, then the right one.
        for (const char* pin : {"ab12", "Ab13", "Ab12"}) {
            // One prompt for each try. The wrong PINs are answered with a box and leave the
            // columns hidden, so the same button can be clicked again.
            FDialogs.Queue([pin](QDialog* prompt) {
                Type(prompt, "txtAccommodationPIN", QString::fromLatin1(pin));
                Click(prompt, "btnOK");
            });
            Click(p, "btnShowAccommodations");
        }
        EXPECT_EQ(d->AccommMode(), amShow);
        EXPECT_EQ(p->CountCheckedRows(), 0);   // rebuilt: ticks cleared
        EXPECT_EQ(GridColumn(p, 3), (QStringList{"0", "30"}));
        // Local times (EST in March, EDT in July); no check-out, no cells.
        EXPECT_EQ(GridColumn(p, 4), (QStringList{"", "Mar 6, 2024"}));
        // The UTC day of bob's start is 7 March, while the grid shows 6 March with this time. Date
        // and time have to come from the same local value.
        EXPECT_EQ(GridColumn(p, 5), (QStringList{"", "23:30:00"}));
        EXPECT_EQ(GridColumn(p, 6), (QStringList{"", "Jul 7, 2024"}));
        EXPECT_EQ(GridColumn(p, 7), (QStringList{"", "09:00:00"}));
        EXPECT_EQ(GridColumn(p, 8), (QStringList{"Mar 6, 2024", ""}));
        // Alice alone has a check-out and bob alone a window, so each pair of columns is seen once
        // filled and once empty.
        EXPECT_EQ(GridColumn(p, 9), (QStringList{"09:05:09", ""}));
        EXPECT_EQ(p->gridStudents->horizontalHeaderItem(3)->text(), QStringLiteral("Accommodation (in minutes)"));
        EXPECT_EQ(p->gridStudents->horizontalHeaderItem(9)->text(), QStringLiteral("Check Out Time"));
    });
    // Two boxes for the two wrong tries. The third PIN is accepted without one.
    ASSERT_EQ(FBoxes.Shown().size(), 2);
    EXPECT_EQ(FBoxes.Shown()[0].Text, QStringLiteral("Invalid PIN"));
    EXPECT_EQ(FBoxes.Shown()[1].Text, QStringLiteral("Invalid PIN"));
}

TEST_F(StudentList, AnEventWithoutAPinOffersNoAccommodations)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}});
    // In edit mode an empty PIN means that there are no accommodations to unlock. In create mode
    // the columns open without one.
    event->SetAccommPIN(QString());
    Run(event.get(), [&](TdlgEventAddEdit* d, TEventStudentPanel* p) {
        EXPECT_FALSE(p->actAccomm_Show->isEnabled());
        EXPECT_FALSE(p->btnShowAccommodations->isEnabled());
        // A disabled action ignores trigger(), so its handler is called directly. It has to refuse
        // by itself, with a box, and not depend on the disabled button.
        p->actAccomm_ShowExecute();
        EXPECT_EQ(d->AccommMode(), amHide);
    });
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    EXPECT_EQ(FBoxes.Shown()[0].Text, QStringLiteral("This event does not support accommodations."));
    EXPECT_EQ(FDialogs.Shown().size(), 1);
}

// ---------------------------------------------------------------------------------------
// Export

TEST_F(StudentList, ExportWritesTheGridAsShown)
{
    const QString csv = FTemp.filePath(QStringLiteral("list.csv"));
    // The capital extension shows that the format follows the ending of the name in any letter
    // case.
    const QString xml = FTemp.filePath(QStringLiteral("list.XML"));
    Run(nullptr, [&](TdlgEventAddEdit*, TEventStudentPanel* p) {
        FClipboard.SetText(QStringLiteral("alice\nbob"));
        p->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
        // A cancelled file dialog writes nothing but is recorded all the same, which makes three
        // requests for two files.
        FFiles.QueueCancel();
        p->actStudent_Export->trigger();
        FFiles.QueueFileName(csv);
        p->actStudent_Export->trigger();
        // The columns are switched on between the two exports, so the CSV file has the
        // three-column grid behind it and the XML file the ten-column one.
        Click(p, "btnShowAccommodations");
        FFiles.QueueFileName(xml);
        p->actStudent_Export->trigger();
    });
    ASSERT_EQ(FFiles.Requests().size(), 3);
    // Create mode: no event code, so two spaces.
    EXPECT_EQ(FFiles.Requests()[0].FileName, QStringLiteral("Tovra  Students 20240305-1437"));
    EXPECT_EQ(FFiles.Requests()[0].Title, QStringLiteral("Export..."));
    EXPECT_EQ(FFiles.Requests()[0].Kind, Seams::fcSaveFile);

    QFile c(csv);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QString csvText = QString::fromUtf8(c.readAll());
    // Header and rows are compared as one piece, which fixes the quotes, the order of the columns
    // and the line ends together.
    EXPECT_TRUE(csvText.contains(QStringLiteral("\"Student ID\",\"Password\"\r\n\"alice\",\"2234\"\r\n\"bob\",\"2234\"")))
        << csvText.toStdString();
    EXPECT_FALSE(csvText.contains(QStringLiteral("Accommodation")));

    QFile x(xml);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    // Read as Latin-1, the encoding that the file itself declares and that is checked below.
    const QString xmlText = QString::fromLatin1(x.readAll());
    // The name of the root ends in the event's code. In create mode there is none, so nothing
    // follows the underscore.
    EXPECT_TRUE(xmlText.contains(QStringLiteral("<students_>"))) << xmlText.toStdString();
    EXPECT_EQ(xmlText.count(QStringLiteral("<file>")), 2);
    // The element name is the column header "Student ID" without its blank, as a blank cannot
    // stand in an XML name.
    EXPECT_TRUE(xmlText.contains(QStringLiteral("<StudentID>alice</StudentID>"))) << xmlText.toStdString();
    EXPECT_TRUE(xmlText.contains(QStringLiteral("<Password>2234</Password>")));
    // Columns follow the accommodation mode; the header text loses what a name cannot hold.
    EXPECT_TRUE(xmlText.contains(QStringLiteral("<Accommodationinminutes>0</Accommodationinminutes>")));
    EXPECT_TRUE(xmlText.contains(QStringLiteral("ISO-8859-1")));
    EXPECT_FALSE(xmlText.contains(QStringLiteral("CheckOutDate")));   // empty cells are left out
    EXPECT_FALSE(xmlText.contains(QStringLiteral("Student ID")));
}

TEST_F(StudentList, ExportOfAnOpenedEventNamesItsCode)
{
    std::unique_ptr<TDO_Event> event = EventWith({{"alice", "pa"}});
    const QString xml = FTemp.filePath(QStringLiteral("list.xml"));
    Run(event.get(), [&](TdlgEventAddEdit*, TEventStudentPanel* p) {
        FFiles.QueueFileName(xml);
        p->actStudent_Export->trigger();
    });
    ASSERT_EQ(FFiles.Requests().size(), 1);
    // The code stands between the two blanks that are left side by side in create mode. The end of
    // the name is the fixture's fixed clock, so the text can be compared whole.
    EXPECT_EQ(FFiles.Requests()[0].FileName, QStringLiteral("Tovra ABC123 Students 20240305-1437"));
    QFile x(xml);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_TRUE(x.readAll().contains("<students_ABC123>"));

    // A code with path characters (it comes from the server) still presets one plain name.
    event->SetID(QStringLiteral("../../X"));
    Run(event.get(), [&](TdlgEventAddEdit*, TEventStudentPanel* p) {
        // Cancelling is enough, as the preset name is recorded when the file dialog is asked for
        // and no file is needed.
        FFiles.QueueCancel();
        p->actStudent_Export->trigger();
    });
    // The requests of both runs add up, so the one with the odd code is at index 1.
    ASSERT_EQ(FFiles.Requests().size(), 2);
    const QString preset = FFiles.Requests()[1].FileName;
    // Only the rules for the name are checked, not its exact text: no slash that would lead into
    // another folder, and the usual beginning.
    EXPECT_FALSE(preset.contains(QLatin1Char('/'))) << preset.toStdString();
    EXPECT_NE(preset, QStringLiteral(".."));
    EXPECT_TRUE(preset.startsWith(QStringLiteral("Tovra "))) << preset.toStdString();
}
