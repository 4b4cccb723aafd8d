// TdlgEventCreate: the older, create-only event dialog: the event's fields, the fee, the
// payment step and the creation request of TdlgEventAddEdit's create mode, without a student
// list, with tighter limits on OPEN, CLOSE and the question file. Nothing in the program
// opens it; it is kept working all the same.
#pragma once

#include "ui/event/Form_EventDialogBase.h"

class TdlgEventCreate : public TdlgEventBase {
    Q_OBJECT
public:
    explicit TdlgEventCreate(QWidget* parent = nullptr);
    ~TdlgEventCreate() override;

    // Modal; true when the dialog closed with OK after the server created the event.
    bool Execute(TDO_ClientConfig* aClientConfig);

    // The question document may not be larger than this.
    static constexpr qint64 kMaxQuestionBytes = 5 * 1024 * 1024;
    static constexpr int kClientWidth = 390;
    static constexpr int kClientHeight = 473;
    // "Enter new exam or task <b>Event Name</b>": the name's label and its issue marker.
    static QString NameCaption();

protected:
    bool ValidateInput() override;
    void showEvent(QShowEvent* event) override;
};
