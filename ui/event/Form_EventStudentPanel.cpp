/*
 * Shows an event's students in an editable grid and carries out the changes made to them: adding,
 * editing, deleting, passwords, accommodations, import and export. The event's student list owns
 * the entries, while a filled grid row holds only a plain pointer to its entry, so the two have to
 * be kept in step. Menu items and buttons run the same actions. The edit, password and merge
 * handlers change the entries first and then rewrite the affected rows or refill the grid.
 * FAccommMode decides which columns are set up and which cells are written, and UpdateActions has
 * to run again when the ticks or that mode change.
 */
#include "ui/event/Form_EventStudentPanel.h"

#include "model/Data_Event.h"
#include "ui/event/Dlg_EventEdit_StudentFMX.h"
#include "ui/event/Dlg_EventOpenFMX.h"
#include "ui/kit/Dlg_AccommodationPINPromptFMX.h"
#include "ui/kit/Dlg_PasswordPromptFMX.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_Export.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Crlf()
{
    return QStringLiteral("\r\n");
}

// The end of the delete and password questions. It begins with a line break because it is appended
// directly to a finished sentence.
QString ProceedTail()
{
    return Crlf() + QStringLiteral("This cannot be undone.") + Crlf() + Crlf() + QStringLiteral("Proceed?");
}

// Only fills the fields of a column description. An accommOnly column belongs to the
// accommodations view, and a readOnly one shows a value that is not edited in the grid.
TGridColumn Column(const QString& header, int width, TGridColumnKind kind, bool readOnly, bool accommOnly)
{
    TGridColumn c;
    c.Header = header;
    c.Width = width;
    c.Kind = kind;
    c.ReadOnly = readOnly;
    c.AccommOnly = accommOnly;
    return c;
}


} // namespace

// ---------------------------------------------------------------------------------------
// TEventStudentPanel

TEventStudentPanel::TEventStudentPanel(QWidget* parent, TEventDialogKind kind) : QWidget(parent), FKind(kind)
{
    // The actions are created before the menu and the buttons because both are wired to them, and
    // the final UpdateActions comes after the buttons because it dereferences each one.
    setObjectName(QStringLiteral("pnlStudents"));
    const bool older = kind == edkEdit;

    gridStudents = new TCheckGrid(this);
    gridStudents->setObjectName(QStringLiteral("gridStudents"));
    gridStudents->setAccessibleName(QStringLiteral("Students"));
    gridStudents->setSelectionMode(QAbstractItemView::SingleSelection);
    gridStudents->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridStudents->SetAppendRowOnEnter(true);
    // The grid knows nothing about students: it asks the panel to check, and if need be rewrite,
    // an edited text, then hands over the text to be stored. The check may change the text through
    // its reference, which is how a clashing ID gets its suffix.
    gridStudents->OnValidateEdit = [this](int row, int column, QString& text) {
        return gridStudentsCellEditValidateData(row, column, text);
    };
    gridStudents->OnEdited = [this](int row, int column, const QString& text) {
        gridStudentsCellEditSetData(row, column, text);
    };
    gridStudents->OnRowAppended = [this](int row) { gridStudentsInsertRow(row); };
    // Five of the actions are enabled only while a row is ticked, so each click on a check box
    // recomputes them.
    connect(gridStudents, &TCheckGrid::checkBoxClicked, this, [this] { UpdateActions(); });

    lblRightClickMessage = NewLabel(this, "lblRightClickMessage",
                                    QStringLiteral("Control-click to import student IDs and for other options."));
    // A label has no click signal, so the panel watches its mouse events in eventFilter and opens
    // the grid's menu from there.
    lblRightClickMessage->installEventFilter(this);

    actStudent_Add = NewAction("actStudent_Add", QStringLiteral("Add..."), &TEventStudentPanel::actStudent_AddExecute);
    actStudent_Edit = NewAction("actStudent_Edit", QStringLiteral("Edit..."), &TEventStudentPanel::actStudent_EditExecute);
    actStudent_Delete = NewAction("actStudent_Delete", QStringLiteral("Delete..."),
                                  &TEventStudentPanel::actStudent_DeleteExecute);
    actStudent_Password_Set = NewAction("actStudent_Password_Set", QStringLiteral("Set..."),
                                        &TEventStudentPanel::actStudent_Password_SetExecute);
    actStudent_Password_GenerateRandomPIN4 =
        NewAction("actStudent_Password_GenerateRandomPIN4", QStringLiteral("Generate... (random 4-digit PIN)"),
                  &TEventStudentPanel::actStudent_Password_GenerateRandomPIN4Execute);
    actStudent_Password_Clear = NewAction("actStudent_Password_Clear", QStringLiteral("Clear..."),
                                          &TEventStudentPanel::actStudent_Password_ClearExecute);
    actAccomm_Show = NewAction("actAccomm_Show", QStringLiteral("Show Accommodations..."),
                               &TEventStudentPanel::actAccomm_ShowExecute);
    actAccomm_Hide = NewAction("actAccomm_Hide", QStringLiteral("Hide Accommodations"),
                               &TEventStudentPanel::actAccomm_HideExecute);
    actStudent_Import_Unstructured_Paste =
        NewAction("actStudent_Import_Unstructured_Paste", QStringLiteral("List of IDs..."),
                  &TEventStudentPanel::actStudent_Import_Unstructured_PasteExecute);
    actStudent_Import_Unstructured_Paste_GeneratePasswords =
        NewAction("actStudent_Import_Unstructured_Paste_GeneratePasswords",
                  QStringLiteral("List of IDs... (generate PINs)"),
                  &TEventStudentPanel::actStudent_Import_Unstructured_Paste_GeneratePasswordsExecute);
    actStudent_Import_CloneFromEvent = NewAction("actStudent_Import_CloneFromEvent", QStringLiteral("Clone from Event..."),
                                                 &TEventStudentPanel::actStudent_Import_CloneFromEventExecute);
    actStudent_Export = NewAction("actStudent_Export", QStringLiteral("Export..."),
                                  &TEventStudentPanel::actStudent_ExportExecute);

    popupStudents = new QMenu(this);
    popupStudents->setObjectName(QStringLiteral("popupStudents"));
    popupStudents->addAction(actStudent_Add);
    popupStudents->addAction(actStudent_Edit);
    popupStudents->addSeparator();
    popupStudents->addAction(actStudent_Delete);
    popupStudents->addSeparator();
    QMenu* password = popupStudents->addMenu(QStringLiteral("Password"));
    password->addAction(actStudent_Password_Set);
    password->addAction(actStudent_Password_GenerateRandomPIN4);
    password->addSeparator();
    password->addAction(actStudent_Password_Clear);
    popupStudents->addSeparator();
    popupStudents->addAction(actAccomm_Show);
    popupStudents->addAction(actAccomm_Hide);
    popupStudents->addSeparator();
    QMenu* import = popupStudents->addMenu(QStringLiteral("Import Student IDs"));
    QMenu* fromClipboard = import->addMenu(QStringLiteral("From Clipboard"));
    fromClipboard->addAction(actStudent_Import_Unstructured_Paste);
    fromClipboard->addAction(actStudent_Import_Unstructured_Paste_GeneratePasswords);
    QMenu* fromEvent = import->addMenu(QStringLiteral("From Event"));
    fromEvent->addAction(actStudent_Import_CloneFromEvent);
    popupStudents->addAction(actStudent_Export);
    gridStudents->SetContextMenu(popupStudents);

    // A button only triggers its action, so the work stays in one handler. Its enabled and visible
    // states do not follow the action by themselves; UpdateActions copies them.
    auto newButton = [this](const char* name, const QString& caption, QAction* action) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    btnStudentAdd = newButton("btnStudentAdd", older ? QStringLiteral("Add") : QStringLiteral("Add..."), actStudent_Add);
    btnStudentEdit = newButton("btnStudentEdit", older ? QStringLiteral("Edit") : QStringLiteral("Edit..."),
                               actStudent_Edit);
    btnStudentDelete = newButton("btnStudentDelete", older ? QStringLiteral("Del") : QStringLiteral("Delete..."),
                                 actStudent_Delete);
    btnShowAccommodations = newButton("btnShowAccommodations", QStringLiteral("Show Accommodations..."), actAccomm_Show);
    btnHideAccommodations = newButton("btnHideAccommodations", QStringLiteral("Hide Accommodations"), actAccomm_Hide);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(btnShowAccommodations);
    top->addWidget(btnHideAccommodations);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStudentAdd);
    buttons->addWidget(btnStudentEdit);
    buttons->addWidget(btnStudentDelete);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(gridStudents, 1);
    layout->addWidget(lblRightClickMessage);
    layout->addLayout(buttons);

    SetupGridColumns(amHide);
    UpdateActions();
}

// Creates an action owned by the panel and runs the given member function when it is triggered, be
// it from the menu or from a button. The lambda drops the checked flag that the signal carries.
QAction* TEventStudentPanel::NewAction(const char* name, const QString& text, void (TEventStudentPanel::*handler)())
{
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

bool TEventStudentPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblRightClickMessage && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The mouse position is relative to the label, while the menu is placed in screen
        // coordinates, hence the mapping. Returning true afterwards ends the handling of this
        // release.
        gridStudents->ShowContextMenu(lblRightClickMessage->mapToGlobal(me->position().toPoint()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The order of this list is a contract: SetGridRow, the two cell edit handlers and the Add action
// address columns by number, 1 being the ID, 2 the password and 3 the accommodation minutes.
// Inserting or moving a column means changing those numbers too.
void TEventStudentPanel::SetupGridColumns(TAccommMode mode)
{
    const QList<TGridColumn> columns = {
        Column(QString(), 30, gckCheck, false, false),
        Column(QStringLiteral("Student ID"), 150, gckText, false, false),
        Column(FKind == edkEdit ? QStringLiteral("Password (optional)") : QStringLiteral("Password"), 120, gckText,
               false, false),
        // The older dialog sets accommodations in the student editor only.
        Column(QStringLiteral("Accommodation (in minutes)"), 80, gckNumber, FKind == edkEdit, true),
        Column(QStringLiteral("Question OPEN Date"), 100, gckText, true, true),
        Column(QStringLiteral("Question OPEN Time"), 100, gckText, true, true),
        Column(QStringLiteral("Question CLOSE Date"), 100, gckText, true, true),
        Column(QStringLiteral("Question CLOSE Time"), 100, gckText, true, true),
        Column(QStringLiteral("Check Out Date"), 100, gckText, true, true),
        Column(QStringLiteral("Check Out Time"), 100, gckText, true, true),
    };
    gridStudents->SetupColumns(columns, mode == amShow);
}

// Writes one entry into one row, creating rows up to it as needed: row 4 needs at least 5 rows. A
// negative row or a null entry is ignored, so callers may pass the result of a failed search. The
// row is also bound to the entry, which is how later edits, ticks and deletions find the student
// again.
void TEventStudentPanel::SetGridRow(int row, TDO_Event_StudentEntry* entry, TAccommMode mode)
{
    if (row < 0 || entry == nullptr)
        return;
    gridStudents->EnsureRows(row + 1);
    gridStudents->SetCellText(row, 1, entry->ID());
    gridStudents->SetCellText(row, 2, entry->Password());
    // The mode alone is not enough: cells 3 to 9 may be written only once the grid has its ten
    // columns, so SetupGridColumns has to run before the rows are filled.
    if (mode == amShow && gridStudents->columnCount() >= 10) {
        gridStudents->SetCellText(row, 3, QString::number(entry->Accomodation_Time_InMinutes()));
        gridStudents->SetCellText(row, 4, FormTime::DateCellText(entry->AvailabilityStartUTC()));
        gridStudents->SetCellText(row, 5, FormTime::TimeCellText(entry->AvailabilityStartUTC()));
        gridStudents->SetCellText(row, 6, FormTime::DateCellText(entry->AvailabilityStopUTC()));
        gridStudents->SetCellText(row, 7, FormTime::TimeCellText(entry->AvailabilityStopUTC()));
        gridStudents->SetCellText(row, 8, FormTime::DateCellText(entry->CheckedOutUTC()));
        gridStudents->SetCellText(row, 9, FormTime::TimeCellText(entry->CheckedOutUTC()));
    }
    gridStudents->SetRowRecord(row, entry);
}

// Rebuilds all rows from the event's list, in the list's order, so that row i shows entry i.
// Without an event the grid is left empty. The batch object stays alive for the whole loop and is
// told the number of rows beforehand.
void TEventStudentPanel::FillStudentGrid()
{
    gridStudents->ClearRows();
    if (FEvent != nullptr) {
        const TDO_Event_StudentEntryList& entries = FEvent->Students()->Entries();
        const TCheckGrid::TRowBatch batch(*gridStudents, int(entries.size()));
        for (int i = 0; i < int(entries.size()); ++i)
            SetGridRow(i, entries[size_t(i)].get(), FAccommMode);
    }
    UpdateActions();
}

int TEventStudentPanel::CountCheckedRows() const
{
    return gridStudents->CountCheckedRows();
}

int TEventStudentPanel::FindGridRow(const TDO_Event_StudentEntry* entry) const
{
    return gridStudents->FindRow(entry);
}

QList<TDO_Event_StudentEntry*> TEventStudentPanel::CheckedEntries() const
{
    return gridStudents->CheckedRecords<TDO_Event_StudentEntry>();
}

// Refreshes just the rows of the given entries, which spares a full refill. Each entry's row is
// looked up anew, since its position in this list says nothing about its place in the grid.
void TEventStudentPanel::RewriteRows(const QList<TDO_Event_StudentEntry*>& entries)
{
    for (TDO_Event_StudentEntry* entry : entries)
        SetGridRow(FindGridRow(entry), entry, FAccommMode);
}

// Adding the random part to 1000 keeps the PIN at four digits without a leading zero: 0 gives
// 1000, and even 8999 would give no more than 9999. PINs are drawn independently, so two students
// may get the same one.
QString TEventStudentPanel::RandomPIN4()
{
    return QString::number(1000 + Zolt::SecureRandomBounded(8999));
}

// Derives the state of the actions from the ticks, the accommodation mode, the event's PIN and the
// kind of dialog, then copies it to the buttons. It keeps no state of its own, so it can be called
// at any time once the constructor has built the controls.
void TEventStudentPanel::UpdateActions()
{
    const bool ticked = CountCheckedRows() >= 1;
    for (QAction* a : {actStudent_Edit, actStudent_Delete, actStudent_Password_Set,
                       actStudent_Password_GenerateRandomPIN4, actStudent_Password_Clear})
        a->setEnabled(ticked);
    const bool hidden = FAccommMode == amHide;
    const bool hasPIN = FEvent != nullptr && !FEvent->AccommPIN().isEmpty();
    // The older edit dialog hides the Show action altogether when the event has no PIN. Otherwise
    // the action is visible while accommodations are hidden, and when an existing event has no PIN
    // it stays visible but disabled. A new event needs no PIN here, matching
    // actAccomm_ShowExecute.
    if (FKind == edkEdit) {
        actAccomm_Show->setEnabled(hidden && hasPIN);
        actAccomm_Show->setVisible(hidden && hasPIN);
    } else {
        actAccomm_Show->setEnabled(FOperation == omAdd ? hidden : hasPIN);
        actAccomm_Show->setVisible(hidden);
    }
    actAccomm_Hide->setEnabled(!hidden);
    actAccomm_Hide->setVisible(!hidden);

    auto sync = [](QPushButton* b, const QAction* a) {
        b->setEnabled(a->isEnabled());
        b->setVisible(a->isVisible());
    };
    sync(btnStudentAdd, actStudent_Add);
    sync(btnStudentEdit, actStudent_Edit);
    sync(btnStudentDelete, actStudent_Delete);
    sync(btnShowAccommodations, actAccomm_Show);
    sync(btnHideAccommodations, actAccomm_Hide);
}

// ---- grid editing

bool TEventStudentPanel::gridStudentsCellEditValidateData(int row, int column, QString& text)
{
    if (FEvent == nullptr)
        return false;
    const TDO_Event_StudentEntry* entry = gridStudents->Record<TDO_Event_StudentEntry>(row);
    if (column == 1) {
        const TDO_Event_StudentList* list = FEvent->Students();
        // The row's own position in the list, or -1 for a row without an entry. It lets a student
        // keep the present ID when the cell is edited without a change; otherwise the entry would
        // clash with itself.
        const int own = entry != nullptr ? list->FindIndex(entry->ID()) : -1;
        // The test for a clash uses the ID as it will be stored (the entry's setter
        // removes inner spaces), so no two students end up with one ID.
        QString id = TDO_Event_StudentEntry::CleanID(text);
        if (id.isEmpty())
            return false;
        // Appends the suffix until the ID is free or is the row's own. If A12 and A12_Copy belong
        // to other students, typing A12 yields A12_Copy_Copy.
        for (;;) {
            const int index = list->FindIndex(id);
            if (index < 0 || index == own)
                break;
            id += QStringLiteral("_Copy");
        }
        text = id;
        return true;
    }
    return entry != nullptr;
}

void TEventStudentPanel::gridStudentsCellEditSetData(int row, int column, const QString& text)
{
    if (FEvent == nullptr)
        return;
    TDO_Event_StudentEntry* entry = gridStudents->Record<TDO_Event_StudentEntry>(row);
    // A row without an entry gets one on its first accepted edit. The raw pointer is taken before
    // the move, because the list owns the entry afterwards and the local pointer is empty.
    if (entry == nullptr) {
        auto fresh = std::make_unique<TDO_Event_StudentEntry>();
        entry = fresh.get();
        FEvent->Students()->AddEntry(std::move(fresh));
        gridStudents->SetRowRecord(row, entry);
    }
    switch (column) {
    case 1:
        entry->SetID(text);
        // The cell is written back from the entry, since the setter may store the ID in a
        // different form from the text typed.
        gridStudents->SetCellText(row, 1, entry->ID());
        break;
    case 2:
        entry->SetPassword(text);   // as typed
        break;
    case 3: {
        // Text that is not a whole number, or does not fit an int, counts as 0 minutes: "abc" and
        // "1.5" both store 0. The cell then shows what the entry holds, not what was typed.
        bool ok = false;
        const int minutes = text.toInt(&ok);
        entry->SetAccomodation_Time_InMinutes(ok ? minutes : 0);
        gridStudents->SetCellText(row, 3, QString::number(entry->Accomodation_Time_InMinutes()));
        break;
    }
    default:
        break;
    }
}

// Gives a newly appended row its entry at once, so that the password and minutes can be edited
// without typing an ID first. A row that already has a record is left alone, which prevents a
// second entry for the same row.
void TEventStudentPanel::gridStudentsInsertRow(int row)
{
    if (FEvent == nullptr || gridStudents->RowRecord(row) != nullptr)
        return;
    TDO_Event_StudentList* list = FEvent->Students();
    auto fresh = std::make_unique<TDO_Event_StudentEntry>();
    // A placeholder ID no student has; compared in the form in which it is stored.
    QString id = TDO_Event_StudentEntry::CleanID(QStringLiteral("New Student") + QStringLiteral("_Copy"));
    // Each pass lengthens the ID by one suffix, so the search ends as soon as it passes the
    // longest placeholder in use. Without it, two rows added in succession would carry the same
    // ID.
    while (list->FindIndex(id) >= 0)
        id += QStringLiteral("_Copy");
    fresh->SetID(id);
    TDO_Event_StudentEntry* entry = fresh.get();
    list->AddEntry(std::move(fresh));
    SetGridRow(row, entry, FAccommMode);
    UpdateActions();
}

// ---- actions

void TEventStudentPanel::actStudent_AddExecute()
{
    const int row = gridStudents->AppendRow();
    // Makes the ID cell current, as the placeholder is meant to be replaced by a real ID.
    gridStudents->setCurrentCell(row, 1);
}

// Edits the ticked students through copies held by the editor. The entries of the event change
// only after the editor has been accepted, so cancelling leaves them as they were.
void TEventStudentPanel::actStudent_EditExecute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    if (entries.isEmpty() || FEvent == nullptr)
        return;
    TdlgEventEdit_Student editor(window());
    editor.SetEventWindow(FEvent->Quorvel()->AvailabilityStartUTC(), FEvent->Quorvel()->AvailabilityStopUTC());
    if (!editor.Execute(entries, FAccommMode == amShow))
        return;
    for (const auto& copy : editor.Students()) {
        // Copies are matched to the event's entries by ID, not by position. A copy whose ID is not
        // in the list is passed over, and no entry is created for it.
        TDO_Event_StudentEntry* target = FEvent->Students()->FindEntry(copy->ID());
        if (target == nullptr)
            continue;
        target->Duplicate(copy.get());
        SetGridRow(FindGridRow(target), target, FAccommMode);
    }
}

// Deletes the ticked students after one question for all of them. A student with a check-out time
// counts as started and is kept; the number kept is reported at the end. With 5 ticked and 2 of
// them started, 3 go and the message names 2.
void TEventStudentPanel::actStudent_DeleteExecute()
{
    const int n = CountCheckedRows();
    if (n < 1 || FEvent == nullptr)
        return;
    if (!Seams::Confirm(window(),
                        QStringLiteral("You are about to delete ") + QString::number(n)
                            + QStringLiteral(" students from this event.") + ProceedTail(),
                        Seams::btnNo))
        return;
    TDO_Event_StudentEntryList& entries = FEvent->Students()->Entries();
    int started = 0;
    // Runs from the last row to the first, because removing a row moves up those below it;
    // counting upwards would skip the row that slides into the gap.
    for (int row = gridStudents->rowCount() - 1; row >= 0; --row) {
        if (!gridStudents->IsRowChecked(row))
            continue;
        TDO_Event_StudentEntry* entry = gridStudents->Record<TDO_Event_StudentEntry>(row);
        if (entry != nullptr && entry->CheckedOutUTC() > 0) {
            ++started;
            continue;
        }
        // The row goes before its entry, so the grid does not keep a row pointing to a freed
        // student. Erasing from the list destroys the entry, and from then on the local pointer
        // may not be used.
        gridStudents->RemoveRow(row);
        if (entry != nullptr)
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [entry](const auto& e) { return e.get() == entry; }),
                          entries.end());
    }
    UpdateActions();
    if (started > 0)
        Seams::ShowError(window(), QStringLiteral("Unable to delete ") + QString::number(started)
                                       + QStringLiteral(" students who have already started."));
}

// Builds the question for the three password actions: the lead ends just before the number, as in
// "You are about to replace the password on 3 students in this event." False means that no entry
// may be changed.
bool TEventStudentPanel::ConfirmPasswordChange(const QString& lead, int n)
{
    return Seams::Confirm(window(), lead + QString::number(n) + QStringLiteral(" students in this event.") + ProceedTail(),
                          Seams::btnNo);
}

void TEventStudentPanel::actStudent_Password_SetExecute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    const int n = CountCheckedRows();
    if (n < 1)
        return;
    // The new password is asked for first and the change confirmed second; cancelling either step
    // leaves the passwords untouched. The inner block ends the prompt's life before the question
    // appears.
    QString password;
    {
        TdlgPasswordPrompt prompt(window());
        if (!prompt.Execute())
            return;
        password = prompt.Password();
    }
    const QString lead = FKind == edkEdit ? QStringLiteral("You are about to replace the (optional) password on ")
                                          : QStringLiteral("You are about to replace the password on ");
    if (!ConfirmPasswordChange(lead, n))
        return;
    for (TDO_Event_StudentEntry* entry : entries)
        entry->SetPassword(password);
    RewriteRows(entries);
}

void TEventStudentPanel::actStudent_Password_GenerateRandomPIN4Execute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    const int n = CountCheckedRows();
    if (n < 1)
        return;
    const QString lead = FKind == edkEdit ? QStringLiteral("You are about to replace the (optional) password on ")
                                          : QStringLiteral("You are about to replace the password on ");
    if (!ConfirmPasswordChange(lead, n))
        return;
    for (TDO_Event_StudentEntry* entry : entries)
        entry->SetPassword(RandomPIN4());
    RewriteRows(entries);
}

void TEventStudentPanel::actStudent_Password_ClearExecute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    const int n = CountCheckedRows();
    if (n < 1)
        return;
    const QString lead = FKind == edkEdit ? QStringLiteral("You are about to remove the (optional) password from ")
                                          : QStringLiteral("You are about to remove the password from ");
    if (!ConfirmPasswordChange(lead, n))
        return;
    for (TDO_Event_StudentEntry* entry : entries)
        entry->SetPassword(QString());
    RewriteRows(entries);
}

// Switches to the accommodations view. For a new event outside the older edit dialog this happens
// at once; in the other cases the event must have a PIN and the one entered must equal it exactly.
// Hiding the view again asks for nothing.
void TEventStudentPanel::actAccomm_ShowExecute()
{
    if (FEvent == nullptr)
        return;
    if (FKind != edkEdit && FOperation == omAdd) {
        SetAccommMode(amShow);
        return;
    }
    // Tested before the prompt, since an event with an empty PIN has nothing to compare an entry
    // with.
    if (FEvent->AccommPIN().isEmpty()) {
        Seams::ShowError(window(), QStringLiteral("This event does not support accommodations."));
        return;
    }
    QString pin;
    {
        TdlgAccommodationPINPrompt prompt(window());
        if (!prompt.Execute())
            return;
        pin = prompt.AccommodationPIN();
    }
    if (pin != FEvent->AccommPIN()) {
        Seams::ShowError(window(), QStringLiteral("Invalid PIN"));
        return;
    }
    SetAccommMode(amShow);
}

void TEventStudentPanel::actAccomm_HideExecute()
{
    SetAccommMode(amHide);
}

// The order matters: the mode is stored first because FillStudentGrid reads it, and the columns
// are set up before the rows because SetGridRow checks their number. Setting the present mode
// again does nothing, which spares a refill.
void TEventStudentPanel::SetAccommMode(TAccommMode mode)
{
    if (mode == FAccommMode)
        return;
    FAccommMode = mode;
    QWidget* form = window();
    // The additional columns need room, so a window up to 425 wide grows to 900, while one of 426
    // keeps its width. Hiding the columns does not shrink it again.
    if (mode == amShow && form != nullptr && form->width() <= 425)
        form->resize(900, form->height());
    SetupGridColumns(mode);
    FillStudentGrid();
}

// ---- import and merge

void TEventStudentPanel::actStudent_Import_Unstructured_PasteExecute()
{
    const QString text = Seams::ClipboardText();
    if (!text.isEmpty())
        ImportStudentIDs(text, false);
}

void TEventStudentPanel::actStudent_Import_Unstructured_Paste_GeneratePasswordsExecute()
{
    const QString text = Seams::ClipboardText();
    if (!text.isEmpty())
        ImportStudentIDs(text, true);
}

// Turns text with one ID per line into a temporary student list and merges that into the event.
// Blank lines are dropped, and refusing the question about duplicates ends the import before the
// event is touched.
void TEventStudentPanel::ImportStudentIDs(const QString& text, bool generatePasswords)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    for (const QString& raw : text.split(lineEnd)) {
        const QString line = Zolt::Trim(raw);
        if (!line.isEmpty())
            lines.append(line);
    }
    // Distinct lines (letter case counts), in the locale's order.
    QStringList ids;
    for (const QString& line : std::as_const(lines))
        if (!ids.contains(line, Qt::CaseSensitive))
            ids.append(line);
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    // Counts the surplus lines, not the IDs that repeat: the lines B7, A1, B7, B7 leave 2 distinct
    // IDs and give 2 duplicates. As letter case counts, b7 would be a further ID.
    const int duplicates = int(lines.size() - ids.size());
    if (duplicates > 0
        && !Seams::Confirm(window(),
                           QStringLiteral("Data contains ") + QString::number(duplicates)
                               + QStringLiteral(" duplicate entries") + Crlf()
                               + QStringLiteral("(which will be ignored).") + Crlf() + Crlf()
                               + QStringLiteral("Proceed?"),
                           Seams::btnYes))
        return;
    TDO_Event_StudentList imported;
    for (const QString& id : std::as_const(ids)) {
        auto entry = std::make_unique<TDO_Event_StudentEntry>();
        entry->SetID(id);
        if (generatePasswords)
            entry->SetPassword(RandomPIN4());
        imported.AddEntry(std::move(entry));
    }
    // Passwords take part in the merge only when PINs were generated. A plain list of IDs
    // therefore adds the unknown students and leaves the passwords of known ones alone.
    MergeStudents(&imported, generatePasswords, false, false, false);
}

// Takes over students from source by ID; the four flags choose which values are copied. It runs
// twice over source: first to collect what would be overwritten and ask, then to change the
// entries, so a refusal leaves the event as it was. Source is only read, and new students get
// entries of their own.
void TEventStudentPanel::MergeStudents(const TDO_Event_StudentList* source, bool password, bool accommodation,
                                       bool open, bool close)
{
    if (source == nullptr || source->Entries().empty() || FEvent == nullptr)
        return;
    TDO_Event_StudentList* list = FEvent->Students();

    QStringList conflicts;
    for (const auto& src : source->Entries()) {
        const TDO_Event_StudentEntry* existing = list->FindEntry(src->ID());
        if (existing == nullptr)
            continue;
        // Only values already present on the existing student count: a set password, minutes above
        // 0, or a time above 0. What source holds plays no part, so an empty password in source
        // still raises the question and, once accepted, clears the old one.
        const bool overwrites = (password && !existing->Password().isEmpty())
                             || (accommodation && existing->Accomodation_Time_InMinutes() > 0)
                             || (open && existing->AvailabilityStartUTC() > 0)
                             || (close && existing->AvailabilityStopUTC() > 0);
        if (overwrites && !conflicts.contains(existing->ID(), Qt::CaseInsensitive))
            conflicts.append(existing->ID());
    }
    if (!conflicts.isEmpty()) {
        std::stable_sort(conflicts.begin(), conflicts.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        QString msg = QStringLiteral("The following IDs already exist and \r\nhave data which will be overwritten:\r\n\r\n");
        // Names at most four IDs to keep the question short: with 6 conflicts it lists 4 and adds
        // "... (2 more)".
        for (int i = 0; i < conflicts.size() && i < 4; ++i)
            msg += conflicts[i] + Crlf();
        if (conflicts.size() > 4)
            msg += QStringLiteral("... (") + QString::number(conflicts.size() - 4) + QStringLiteral(" more)");
        msg += Crlf() + Crlf() + QStringLiteral("Proceed?");
        if (!Seams::Confirm(window(), msg, Seams::btnYes))
            return;
    }

    for (const auto& src : source->Entries()) {
        TDO_Event_StudentEntry* target = list->FindEntry(src->ID());
        // An unknown ID is added with just that ID; the flags below then fill in the chosen values
        // for new and known students alike.
        if (target == nullptr) {
            auto fresh = std::make_unique<TDO_Event_StudentEntry>();
            fresh->SetID(src->ID());
            target = fresh.get();
            list->AddEntry(std::move(fresh));
        }
        if (password)
            target->SetPassword(src->Password());
        if (accommodation)
            target->SetAccomodation_Time_InMinutes(src->Accomodation_Time_InMinutes());
        if (open)
            target->SetAvailabilityStartUTC(src->AvailabilityStartUTC());
        if (close)
            target->SetAvailabilityStopUTC(src->AvailabilityStopUTC());
    }
    // The merge can add students and change others anywhere in the list, so the grid is rebuilt as
    // a whole; this also updates the actions.
    FillStudentGrid();
}

void TEventStudentPanel::actStudent_Import_CloneFromEventExecute()
{
    TdlgEventOpen open(window());
    // Takes over IDs and passwords only; accommodation minutes and individual times of the other
    // event are not copied. The dialog object stays alive until the merge is done, and a null
    // result, with no event chosen, changes nothing.
    if (const TDO_Event* other = open.GetEvent(FClientConfig, QString(), QString()))
        MergeStudents(other->Students(), true, false, false, false);
}

// Exports a snapshot of the grid rather than the entries themselves. The event code goes into both
// the file name and the XML list element, so exports of different events can be told apart.
void TEventStudentPanel::actStudent_ExportExecute()
{
    if (FEvent == nullptr)
        return;
    TGridExportRequest rq;
    rq.FileName = QStringLiteral("Tovra ") + FEvent->ID() + QStringLiteral(" Students ") + TGridExport::NowStamp();
    rq.XmlListElement = QStringLiteral("students_") + FEvent->ID();
    TGridExport::Run(window(), gridStudents->Snapshot(), rq);
}
