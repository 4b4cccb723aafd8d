// TdlgEventAddEdit: the dialog in which an instructor creates a new event (fee, payment,
// creation request, receipt) or views and changes an existing one (update request). What it
// shares with the two older event dialogs is TdlgEventBase (Form_EventDialogBase); its
// student list is TEventStudentPanel (Form_EventStudentPanel).
//
// The main window's create task runs Execute(config, nullptr), the view / edit task
// Execute(config, event) with the event fetched by TdlgEventOpen::GetEvent.
#pragma once

#include "ui/event/Form_EventDialogBase.h"
#include "ui/event/Form_EventStudentPanel.h"
#include "ui/kit/Form_AccommMode.h"

class QGroupBox;
class QLabel;
class QLineEdit;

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
