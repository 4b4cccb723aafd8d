// What the three event dialogs share (TdlgEventAddEdit, and the older TdlgEventCreate and
// TdlgEventEdit of this folder):
//   - TdlgEventBase: the dialog's own copy of the event, the field controls that edit it
//     (name, password, OPEN and CLOSE in local time, duration limit, question document),
//     the busy state, the fee fetch, the payment step and the create and update requests;
//   - TEventCreateReply: the one object that waits for a create request's reply and
//     outlives the dialog that sent it, so a created (and paid) event is never lost;
//   - EventDialogTexts: the texts the event dialogs show.
#pragma once

#include "foundation/Zolt_Common.h"
#include "ui/kit/Form_Agent.h"
#include "ui/kit/Form_Common.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

class TAgent_Client_Customer;
class TAgent_Client_Event;
class TDO_ClientConfig;
class TDO_Event;
class TDO_Event_Request;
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
    // The event dialog and the older edit dialog show a disabled primary button in the
    // background colour, the older create dialog in the usual grey.
    TdlgEventBase(QWidget* parent, TEventDialogKind kind);

    // The field controls, built once (parented to the dialog; the dialog lays them out).
    void BuildFieldControls();
    // lblID and txtID: the event code, read only (the event dialog and the older edit dialog).
    void BuildEventCodeField();
    // The event's fields into the controls (FUpdatingUI set meanwhile).
    void UpdateFieldsUI();
    // Both date edits := today, both time edits := the start of the current hour; OPEN and
    // CLOSE in the event follow.
    void PresetAvailabilityToThisHour();

    virtual bool ValidateInput() = 0;
    // The checks shared by TdlgEventAddEdit and TdlgEventEdit (requireID: an event code).
    bool ValidateEventFields(bool requireID);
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
    QLabel* lblID = nullptr;                            // not in the older create dialog
    QLineEdit* txtID = nullptr;                         // not in the older create dialog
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
