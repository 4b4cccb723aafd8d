/*
 * Lays out the event fields beside a student panel and runs that form for a new event or on a copy
 * of an existing one. The constructor has the base class create the field controls and then places
 * them, so one dialog object can serve both modes. Execute picks the mode, copies the event, sets
 * the captions and prepares the panel before the dialog opens. Dialog and panel work on one shared
 * FEvent object. ValidateInput and CheckBeforeSend are the two checks this class adds to the base
 * class's flow.
 */
#include "ui/event/Dlg_EventAddEditFMX.h"

#include "model/Data_Event.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

// The Build calls must come before the layout code, which places the controls they create. The
// captions set here are those of create mode; Execute sets them again for each run.
TdlgEventAddEdit::TdlgEventAddEdit(QWidget* parent) : TdlgEventBase(parent, edkAddEdit)
{
    setObjectName(QStringLiteral("dlgEventAddEdit"));
    setWindowTitle(QStringLiteral("Create Event"));
    FCommon->BuildHeader(QStringLiteral("Create Event"));
    BuildFieldControls();
    BuildEventCodeField();

    btnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Create Event"));
    btnOK->setDefault(true);   // Return creates or updates the event while it may
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    // Left: the event's fields.
    auto* fields = new QGridLayout;
    fields->addWidget(lblID, 0, 0);
    fields->addWidget(txtID, 0, 1, 1, 2);
    fields->addWidget(lblName, 1, 0);
    fields->addWidget(txtName, 1, 1, 1, 2);
    fields->addWidget(lblPassword, 2, 0);
    fields->addWidget(txtPassword, 2, 1);
    fields->addWidget(btnPasswordShowHide, 2, 2);

    grpTiming = new QGroupBox(QStringLiteral("Availability and Timing"), this);
    grpTiming->setObjectName(QStringLiteral("grpTiming"));
    // Controls added to a layout that belongs to grpTiming become children of the group box, so
    // disabling the box disables them too.
    auto* timing = new QGridLayout(grpTiming);
    timing->addWidget(lblAvailabilityStartLocal, 0, 0);
    timing->addWidget(dtpAvailabilityStartLocalDate, 0, 1, 1, 2);
    timing->addWidget(dtpAvailabilityStartLocalTime, 0, 3, 1, 2);
    timing->addWidget(lblAvailabilityStopLocal, 1, 0);
    timing->addWidget(dtpAvailabilityStopLocalDate, 1, 1, 1, 2);
    timing->addWidget(dtpAvailabilityStopLocalTime, 1, 3, 1, 2);
    timing->addWidget(cbxDurationLimit_InMinutes, 2, 0, 1, 5);
    timing->addWidget(lstDurationLimit_Days, 3, 0);
    timing->addWidget(lblDurationLimit_Days, 3, 1);
    timing->addWidget(lstDurationLimit_Hours, 3, 2);
    timing->addWidget(lblDurationLimit_Hours, 3, 3);
    timing->addWidget(lstDurationLimit_Minutes, 3, 4);
    timing->addWidget(lblDurationLimit_Minutes, 3, 5);
    timing->addWidget(lblAboutAccommodations, 4, 0, 1, 6);
    timing->addWidget(txtIssue, 5, 0, 1, 6);

    grpResources = new QGroupBox(QStringLiteral("Resources"), this);
    grpResources->setObjectName(QStringLiteral("grpResources"));
    auto* resources = new QGridLayout(grpResources);
    resources->addWidget(lblResourceFilename, 0, 0);
    resources->addWidget(txtResourceFilename, 0, 1);
    resources->addWidget(btnResourceFilename, 0, 2);
    resources->addWidget(cbxResourceAllowSave, 1, 0, 1, 3);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(grpTiming);
    left->addWidget(grpResources);
    left->addStretch(1);

    grpStudents = new QGroupBox(QStringLiteral("Students"), this);
    grpStudents->setObjectName(QStringLiteral("grpStudents"));
    FStudents = new TEventStudentPanel(grpStudents, edkAddEdit);
    // The panel is given the event once, here. Execute refills the same object through Duplicate;
    // putting a new object into FEvent would need another SetEvent.
    FStudents->SetEvent(FEvent.get());
    auto* students = new QVBoxLayout(grpStudents);
    students->addWidget(FStudents);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 0);
    body->addWidget(grpStudents, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnOK);

    auto* layout = new QVBoxLayout(this);
    // The header is not part of this layout, so the top margin keeps its height plus 12 pixels
    // free.
    layout->setContentsMargins(10, TFormCommon::kHeaderHeight + 12, 10, 10);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    FCommon->SetBusyInputs({txtName, txtPassword, btnPasswordShowHide, grpTiming, grpResources, grpStudents});
    // Reading order: the left column top to bottom, the student list, then the buttons as
    // they stand.
    SetTabChain({txtID, txtName, txtPassword, btnPasswordShowHide, dtpAvailabilityStartLocalDate,
                 dtpAvailabilityStartLocalTime, dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime,
                 cbxDurationLimit_InMinutes, lstDurationLimit_Days, lstDurationLimit_Hours, lstDurationLimit_Minutes,
                 lblAboutAccommodations, txtResourceFilename, btnResourceFilename, cbxResourceAllowSave,
                 FStudents->btnShowAccommodations, FStudents->btnHideAccommodations, FStudents->gridStudents,
                 FStudents->btnStudentAdd, FStudents->btnStudentEdit, FStudents->btnStudentDelete, btnCancel, btnOK});
    resize(kMinClientWidth, kMinClientHeight);
    SetMinimumClientSize(this, kMinClientHeight, kMinClientWidth);
    SetBusy(false);
}

TdlgEventAddEdit::~TdlgEventAddEdit() = default;

void TdlgEventAddEdit::lblAboutAccommodationsClick()
{
    popupMsg->Open(lblAboutAccommodations, QStringLiteral("lblMsgDurationLimit"), 300);
}

bool TdlgEventAddEdit::Execute(TDO_ClientConfig* aClientConfig, const TDO_Event* aEvent)
{
    FClientConfig = aClientConfig;
    FCommon->ApplyBranding(FClientConfig);
    FEvent->Duplicate(aEvent);
    // The mode follows from aEvent alone. It is settled before the captions, the panel and
    // UpdateUI, which depend on it.
    FOperation = aEvent != nullptr ? omEdit : omAdd;
    FCreating = FOperation == omAdd;
    const QString caption = FOperation == omEdit ? QStringLiteral("View / Edit Event") : QStringLiteral("Create Event");
    setWindowTitle(caption);
    FCommon->lblOK()->setText(FOperation == omEdit ? QStringLiteral("Update Event") : QStringLiteral("Create Event"));
    btnOK->setText(FCommon->lblOK()->text());
    FCommon->BuildHeader(caption);
    // Taken before the user can type, so it keeps the password the event was opened with when
    // txtPassword changes later.
    FAuthPassword = FEvent->Password();
    FStudents->SetClientConfig(FClientConfig);
    FStudents->SetOperation(FOperation);

    UpdateUI();
    // Both modes start busy. Edit mode is released below before the dialog shows; create mode goes
    // on to start the fee agent instead.
    SetBusy(true);
    if (FOperation == omAdd) {
        PresetAvailabilityToThisHour();
        StartFeeAgent();
    } else {
        SetBusy(false);
    }
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

// The guard covers only the ID field and is dropped before UpdateFieldsUI and FillStudentGrid run.
// In create mode the ID field is hidden and its label greyed.
void TdlgEventAddEdit::UpdateUI()
{
    FUpdatingUI = true;
    const bool edit = FOperation == omEdit;
    lblID->setEnabled(edit);
    txtID->setVisible(edit);
    txtID->setText(edit ? FEvent->ID_Pretty() : QStringLiteral("[random]"));
    FUpdatingUI = false;
    UpdateFieldsUI();
    FStudents->FillStudentGrid();
}

bool TdlgEventAddEdit::ValidateInput()
{
    return ValidateEventFields(FOperation == omEdit);
}

// Stops at the first problem, so one message shows at a time. An empty list needs its own test:
// with no students the count of those without a password is 0 and would pass. With three students,
// one of them without a password, the count is 1 and the check fails.
bool TdlgEventAddEdit::CheckBeforeSend()
{
    if (!FEvent->HasStudents()) {
        FCommon->ShowError(EventDialogTexts::NoStudents());
        return false;
    }
    if (FEvent->Students()->Count_StudentsWithoutPasswords() >= 1) {
        FCommon->ShowError(EventDialogTexts::StudentsWithoutPassword());
        return false;
    }
    return true;
}
