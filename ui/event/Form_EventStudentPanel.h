// TEventStudentPanel: the student list of the event dialog and of the older edit dialog:
// the grid, its actions on the ticked rows, the accommodation columns, the clipboard
// import, the merge and the export. Every change goes straight into the dialog's event.
#pragma once

#include "ui/event/Form_EventDialogBase.h"   // TEventDialogKind, TOperationMode
#include "ui/kit/Form_AccommMode.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

class TDO_ClientConfig;
class TDO_Event;
class TDO_Event_StudentEntry;
class TDO_Event_StudentList;

class TEventStudentPanel : public QWidget {
    Q_OBJECT
public:
    // kind: edkAddEdit or edkEdit (the older dialog's captions and rules).
    TEventStudentPanel(QWidget* parent, TEventDialogKind kind);

    // The event the panel edits (not owned), the configuration (event-open dialog) and
    // the dialog's mode. Call before FillStudentGrid.
    void SetEvent(TDO_Event* event) { FEvent = event; }
    void SetClientConfig(TDO_ClientConfig* config) { FClientConfig = config; }
    void SetOperation(TOperationMode operation) { FOperation = operation; }
    TOperationMode Operation() const { return FOperation; }
    TAccommMode AccommMode() const { return FAccommMode; }

    // The grid routines.
    void SetupGridColumns(TAccommMode mode);
    // row counts data rows from 0 (the header is not a row of the grid).
    void SetGridRow(int row, TDO_Event_StudentEntry* entry, TAccommMode mode);
    void FillStudentGrid();
    int CountCheckedRows() const;
    int FindGridRow(const TDO_Event_StudentEntry* entry) const;
    void SetAccommMode(TAccommMode mode);
    void ImportStudentIDs(const QString& text, bool generatePasswords);
    void MergeStudents(const TDO_Event_StudentList* source, bool password, bool accommodation,
                       bool open, bool close);
    // Enables and shows the actions (and their buttons) for the current state.
    void UpdateActions();

    // A four-digit PIN, 1000 to 9998.
    static QString RandomPIN4();

    // The action handlers.
    void actStudent_AddExecute();
    void actStudent_EditExecute();
    void actStudent_DeleteExecute();
    void actStudent_Password_SetExecute();
    void actStudent_Password_GenerateRandomPIN4Execute();
    void actStudent_Password_ClearExecute();
    void actAccomm_ShowExecute();
    void actAccomm_HideExecute();
    void actStudent_Import_Unstructured_PasteExecute();
    void actStudent_Import_Unstructured_Paste_GeneratePasswordsExecute();
    void actStudent_Import_CloneFromEventExecute();
    void actStudent_ExportExecute();

    // Controls.
    TCheckGrid* gridStudents = nullptr;
    QLabel* lblRightClickMessage = nullptr;
    QPushButton* btnStudentAdd = nullptr;
    QPushButton* btnStudentEdit = nullptr;
    QPushButton* btnStudentDelete = nullptr;
    QPushButton* btnShowAccommodations = nullptr;
    QPushButton* btnHideAccommodations = nullptr;
    QMenu* popupStudents = nullptr;
    QAction* actStudent_Add = nullptr;
    QAction* actStudent_Edit = nullptr;
    QAction* actStudent_Delete = nullptr;
    QAction* actStudent_Password_Set = nullptr;
    QAction* actStudent_Password_GenerateRandomPIN4 = nullptr;
    QAction* actStudent_Password_Clear = nullptr;
    QAction* actAccomm_Show = nullptr;
    QAction* actAccomm_Hide = nullptr;
    QAction* actStudent_Import_Unstructured_Paste = nullptr;
    QAction* actStudent_Import_Unstructured_Paste_GeneratePasswords = nullptr;
    QAction* actStudent_Import_CloneFromEvent = nullptr;
    QAction* actStudent_Export = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* NewAction(const char* name, const QString& text, void (TEventStudentPanel::*handler)());
    QList<TDO_Event_StudentEntry*> CheckedEntries() const;
    void RewriteRows(const QList<TDO_Event_StudentEntry*>& entries);
    bool ConfirmPasswordChange(const QString& lead, int n);

    bool gridStudentsCellEditValidateData(int row, int column, QString& text);
    void gridStudentsCellEditSetData(int row, int column, const QString& text);
    void gridStudentsInsertRow(int row);

    TEventDialogKind FKind;
    TDO_Event* FEvent = nullptr;
    TDO_ClientConfig* FClientConfig = nullptr;
    TOperationMode FOperation = omAdd;
    TAccommMode FAccommMode = amHide;
};
