// TdlgEventAddEdit: the dialog in which an instructor creates a new event (fee, payment,
// creation request, receipt) or views and changes an existing one (update request).
//
// The unit also holds what the three event dialogs share (the two older ones are
// ui/Dlg_EventCreateFMX and ui/Dlg_EventEditFMX):
//   - TdlgEventBase: the dialog's own copy of the event, the field controls that edit it
//     (name, password, OPEN and CLOSE in local time, duration limit, question document),
//     the busy state, the fee fetch, the payment step and the create and update requests;
//   - TEventStudentPanel: the student grid with its actions, import, merge and export;
//   - TEventCreateReply: the one object that waits for a create request's reply and
//     outlives the dialog that sent it, so a created (and paid) event is never lost.
//
// The main window's create task runs Execute(config, nullptr), the view / edit task
// Execute(config, event) with the event fetched by TdlgEventOpen::GetEvent.
#pragma once

#include "foundation/Zolt_Common.h"
#include "ui/kit/Form_AccommMode.h"
#include "ui/kit/Form_Agent.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimeEdit;

class TAgent_Client_Customer;
class TAgent_Client_Event;
class TDO_ClientConfig;
class TDO_Event;
class TDO_Event_Request;
class TDO_Event_StudentEntry;
class TDO_Event_StudentList;
class TquilPayment_Data_PaymentRequirements;

// Create or view / edit mode of the event dialog.
enum TOperationMode { omAdd, omEdit };

// Which of the three event dialogs a shared part serves.
enum TEventDialogKind {
    edkAddEdit,     // TdlgEventAddEdit
    edkCreate,      // TdlgEventCreate (older, create only, no students)
    edkEdit         // TdlgEventEdit (older, edit only, two tabs)
};

// The texts the event dialogs show.
namespace EventDialogTexts {
QString NoStudents();           // "All students must be identified.\r\nOften instructors ..."
QString StudentsWithoutPassword();
QString OpenRequired();         // "OPEN is required"
QString CloseRequired();        // "CLOSE is required"
QString CloseBeforeOpen();      // "CLOSE must be later than OPEN"
// A create reply that came back without an event code.
QString ReplyWithoutEventCode();
// A question document larger than any request may carry (its size in bytes).
QString DocumentTooLarge(qint64 bytes);
// The help pop-up of the duration limit: TdlgEventAddEdit's, and the older dialogs'.
QString DurationHelpHtml(TEventDialogKind kind);
// The older dialogs' information box about accommodations.
QString AboutAccommodationsText();
// The address behind the help texts' "See" link.
QString SupportPageUrl();
} // namespace EventDialogTexts

// Date-time values compared to the millisecond: -1, 0 or 1.
int CompareDateTimeMs(TDateTime a, TDateTime b);

// ---------------------------------------------------------------------------------------
// The reply to one create request. A create request may already have charged the card
// or used the coupon when the dialog that sent it goes away: this object, not the dialog,
// receives the reply. While the dialog is attached the reply goes to the dialog's
// handler. Once the dialog has let go (closed or destroyed), a created event still gets
// its receipt: the receipt dialog writes the text receipt with the event code and
// password under "Your Events" and shows it, so the instructor learns of the event that
// was paid for. A failed request that reached no dialog is dropped silently. The object
// frees itself once the reply has been handled.
class TEventCreateReply : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(TAgent_Client_Event* agent)>;

    // Starts agent. config is copied (the receipt's branding); owner, when still alive,
    // owns a late receipt dialog; handler runs while context is alive and attached.
    static TEventCreateReply* Start(TAgent_Client_Event* agent, const TDO_ClientConfig* config,
                                    QWidget* owner, QObject* context, THandler handler);
    // The dialog lets go: the reply is kept by this object alone.
    void Detach();
    bool IsAttached() const { return bool(FHandler) && !FContext.isNull(); }

    // Replies still awaited, or being handled (a late receipt still open): tests and the
    // exit path, which must not cut a create the server may be performing.
    static int PendingCount();
    // Runs fn once no reply is pending any more (at once, from the event loop, when none
    // is), while context lives.
    static void CallWhenNonePending(QObject* context, const std::function<void()>& fn);

signals:
    // A reply that reached no dialog has been dealt with: the event code it carried,
    // empty when the server created nothing.
    void kept(const QString& eventID);

private:
    TEventCreateReply(TAgent_Client_Event* agent, const TDO_ClientConfig* config, QWidget* owner,
                      QObject* context, THandler handler);
    ~TEventCreateReply() override;
    void Finished();

    TAgent_Client_Event* FAgent;
    std::unique_ptr<TDO_ClientConfig> FConfig;
    QPointer<QWidget> FOwner;
    QPointer<QObject> FContext;
    THandler FHandler;
};

// ---------------------------------------------------------------------------------------
// What the three event dialogs share.
class TdlgEventBase : public QDialog {
    Q_OBJECT
public:
    ~TdlgEventBase() override;

    const TDO_ClientConfig* ClientConfig() const { return FClientConfig; }
    const TDO_Event* Event() const { return FEvent.get(); }
    QString AuthPassword() const { return FAuthPassword; }
    bool UpdatingUI() const { return FUpdatingUI; }
    TEventDialogKind Kind() const { return FKind; }
    // An agent (fee, create or update) is held.
    bool IsBusy() const;
    // The form's shared header, background, busy state and primary button.
    TFormCommon* Common() const { return FCommon; }
    const TquilPayment_Data_PaymentRequirements* PaymentReqs() const { return FPaymentReqs.get(); }

    // The field handlers (also run by the controls' change signals).
    void txtNameChangeTracking();
    void txtPasswordChangeTracking();
    void btnPasswordShowHideClick();
    void dtpAvailabilityStartLocalChange();
    void dtpAvailabilityStopLocalChange();
    void cbxDurationLimit_InMinutesChange();
    void lstDurationLimit_DaysChange();
    void btnResourceFilenameClick();
    void cbxResourceAllowSaveChange();
    void btnOKClick();
    // The "About ..." link under the duration limit: the older dialogs show an information
    // box, TdlgEventAddEdit its help pop-up.
    virtual void lblAboutAccommodationsClick();
    // The older dialogs' "?" button: the duration help pop-up, centred on the days list.
    void btnDurationLimit_InMinutesClick();
    bool DurationLimitPopupShownBefore() const { return FDurationLimitPopupShownBefore; }

    // The start of the hour of a date-time (minutes, seconds and milliseconds zero).
    static TDateTime StartOfHour(TDateTime value);

    void done(int result) override;

protected:
    TdlgEventBase(QWidget* parent, TEventDialogKind kind, const TFormCommon::TColors& colors);

    // The field controls, built once (parented to the dialog; the dialog lays them out).
    void BuildFieldControls();
    // The event's fields into the controls (FUpdatingUI set meanwhile).
    void UpdateFieldsUI();
    // Both date edits := today, both time edits := the start of the current hour; OPEN and
    // CLOSE in the event follow.
    void PresetAvailabilityToThisHour();

    virtual bool ValidateInput() = 0;
    // The checks shared by TdlgEventAddEdit and TdlgEventEdit; lblID may be nullptr.
    bool ValidateEventFields(QLabel* lblID, bool requireID);
    // The checks the OK button makes before anything is built (students); false stops.
    virtual bool CheckBeforeSend() { return true; }
    // The duration box was ticked by the user: the older dialogs open their help the first
    // time.
    void DurationLimitTicked();
    void SetOKEnabled(bool enabled);
    // Busy indicator, inputs, primary button; the duration lists follow their box again
    // when the dialog is no longer busy.
    void SetBusy(bool busy);
    void Revalidate() { SetOKEnabled(ValidateInput()); }

    // Label colours and the issue text.
    void ResetLabel(QLabel* label);
    void MarkLabel(QLabel* label, TAlphaColor color);
    void ShowIssue(const QString& text, QLabel* label, TAlphaColor color);
    void HideIssue();

    // Fee, payment and the requests.
    void StartFeeAgent();
    // The payment step of a create request: method, then card or coupon; true when the
    // request now carries a payment. Cancelling any dialog gives false.
    bool CollectPayment(TDO_Event_Request& request);
    void StartEventAgent(const TDO_Event_Request& request);
    // Detaches and stops what is held; a create request's reply is handed over, never
    // dropped.
    void StopAgent();

    void FeeAgentTerminated(TAgent_Client_Customer* agent);
    void EventAgentTerminated(TAgent_Client_Event* agent);

    TEventDialogKind FKind;
    TDO_ClientConfig* FClientConfig = nullptr;
    std::unique_ptr<TquilPayment_Data_PaymentRequirements> FPaymentReqs;
    std::unique_ptr<TDO_Event> FEvent;
    QString FAuthPassword;
    bool FUpdatingUI = false;
    bool FCreating = true;      // requests are creates (else updates)
    bool FDurationLimitPopupShownBefore = false;
    TFormCommon* FCommon = nullptr;
    TFormAgent FAgent;
    QPointer<TEventCreateReply> FCreateReply;

public:
    // Controls (objectName = the member's name).
    QLabel* lblName = nullptr;
    QLineEdit* txtName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* btnPasswordShowHide = nullptr;
    QLabel* lblAvailabilityStartLocal = nullptr;
    QDateEdit* dtpAvailabilityStartLocalDate = nullptr;
    QTimeEdit* dtpAvailabilityStartLocalTime = nullptr;
    QLabel* lblAvailabilityStopLocal = nullptr;
    QDateEdit* dtpAvailabilityStopLocalDate = nullptr;
    QTimeEdit* dtpAvailabilityStopLocalTime = nullptr;
    QCheckBox* cbxDurationLimit_InMinutes = nullptr;
    QPushButton* btnDurationLimit_InMinutes = nullptr;     // the older dialogs only
    QComboBox* lstDurationLimit_Days = nullptr;
    QComboBox* lstDurationLimit_Hours = nullptr;
    QComboBox* lstDurationLimit_Minutes = nullptr;
    QLabel* lblDurationLimit_Days = nullptr;
    QLabel* lblDurationLimit_Hours = nullptr;
    QLabel* lblDurationLimit_Minutes = nullptr;
    QLabel* lblAboutAccommodations = nullptr;
    QLabel* txtIssue = nullptr;
    QLabel* lblResourceFilename = nullptr;
    QLineEdit* txtResourceFilename = nullptr;
    QPushButton* btnResourceFilename = nullptr;
    QCheckBox* cbxResourceAllowSave = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    THelpPopup* popupMsg = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetDurationControls(qint32 minutes);
    void EnableDurationLists(bool on);
    TDateTime ShownLocalToUtc(QDateEdit* date, QTimeEdit* time) const;
    void ShowUtcInEdits(TDateTime utc, QDateEdit* date, QTimeEdit* time);
};

// ---------------------------------------------------------------------------------------
// The student list of an event dialog: the grid, its actions on the ticked rows, the
// accommodation columns, the clipboard import, the merge and the export. Every change
// goes straight into the dialog's event.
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

// ---------------------------------------------------------------------------------------
class TdlgEventAddEdit : public TdlgEventBase {
    Q_OBJECT
public:
    explicit TdlgEventAddEdit(QWidget* parent = nullptr);
    ~TdlgEventAddEdit() override;

    // aEvent nullptr: create mode; else view / edit mode on a copy of aEvent. Modal; true
    // when the dialog closed with OK, which happens only after the event server accepted
    // the request. The configuration is borrowed for the run.
    bool Execute(TDO_ClientConfig* aClientConfig, const TDO_Event* aEvent);

    TOperationMode Operation() const { return FOperation; }
    TAccommMode AccommMode() const { return FStudents->AccommMode(); }
    TEventStudentPanel* StudentPanel() const { return FStudents; }

    void lblAboutAccommodationsClick() override;

    QLabel* lblID = nullptr;
    QLineEdit* txtID = nullptr;
    QGroupBox* grpTiming = nullptr;
    QGroupBox* grpResources = nullptr;
    QGroupBox* grpStudents = nullptr;

    static constexpr int kMinClientWidth = 802;
    static constexpr int kMinClientHeight = 578;

protected:
    bool ValidateInput() override;
    bool CheckBeforeSend() override;

private:
    void UpdateUI();

    TOperationMode FOperation = omAdd;
    TEventStudentPanel* FStudents = nullptr;
};
