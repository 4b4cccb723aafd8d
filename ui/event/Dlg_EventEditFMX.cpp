/*
 * Shows an existing event on two tab pages, its fields on one and a student panel on the other.
 * The constructor moves the base class's controls onto the first page and gives the panel the
 * dialog's FEvent. Execute copies the event into that object, fills both pages from it and picks
 * the page to open on. Mode and captions are fixed in the constructor, because the dialog only
 * edits.
 */
#include "ui/event/Dlg_EventEditFMX.h"

#include "model/Data_Event.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

TdlgEventEdit::TdlgEventEdit(QWidget* parent) : TdlgEventBase(parent, edkEdit)
{
    setObjectName(QStringLiteral("dlgEventEdit"));
    setWindowTitle(QStringLiteral("View / Edit Event"));
    FCreating = false;
    FCommon->BuildHeader(QStringLiteral("View / Edit Event"));
    BuildFieldControls();
    BuildEventCodeField();

    btnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Update Event"));
    FCommon->lblOK()->setObjectName(QStringLiteral("TMSFMXHTMLText4"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    TabControl1 = new QTabWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));

    tabMain = new QWidget;
    tabMain->setObjectName(QStringLiteral("tabMain"));
    // Adding a control to this layout makes it a child of tabMain, so it hides with the page and
    // is disabled with it.
    auto* main = new QGridLayout(tabMain);
    int row = 0;
    main->addWidget(lblID, row, 0);
    main->addWidget(txtID, row++, 1, 1, 5);
    main->addWidget(lblName, row, 0);
    main->addWidget(txtName, row++, 1, 1, 5);
    main->addWidget(lblPassword, row, 0);
    main->addWidget(txtPassword, row, 1, 1, 4);
    main->addWidget(btnPasswordShowHide, row++, 5);
    main->addWidget(lblAvailabilityStartLocal, row, 0);
    main->addWidget(dtpAvailabilityStartLocalDate, row, 1, 1, 3);
    main->addWidget(dtpAvailabilityStartLocalTime, row++, 4, 1, 2);
    main->addWidget(lblAvailabilityStopLocal, row, 0);
    main->addWidget(dtpAvailabilityStopLocalDate, row, 1, 1, 3);
    main->addWidget(dtpAvailabilityStopLocalTime, row++, 4, 1, 2);
    main->addWidget(cbxDurationLimit_InMinutes, row, 0, 1, 5);
    main->addWidget(btnDurationLimit_InMinutes, row++, 5);
    main->addWidget(lstDurationLimit_Days, row, 0);
    main->addWidget(lblDurationLimit_Days, row, 1);
    main->addWidget(lstDurationLimit_Hours, row, 2);
    main->addWidget(lblDurationLimit_Hours, row, 3);
    main->addWidget(lstDurationLimit_Minutes, row, 4);
    main->addWidget(lblDurationLimit_Minutes, row++, 5);
    main->addWidget(lblAboutAccommodations, row++, 0, 1, 6);
    main->addWidget(lblResourceFilename, row, 0);
    main->addWidget(txtResourceFilename, row, 1, 1, 4);
    main->addWidget(btnResourceFilename, row++, 5);
    main->addWidget(cbxResourceAllowSave, row++, 0, 1, 6);
    main->addWidget(txtIssue, row++, 0, 1, 6);
    // row now points past the last row used, 11 after rows 0 to 10. Letting that empty row stretch
    // keeps the fields together at the top when the dialog grows.
    main->setRowStretch(row, 1);
    TabControl1->addTab(tabMain, QStringLiteral("Edit Event"));

    tabStudents = new QWidget;
    tabStudents->setObjectName(QStringLiteral("tabStudents"));
    FStudents = new TEventStudentPanel(tabStudents, edkEdit);
    // The panel is bound to this object once, so Execute must refill FEvent and not replace it.
    FStudents->SetEvent(FEvent.get());
    FStudents->SetOperation(omEdit);
    auto* students = new QVBoxLayout(tabStudents);
    students->addWidget(FStudents);
    TabControl1->addTab(tabStudents, QStringLiteral("Add / Manage Students"));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnOK);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, TFormCommon::kHeaderHeight + 12, 10, 10);
    layout->addWidget(TabControl1, 1);
    layout->addLayout(bottom);

    // Both pages are children of the tab control, so it stands for the inputs on them.
    FCommon->SetBusyInputs({TabControl1});
    // The tabs, then the open page in reading order (the hidden page's controls are
    // skipped), then the buttons as they stand.
    SetTabChain({TabControl1, txtID, txtName, txtPassword, btnPasswordShowHide, dtpAvailabilityStartLocalDate,
                 dtpAvailabilityStartLocalTime, dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime,
                 cbxDurationLimit_InMinutes, btnDurationLimit_InMinutes, lstDurationLimit_Days, lstDurationLimit_Hours,
                 lstDurationLimit_Minutes, lblAboutAccommodations, txtResourceFilename, btnResourceFilename,
                 cbxResourceAllowSave, FStudents->btnShowAccommodations, FStudents->btnHideAccommodations,
                 FStudents->gridStudents, FStudents->btnStudentAdd, FStudents->btnStudentEdit,
                 FStudents->btnStudentDelete, btnCancel, btnOK});
    resize(kMinClientWidth, kMinClientHeight);
    SetMinimumClientSize(this, kMinClientHeight, kMinClientWidth);
    SetBusy(false);
}

TdlgEventEdit::~TdlgEventEdit() = default;

bool TdlgEventEdit::Execute(TDO_ClientConfig* aClientConfig, const TDO_Event* aEvent)
{
    FClientConfig = aClientConfig;
    FCommon->ApplyBranding(FClientConfig);
    FEvent->Duplicate(aEvent);
    // Read from the copy before the dialog opens, so a password typed later does not change it.
    FAuthPassword = FEvent->Password();
    FStudents->SetClientConfig(FClientConfig);

    txtID->setText(FEvent->ID_Pretty());
    UpdateFieldsUI();
    FStudents->FillStudentGrid();
    // Clears a tick left in the grid header by an earlier run, after the grid has been filled
    // again.
    FStudents->gridStudents->SetHeaderChecked(false);
    SetBusy(false);

    // An event with a duration limit but no students opens on the student page, ready to add one:
    // a limit of 90 minutes and an empty list lead there, a limit of 0 or a list with one student
    // leads to the fields. The focus is asked for before the window shows; Qt gives it once the
    // window is active.
    if (FEvent->Quorvel()->DurationLimit_InMinutes() > 0 && !FEvent->HasStudents()) {
        TabControl1->setCurrentWidget(tabStudents);
        FStudents->btnStudentAdd->setFocus();
    } else {
        TabControl1->setCurrentWidget(tabMain);
        txtName->setFocus();
    }
    FDurationLimitPopupShownBefore = false;
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

// Passes true, as TdlgEventAddEdit does in edit mode.
bool TdlgEventEdit::ValidateInput()
{
    return ValidateEventFields(true);
}
