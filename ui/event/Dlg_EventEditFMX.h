// TdlgEventEdit: the older, edit-only event dialog: an opened event on two tabs, its fields
// and its student list, sent back as an update request. Nothing in the program opens it;
// it is kept working all the same.
#pragma once

#include "ui/event/Form_EventDialogBase.h"
#include "ui/event/Form_EventStudentPanel.h"
#include "ui/kit/Form_AccommMode.h"

class QTabWidget;

class TdlgEventEdit : public TdlgEventBase {
    Q_OBJECT
public:
    explicit TdlgEventEdit(QWidget* parent = nullptr);
    ~TdlgEventEdit() override;

    // Modal on a copy of aEvent; true when the dialog closed with OK after the server
    // accepted the update. The configuration is borrowed for the run.
    bool Execute(TDO_ClientConfig* aClientConfig, const TDO_Event* aEvent);

    TAccommMode AccommMode() const { return FStudents->AccommMode(); }
    TEventStudentPanel* StudentPanel() const { return FStudents; }

    QTabWidget* TabControl1 = nullptr;
    QWidget* tabMain = nullptr;
    QWidget* tabStudents = nullptr;

    static constexpr int kMinClientWidth = 425;
    static constexpr int kMinClientHeight = 585;

protected:
    bool ValidateInput() override;

private:
    TEventStudentPanel* FStudents = nullptr;
};
