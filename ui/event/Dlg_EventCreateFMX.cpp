/*
 * Collects a new event in a single fixed-size column and checks it against limits of its own. The
 * constructor has the base class create the controls and then arranges them; Execute resets
 * FEvent, fills the controls from it, presets the times, starts the fee agent and opens the
 * dialog. ValidateInput reads FEvent and not the controls, so an entry has to be in the event
 * before it is checked.
 */
#include "ui/event/Dlg_EventCreateFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_Event.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// OPEN may lie up to a day before now (less a minute's grace), and up to 744 hours ahead.
constexpr double kEarliestOpenBeforeNow = 1.0 + 59.0 / 1440.0;
// Both limits are in days, the unit of TDateTime: 59.0 / 1440.0 is 59 minutes, which makes the
// first one 24 hours 59 minutes, and this one is 31 * 24 = 744 hours.
constexpr double kLatestAhead = 31.0;

} // namespace

// The caption contains markup, so ValidateInput can wrap it in a colour tag for a missing name and
// restore it by setting the plain caption again.
QString TdlgEventCreate::NameCaption()
{
    return QStringLiteral("Enter new exam or task <b>Event Name</b>");
}

TdlgEventCreate::TdlgEventCreate(QWidget* parent) : TdlgEventBase(parent, edkCreate)
{
    setObjectName(QStringLiteral("dlgEventCreate"));
    setWindowTitle(QStringLiteral("Create Event"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    FCommon->BuildHeader(QStringLiteral("Create Event"));
    BuildFieldControls();
    btnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Create Event"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    auto* grid = new QGridLayout;
    int row = 0;
    // row++ stands in the last widget of a grid row, so the widgets before it share that row:
    // OPEN's label, date and time are all in row 2, and CLOSE follows in row 3.
    grid->addWidget(lblName, row++, 0, 1, 6);
    grid->addWidget(txtName, row++, 0, 1, 6);
    grid->addWidget(lblAvailabilityStartLocal, row, 0, 1, 2);
    grid->addWidget(dtpAvailabilityStartLocalDate, row, 2, 1, 2);
    grid->addWidget(dtpAvailabilityStartLocalTime, row++, 4, 1, 2);
    grid->addWidget(lblAvailabilityStopLocal, row, 0, 1, 2);
    grid->addWidget(dtpAvailabilityStopLocalDate, row, 2, 1, 2);
    grid->addWidget(dtpAvailabilityStopLocalTime, row++, 4, 1, 2);
    grid->addWidget(cbxDurationLimit_InMinutes, row, 0, 1, 5);
    grid->addWidget(btnDurationLimit_InMinutes, row++, 5);
    grid->addWidget(lstDurationLimit_Days, row, 0);
    grid->addWidget(lblDurationLimit_Days, row, 1);
    grid->addWidget(lstDurationLimit_Hours, row, 2);
    grid->addWidget(lblDurationLimit_Hours, row, 3);
    grid->addWidget(lstDurationLimit_Minutes, row, 4);
    grid->addWidget(lblDurationLimit_Minutes, row++, 5);
    grid->addWidget(lblAboutAccommodations, row++, 0, 1, 6);
    grid->addWidget(txtIssue, row++, 0, 1, 6);
    grid->addWidget(lblResourceFilename, row++, 0, 1, 6);
    grid->addWidget(txtResourceFilename, row, 0, 1, 5);
    grid->addWidget(btnResourceFilename, row++, 5);
    grid->addWidget(cbxResourceAllowSave, row++, 0, 1, 6);
    grid->addWidget(lblPassword, row++, 0, 1, 6);
    grid->addWidget(txtPassword, row, 0, 1, 5);
    grid->addWidget(btnPasswordShowHide, row++, 5);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnCancel);
    bottom->addStretch(1);
    bottom->addWidget(btnOK);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, TFormCommon::kHeaderHeight + 12, 10, 10);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(bottom);

    FCommon->SetBusyInputs({txtName, dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime,
                            dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime, cbxDurationLimit_InMinutes,
                            lstDurationLimit_Days, lstDurationLimit_Hours, lstDurationLimit_Minutes,
                            btnDurationLimit_InMinutes, lblAboutAccommodations, txtResourceFilename,
                            btnResourceFilename, cbxResourceAllowSave, txtPassword, btnPasswordShowHide});
    // Reading order, top to bottom; Close stands before Create Event.
    SetTabChain({txtName, dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime, dtpAvailabilityStopLocalDate,
                 dtpAvailabilityStopLocalTime, cbxDurationLimit_InMinutes, btnDurationLimit_InMinutes,
                 lstDurationLimit_Days, lstDurationLimit_Hours, lstDurationLimit_Minutes, lblAboutAccommodations,
                 txtResourceFilename, btnResourceFilename, cbxResourceAllowSave, txtPassword, btnPasswordShowHide,
                 btnCancel, btnOK});
    setFixedSize(kClientWidth, kClientHeight);
    SetBusy(false);
}

TdlgEventCreate::~TdlgEventCreate() = default;

void TdlgEventCreate::showEvent(QShowEvent* event)
{
    TdlgEventBase::showEvent(event);
    txtName->setFocus();
}

// FEvent is reset before UpdateFieldsUI reads it, and the time preset follows so that the blank
// event's times do not replace it. SetBusy(false) stands before StartFeeAgent and so cannot undo a
// state that call sets.
bool TdlgEventCreate::Execute(TDO_ClientConfig* aClientConfig)
{
    FClientConfig = aClientConfig;
    FCommon->ApplyBranding(FClientConfig);
    FEvent->Initialize();
    FCreating = true;
    UpdateFieldsUI();
    PresetAvailabilityToThisHour();
    // A password made visible in an earlier run is hidden again.
    txtPassword->setEchoMode(QLineEdit::Password);
    SetBusy(false);
    StartFeeAgent();
    FDurationLimitPopupShownBefore = false;
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

// Runs through the whole list of checks without an early return, so several labels can be marked
// at once. A busy dialog yields false however good the fields are, but its labels are still
// brought up to date.
bool TdlgEventCreate::ValidateInput()
{
    bool ok = !IsBusy();
    const TAlphaColor mark = FormColors::LabelInvalidDark;
    const TDateTime nowUtc = ZoltTime::NowUtc();

    // The checks below only add marks, so old ones are cleared first; otherwise a corrected field
    // would stay marked. The name is marked through its text and is therefore reset apart from the
    // other labels.
    lblName->setText(NameCaption());
    for (QLabel* l : {lblAvailabilityStartLocal, lblAvailabilityStopLocal, lblResourceFilename, lblPassword})
        ResetLabel(l);
    HideIssue();

    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    const TDateTime open = q->AvailabilityStartUTC();
    const TDateTime close = q->AvailabilityStopUTC();
    if (FEvent->Name().isEmpty()) {
        lblName->setText(QStringLiteral("<font color=\"#CC0000\">") + NameCaption() + QStringLiteral("</font>"));
        ok = false;
    }
    if (!(open > 0)) {
        ShowIssue(EventDialogTexts::OpenRequired(), lblAvailabilityStartLocal, mark);
        ok = false;
    }
    // With now at 12:00 UTC on the 10th the limit is 11:01 on the 9th: an OPEN of 11:01 passes,
    // 11:00 is refused.
    if (CompareDateTimeMs(open, nowUtc - kEarliestOpenBeforeNow) < 0) {
        ShowIssue(QStringLiteral("OPEN can be no earlier than 24 hours ago"), lblAvailabilityStartLocal, mark);
        ok = false;
    }
    if (CompareDateTimeMs(open, nowUtc + kLatestAhead) > 0) {
        ShowIssue(QStringLiteral("OPEN can be up to 30 days from now"), lblAvailabilityStartLocal, mark);
        ok = false;
    }
    if (!(close > 0)) {
        ShowIssue(EventDialogTexts::CloseRequired(), lblAvailabilityStopLocal, mark);
        ok = false;
    }
    if (CompareDateTimeMs(close, open + kLatestAhead) > 0) {
        ShowIssue(QStringLiteral("CLOSE can be up to 30 days from OPEN"), lblAvailabilityStopLocal, mark);
        ok = false;
    }
    // Either time may be the wrong one, so both labels are marked first and ShowIssue gets no
    // label. CLOSE equal to OPEN passes this check.
    if (CompareDateTimeMs(close, open) < 0) {
        MarkLabel(lblAvailabilityStartLocal, mark);
        MarkLabel(lblAvailabilityStopLocal, mark);
        ShowIssue(EventDialogTexts::CloseBeforeOpen(), nullptr, 0);
        ok = false;
    }
    if (q->ResourceFilename().isEmpty()) {
        MarkLabel(lblResourceFilename, mark);
        ok = false;
    }
    const qint64 size = q->ResourceFileData()->Size();
    if (size < 1) {
        MarkLabel(lblResourceFilename, mark);
        ok = false;
    }
    // The limit is 5 * 1024 * 1024 = 5242880 bytes: a file of just that size passes, one byte more
    // is refused, and the message divides back to 5.
    if (size > kMaxQuestionBytes) {
        ShowIssue(QStringLiteral("Maximum PDF file size ") + QString::number(kMaxQuestionBytes / (1024 * 1024))
                      + QStringLiteral(" MB"),
                  lblResourceFilename, mark);
        ok = false;
    }
    if (FEvent->Password().isEmpty()) {
        MarkLabel(lblPassword, mark);
        ok = false;
    }
    return ok;
}
