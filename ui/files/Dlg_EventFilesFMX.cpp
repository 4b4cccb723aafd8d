/*
 * Shows the files uploaded for one event, lets the user tick rows and downloads the ticked files
 * to a folder. The dialog works on its own event, FEvent, which Execute and a refresh fill;
 * ShowEvent then rebuilds the header fields, the grid and the counts from it. Grid rows keep a
 * pointer to their upload, so the grid has to be refilled whenever FEvent is replaced. Downloads
 * and refreshes run in agents held by the single FAgent, started after StopAgent and reporting
 * back through the AgentTerminated overloads. SetBusy brackets each run, while UpdateDownloadUI
 * and UpdateActions derive captions and enabled states from the event, the ticks and the busy
 * state.
 */
#include "ui/files/Dlg_EventFilesFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_DateTime.h"
#include "model/Agent_Client.h"
#include "model/Agent_Client_DownloadUploadedFiles.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "ui/files/Dlg_EventFiles_StudentsFMX.h"
#include "ui/kit/Dlg_AccommodationPINPromptFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"
#include "ui/kit/Grid_Export.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimeZone>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

namespace {

// The smallest client size. The constructor opens the dialog somewhat larger, at 713 + 87 = 800 by
// 450 + 100 = 550.
constexpr int kMinHeight = 450;
constexpr int kMinWidth = 713;

// Alpha comes first in these values: the leading FF makes each colour opaque.
constexpr TAlphaColor kStatsWhite = 0xFFFFFFFFu;
constexpr TAlphaColor kStatsGrey = 0xFFD3D3D3u;      // light grey
constexpr TAlphaColor kHintGrey = 0xFF808080u;

// Words for the Status cell only. The check actions ask the upload itself and never compare these
// texts, so a change of wording does not alter what they tick.
const QString kOnTime = QStringLiteral("On-Time");
const QString kLate = QStringLiteral("LATE");
const QString kNotStarted = QStringLiteral("(not started)");

// The upload grid's columns: the check-box column, then the columns of both modes (the
// accommodation columns only with amShow).
QList<TGridColumn> UploadColumns()
{
    // The order here must match the order in which SetGridRow writes its cells. The last flag
    // marks the six accommodation columns; without them Filename is column 4, with them column 10.
    return {
        {QString(), 30, gckCheck, true, false},
        {QStringLiteral("Student ID"), 160, gckText, true, false},
        {QStringLiteral("Status"), 130, gckText, true, false},
        {QStringLiteral("Minutes Late"), 80, gckText, true, false},
        {QStringLiteral("Check Out Date"), 100, gckText, true, true},
        {QStringLiteral("Check Out Time"), 100, gckText, true, true},
        {QStringLiteral("Received Date"), 100, gckText, true, true},
        {QStringLiteral("Received Time"), 100, gckText, true, true},
        {QStringLiteral("Due Date"), 100, gckText, true, true},
        {QStringLiteral("Due Time"), 100, gckText, true, true},
        {QStringLiteral("Filename"), 350, gckText, true, false},
    };
}

// Plain digits without group separators: 12345 gives "12345" in every locale.
QString Count(qsizetype n)
{
    return QString::number(n);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Cell texts

QString TdlgEventFiles::UploadStatusText(const TDO_UploadedFile& upload, bool showNotStarted,
                                         const QString& onTimeText, const QString& lateText,
                                         const QString& notStartedText)
{
    // Lateness and "not started" are independent, so the second is appended to the first: a late
    // upload that was not started reads "LATE (not started)". With showNotStarted false the suffix
    // is left out, whatever the upload says.
    QString text = upload.IsLate() ? lateText : onTimeText;
    if (showNotStarted && upload.IsNOTStarted())
        text += QLatin1Char(' ') + notStartedText;
    return text;
}

// ---------------------------------------------------------------------------------------
// Creation

TdlgEventFiles::TdlgEventFiles(QWidget* owner)
    : QDialog(owner), FEvent(std::make_unique<TDO_Event_WithUploadedList>())
{
    // FEvent already exists here, as an empty event from the initializer list. The update calls at
    // the end of this constructor read it, so they need no null check.
    setObjectName(QStringLiteral("dlgEventFiles"));
    setWindowTitle(QStringLiteral("Download Files"));
    setSizeGripEnabled(true);
    resize(kMinWidth + 87, kMinHeight + 100);

    // The header comes before the controls because BuildControls places the statistics labels
    // inside its rectangle and takes the primary button from FCommon.
    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Download Files"));
    BuildControls();

    // From here on the controls exist, which SetBusy and the update calls need: they read the
    // grid's ticks and write to the buttons, the actions and the progress bar.
    FAccommMode = amHide;
    SetBusy(false);
    lblRightClickMessage->setText(QStringLiteral("Control-click any cell for more options."));
    SetupGridColumns(amHide);
    SetMinimumClientSize(this, kMinHeight, kMinWidth);
    UpdateDownloadUI();
    UpdateStatistics();
}

// The body runs before the members and the child widgets are destroyed, so FEvent and the grid are
// still there while the agent is being stopped.
TdlgEventFiles::~TdlgEventFiles()
{
    // No handler may reach a dialog that is going.
    StopAgent();
}

// The action belongs to the dialog and is deleted with it. The handler runs on triggered, which a
// disabled action does not emit; the selection buttons depend on this because they go through
// trigger().
QAction* TdlgEventFiles::NewAction(const char* name, const QString& caption,
                                   void (TdlgEventFiles::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

// Called once, from the constructor. Widgets whose text depends on the event stay empty here and
// are filled by ShowEvent, UpdateDownloadUI and UpdateStatistics.
void TdlgEventFiles::BuildControls()
{
    // Statistics: in the header, below the title.
    TRectangle* header = FCommon->rectTop();
    lblStatsTotal = NewLabel(header, "lblStatsTotal", QStringLiteral("Total expected"), Qt::RichText);
    txtStatsTotal = NewLabel(header, "txtStatsTotal", QString(), Qt::PlainText);
    lblStatsSubmitted = NewLabel(header, "lblStatsSubmitted", QStringLiteral("Submitted"), Qt::RichText);
    txtStatsSubmitted = NewLabel(header, "txtStatsSubmitted", QString(), Qt::PlainText);
    lblStatsStarted = NewLabel(header, "lblStatsStarted", QStringLiteral("Started"), Qt::RichText);
    txtStatsStarted = NewLabel(header, "txtStatsStarted", QString(), Qt::PlainText);
    lblStatsNotStarted = NewLabel(header, "lblStatsNotStarted", QStringLiteral("Not started"), Qt::RichText);
    txtStatsNotStarted = NewLabel(header, "txtStatsNotStarted", QString(), Qt::PlainText);
    // Caption and value alternate: even indexes are captions, odd ones their values. The loop
    // below relies on this for colours and spacing, and the event filter treats a click on either
    // the same way.
    FStatsLabels = {lblStatsTotal, txtStatsTotal, lblStatsSubmitted, txtStatsSubmitted,
                    lblStatsStarted, txtStatsStarted, lblStatsNotStarted, txtStatsNotStarted};
    // The header lets the mouse through everywhere else; here it must reach the labels,
    // whose clicks open the student status.
    header->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The margins of this layout are not fixed: LayoutStatistics sets them from the header's
    // current geometry.
    auto* stats = new QHBoxLayout(header);
    FStatsLayout = stats;
    stats->addStretch(1);
    // Indexes 0 and 1, the total, are white and the rest grey. The gap follows each value except
    // the last, so after 1, 3 and 5 but not after 7. The leading stretch pushes the whole row to
    // the right.
    for (int i = 0; i < FStatsLabels.size(); ++i) {
        QLabel* label = FStatsLabels[i];
        SetLabelColor(label, i < 2 ? kStatsWhite : kStatsGrey);
        label->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal, so the mouse release is caught in eventFilter.
        label->installEventFilter(this);
        stats->addWidget(label);
        if (i % 2 == 1 && i + 1 < FStatsLabels.size())
            stats->addSpacing(14);
    }

    // The event's header data.
    auto* lblID = NewLabel(this, "lblID", QStringLiteral("Event Code"), Qt::RichText);
    // A read-only line edit instead of a label: the code can still be focused, selected and
    // copied.
    txtEventID = new QLineEdit(this);
    txtEventID->setObjectName(QStringLiteral("txtEventID"));
    txtEventID->setReadOnly(true);
    txtEventID->setAlignment(Qt::AlignCenter);
    lblID->setBuddy(txtEventID);
    auto* lblEventName = NewLabel(this, "lblEventName", QStringLiteral("Event Name"), Qt::RichText);
    txtEventName = NewLabel(this, "txtEventName", QString(), Qt::PlainText);
    txtEventName->setWordWrap(false);
    auto* lblStart = NewLabel(this, "lblAvailabilityStartLocal", QStringLiteral("Question OPEN"), Qt::RichText);
    txtAvailabilityStartLocal = NewLabel(this, "txtAvailabilityStartLocal", QString(), Qt::PlainText);
    auto* lblStop = NewLabel(this, "lblAvailabilityStopLocal", QStringLiteral("Question CLOSE"), Qt::RichText);
    txtAvailabilityStopLocal = NewLabel(this, "txtAvailabilityStopLocal", QString(), Qt::PlainText);
    // Caption and value are both members because ShowEvent hides the pair for an event without a
    // time limit.
    lblDurationLimit_InMinutes = NewLabel(this, "lblDurationLimit_InMinutes", QStringLiteral("Time LIMIT"), Qt::RichText);
    txtDurationLimit_InMinutes = NewLabel(this, "txtDurationLimit_InMinutes", QString(), Qt::PlainText);

    auto* info = new QGridLayout;
    info->addWidget(lblID, 0, 0);
    info->addWidget(txtEventID, 0, 1);
    info->addWidget(lblEventName, 0, 2);
    info->addWidget(txtEventName, 0, 3, 1, 3);
    info->addWidget(lblStart, 1, 0);
    info->addWidget(txtAvailabilityStartLocal, 1, 1);
    info->addWidget(lblStop, 1, 2);
    info->addWidget(txtAvailabilityStopLocal, 1, 3);
    info->addWidget(lblDurationLimit_InMinutes, 1, 4);
    info->addWidget(txtDurationLimit_InMinutes, 1, 5);
    // Spare width goes to column 3, which the event name spans and which also holds the closing
    // time.
    info->setColumnStretch(3, 1);

    // The uploads.
    gridUploads = new TCheckGrid(this);
    gridUploads->setObjectName(QStringLiteral("gridUploads"));
    gridUploads->setAccessibleName(QStringLiteral("Download Files"));
    // Cell texts cannot be edited; ticks arrive separately through checkBoxClicked, connected
    // below.
    gridUploads->SetEditingEnabled(false);
    gridUploads->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridUploads->setSelectionMode(QAbstractItemView::SingleSelection);
    gridUploads->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(gridUploads, &TCheckGrid::checkBoxClicked, this, &TdlgEventFiles::gridUploadsCellCheckBoxClick);

    lblRightClickMessage = NewLabel(this, "lblRightClickMessage", QString(), Qt::RichText);
    SetLabelColor(lblRightClickMessage, kHintGrey);
    lblRightClickMessage->setCursor(Qt::PointingHandCursor);
    // A click on this line opens the grid's context menu, see eventFilter.
    lblRightClickMessage->installEventFilter(this);

    // Actions and the context menu, in its order.
    actRefresh = NewAction("actRefresh", QStringLiteral("Refresh..."), &TdlgEventFiles::actRefreshExecute);
    actFileCheck_CheckAll = NewAction("actFileCheck_CheckAll", QStringLiteral("Check All"),
                                      &TdlgEventFiles::actFileCheck_CheckAllExecute);
    actFileCheck_CheckOnTime = NewAction("actFileCheck_CheckOnTime", QStringLiteral("Check On-Time"),
                                         &TdlgEventFiles::actFileCheck_CheckOnTimeExecute);
    actFileCheck_CheckLate = NewAction("actFileCheck_CheckLate", QStringLiteral("Check Late"),
                                       &TdlgEventFiles::actFileCheck_CheckLateExecute);
    actFileCheck_CheckUnstarted = NewAction("actFileCheck_CheckUnstarted", QStringLiteral("Check \"Unstarted\""),
                                            &TdlgEventFiles::actFileCheck_CheckUnstartedExecute);
    actFileCheck_UncheckAll = NewAction("actFileCheck_UncheckAll", QStringLiteral("Uncheck All"),
                                        &TdlgEventFiles::actFileCheck_UncheckAllExecute);
    actAccomm_Show = NewAction("actAccomm_Show", QStringLiteral("Show Accommodations..."),
                               &TdlgEventFiles::actAccomm_ShowExecute);
    actAccomm_Hide = NewAction("actAccomm_Hide", QStringLiteral("Hide Accommodations"),
                               &TdlgEventFiles::actAccomm_HideExecute);
    actExport = NewAction("actExport", QStringLiteral("Export..."), &TdlgEventFiles::actExportExecute);
    actShowStudentStatus = NewAction("actShowStudentStatus", QStringLiteral("Student Status..."),
                                     &TdlgEventFiles::actShowStudentStatusExecute);

    // The menu shares its actions with the selection buttons, so the state set in UpdateActions
    // applies to both.
    popupUploads = new QMenu(this);
    popupUploads->setObjectName(QStringLiteral("popupUploads"));
    popupUploads->addAction(actRefresh);
    popupUploads->addSeparator();
    popupUploads->addAction(actFileCheck_CheckAll);
    popupUploads->addAction(actFileCheck_CheckOnTime);
    popupUploads->addAction(actFileCheck_CheckLate);
    popupUploads->addAction(actFileCheck_CheckUnstarted);
    popupUploads->addAction(actFileCheck_UncheckAll);
    popupUploads->addSeparator();
    popupUploads->addAction(actAccomm_Show);
    popupUploads->addAction(actAccomm_Hide);
    popupUploads->addSeparator();
    popupUploads->addAction(actExport);
    popupUploads->addSeparator();
    popupUploads->addAction(actShowStudentStatus);
    // States are computed again just before the menu appears, so it does not depend on the last
    // change having called UpdateActions.
    connect(popupUploads, &QMenu::aboutToShow, this, &TdlgEventFiles::UpdateActions);
    gridUploads->SetContextMenu(popupUploads);

    // Selection buttons, the download and Close.
    lblSelectFiles = NewLabel(this, "lblSelectFiles", QStringLiteral("Select files"), Qt::RichText);
    // The three buttons get no caption here: UpdateDownloadUI writes it together with the current
    // count.
    btnCheckAll = new QPushButton(this);
    btnCheckAll->setObjectName(QStringLiteral("btnCheckAll"));
    btnCheckOnTime = new QPushButton(this);
    btnCheckOnTime->setObjectName(QStringLiteral("btnCheckOnTime"));
    btnCheckLate = new QPushButton(this);
    btnCheckLate->setObjectName(QStringLiteral("btnCheckLate"));
    connect(btnCheckAll, &QPushButton::clicked, this, &TdlgEventFiles::btnCheckAllClick);
    connect(btnCheckOnTime, &QPushButton::clicked, this, &TdlgEventFiles::btnCheckOnTimeClick);
    connect(btnCheckLate, &QPushButton::clicked, this, &TdlgEventFiles::btnCheckLateClick);

    btnDownload = FCommon->BuildPrimaryButton(this, QStringLiteral("Select files"));
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnDownload->setDefault(true);   // Return downloads the ticked files
    // The rectangle and the label belong to the primary button FCommon has just built, so they are
    // fetched after BuildPrimaryButton.
    rectDownload = FCommon->rectOK();
    rectDownload->setObjectName(QStringLiteral("rectDownload"));
    lblDownload = FCommon->lblOK();
    lblDownload->setObjectName(QStringLiteral("lblDownload"));
    btnDownload->setMinimumWidth(180);
    connect(btnDownload, &QPushButton::clicked, this, &TdlgEventFiles::btnDownloadClick);
    // The validator applies the same rule as UpdateDownloadUI and SetBusy, so the button has a
    // single condition for being enabled.
    FCommon->SetValidator([this] { return CanDownload(); });

    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &TdlgEventFiles::btnCloseClick);

    pbarDownload = new QProgressBar(this);
    pbarDownload->setObjectName(QStringLiteral("pbarDownload"));
    pbarDownload->setTextVisible(false);

    auto* selection = new QHBoxLayout;
    selection->addWidget(lblSelectFiles);
    selection->addWidget(btnCheckAll);
    selection->addWidget(btnCheckOnTime);
    selection->addWidget(btnCheckLate);
    selection->addStretch(1);
    selection->addWidget(btnDownload);
    selection->addWidget(btnClose);

    auto* column = new QVBoxLayout(this);
    // The header is not part of this layout. The top margin reserves its height plus 14 pixels;
    // without it the event data would lie under the header.
    column->setContentsMargins(8, TFormCommon::kHeaderHeight + 14, 8, 8);
    column->addLayout(info);
    // The grid alone has a stretch factor and takes the height gained when the dialog grows.
    column->addWidget(gridUploads, 1);
    column->addWidget(lblRightClickMessage);
    column->addWidget(pbarDownload);
    column->addLayout(selection);

    SetTabChain({txtEventID, gridUploads, btnCheckAll, btnCheckOnTime, btnCheckLate, btnDownload, btnClose});
}

// ---------------------------------------------------------------------------------------
// Execute and showing the event

bool TdlgEventFiles::Execute(TDO_ClientConfig* clientConfig, const TDO_Event_WithUploadedList* event)
{
    // The configuration is kept as a pointer and read again at each download or refresh, so it
    // must outlive the dialog's run. Null is allowed for at those places, where the server address
    // then becomes an empty string.
    FClientConfig = clientConfig;
    ApplyBranding();
    // The dialog shows and refreshes FEvent, not the caller's object, which is const here. A later
    // refresh therefore changes FEvent alone.
    FEvent->Duplicate(event);
    ShowEvent();
    // The rows are new, but the header's check box is a state of its own and has to be cleared
    // separately.
    gridUploads->SetHeaderChecked(false);
    pbarDownload->setVisible(false);
    SetBusy(false);
    // True only for ModalResult::OK; btnCloseClick ends the dialog with ModalResult::Close.
    return Seams::ExecDialog(this) == ModalResult::OK;
}

void TdlgEventFiles::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed again on showing, when the header's parts have their geometry, and not only on a
    // later resize.
    LayoutStatistics();
    gridUploads->setFocus();
}

void TdlgEventFiles::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutStatistics();
}

void TdlgEventFiles::LayoutStatistics()
{
    // The header has placed its logos and strip for the new width already: the row keeps
    // clear of the product logo on the left, of the maker's logo on the right, of the
    // title above and of the brand strip below.
    constexpr int kGap = 12;
    // QRect::right() and bottom() give the last pixel inside, hence the + 1. A left logo ending at
    // pixel 109 gives a left margin of 110 + 12 = 122. On the right the distance is measured from
    // the header's edge: width 800 and a logo starting at 700 give 100 + 12 = 112.
    const TRectangle* header = FCommon->rectTop();
    const int left = FCommon->imgTovra()->geometry().right() + 1 + kGap;
    const int right = header->width() - FCommon->imgCorvantis()->geometry().left() + kGap;
    const int top = FCommon->lblDescription()->geometry().bottom() + 1;
    // The margin is the part of the header from the strip downwards: height 90 and a strip at 80
    // give 10. qMin covers a strip that starts below the header, where the difference would be
    // negative, and yields 0.
    const int bottom = header->height() - qMin(FCommon->rectBrand()->y(), header->height());
    FStatsLayout->setContentsMargins(left, top, right, bottom);
}

void TdlgEventFiles::ApplyBranding()
{
    FCommon->ApplyBranding(FClientConfig);
}

// Used for the first display and after a refresh. The grid is filled before UpdateDownloadUI,
// which counts the ticked rows; called earlier it would count those of the previous event.
void TdlgEventFiles::ShowEvent()
{
    txtEventID->setText(FEvent->ID_Pretty());
    txtEventName->setText(FEvent->Name());
    // A time of zero or below means none is set and gives an empty text, not a date at the start
    // of the calendar.
    const auto headerTime = [](TDateTime utc) {
        if (!(utc > 0))
            return QString();
        // The local wall clock, shown as it is (a zone of its own would move it again).
        return QLocale().toString(ZoltTime::ToQDateTime(ZoltTime::UtcToLocal(utc), QTimeZone::utc()),
                                  QStringLiteral("dd MMM yyyy HH:mm"));
    };
    txtAvailabilityStartLocal->setText(headerTime(FEvent->Quorvel()->AvailabilityStartUTC()));
    txtAvailabilityStopLocal->setText(headerTime(FEvent->Quorvel()->AvailabilityStopUTC()));
    // Zero or less counts as no limit and hides caption and value; 90 shows as "90 (minutes)".
    const qint32 limit = FEvent->Quorvel()->DurationLimit_InMinutes();
    lblDurationLimit_InMinutes->setVisible(limit > 0);
    txtDurationLimit_InMinutes->setVisible(limit > 0);
    txtDurationLimit_InMinutes->setText(limit > 0 ? QString::number(limit) + QStringLiteral(" (minutes)")
                                                  : QString());
    // The "(not started)" suffix is shown only for an event with a student list.
    FillUploadGrid(FEvent->HasStudents(), FAccommMode);
    UpdateDownloadUI();
    UpdateStatistics();
}

// ---------------------------------------------------------------------------------------
// The grid

void TdlgEventFiles::SetupGridColumns(TAccommMode mode)
{
    // Changes the columns only. Rows written for the other mode do not fit them, so a change of
    // mode has to be followed by FillUploadGrid.
    gridUploads->SetupColumns(UploadColumns(), mode == amShow);
}

void TdlgEventFiles::SetGridRow(int row, const TDO_UploadedFile* upload, bool showNotStarted,
                                TAccommMode mode)
{
    // A negative row or a missing upload is ignored. A row beyond the end is allowed: the grid is
    // first extended to hold it.
    if (row < 0 || upload == nullptr)
        return;
    if (gridUploads->rowCount() <= row)
        gridUploads->EnsureRows(row + 1);
    // Column 0 is the check box. The counter moves on with each cell, so the file name lands in
    // the right column in both modes without a second set of indexes.
    int col = 1;
    gridUploads->SetCellText(row, col++, upload->FormattedUniqueIdentifier());
    gridUploads->SetCellText(row, col++, UploadStatusText(*upload, showNotStarted, kOnTime, kLate, kNotStarted));
    const qint32 late = upload->MinutesLate();
    // Zero minutes shows as a dash, every other value as its number.
    gridUploads->SetCellText(row, col++, late == 0 ? QStringLiteral(" -") : QString::number(late));
    // mode must be the one the columns were set up with; otherwise the file name would land under
    // a date heading or the dates under Filename.
    if (mode == amShow) {
        gridUploads->SetCellText(row, col++, FormTime::DateCellText(upload->CheckedOutUTC()));
        gridUploads->SetCellText(row, col++, FormTime::TimeCellText(upload->CheckedOutUTC()));
        gridUploads->SetCellText(row, col++, FormTime::DateCellText(upload->CreatedUTC()));
        gridUploads->SetCellText(row, col++, FormTime::TimeCellText(upload->CreatedUTC()));
        gridUploads->SetCellText(row, col++, FormTime::DateCellText(upload->SubmitDueUTC()));
        gridUploads->SetCellText(row, col++, FormTime::TimeCellText(upload->SubmitDueUTC()));
    }
    gridUploads->SetCellText(row, col, upload->Filename());
    // Ties the row to its upload. FindRow and CheckedRecords work from this link and not from the
    // row number. The upload belongs to FEvent, so the link is valid only until FEvent is filled
    // anew.
    gridUploads->SetRowRecord(row, upload);
}

void TdlgEventFiles::FillUploadGrid(bool showNotStarted, TAccommMode mode)
{
    // The old rows go first, since their records may point to uploads that a refresh has replaced.
    // The batch is given the final row count and stays in force until the method returns, so it
    // spans all the row writes.
    gridUploads->ClearRows();
    const TCheckGrid::TRowBatch batch(*gridUploads, int(FEvent->Uploads().size()));
    int row = 0;
    for (const auto& upload : FEvent->Uploads())
        SetGridRow(row++, upload.get(), showNotStarted, mode);
}

// ---------------------------------------------------------------------------------------
// Counts, captions and statistics

void TdlgEventFiles::UpdateDownloadUI()
{
    // The counts on the selection buttons come from the event, the caption of the download button
    // from the ticks. With 12 uploads, 3 of them late, the buttons read ON-TIME (9), LATE (3) and
    // ALL (12), whatever is ticked.
    qsizetype onTime = 0;
    qsizetype late = 0;
    for (const auto& upload : FEvent->Uploads())
        (upload->IsLate() ? late : onTime) += 1;
    const int ticked = gridUploads->CountCheckedRows();

    btnCheckOnTime->setText(QStringLiteral("ON-TIME (") + Count(onTime) + QLatin1Char(')'));
    btnCheckLate->setText(QStringLiteral("LATE (") + Count(late) + QLatin1Char(')'));
    btnCheckAll->setText(QStringLiteral("ALL (") + Count(FEvent->Uploads().size()) + QLatin1Char(')'));

    // This has to follow every change of the ticks, which is why the selection methods end with a
    // call to UpdateDownloadUI.
    SetDownloadEnabled(CanDownload());

    QString caption;
    if (ticked == 0)
        caption = QStringLiteral("Select files");
    else if (ticked == 1)
        caption = QStringLiteral("Download 1 File");
    else
        caption = QStringLiteral("Download ") + QString::number(ticked) + QStringLiteral(" Files");
    // The caption is kept in two places, the button and the label FCommon supplies for it; both
    // must be set or they would differ.
    btnDownload->setText(caption);
    lblDownload->setText(caption);
    UpdateActions();
}

void TdlgEventFiles::UpdateStatistics()
{
    // Depends on the event alone, so it runs after the event changes and not after a tick. The
    // labels are hidden without a student list, which also takes away their clicks.
    const bool show = FEvent->HasStudents();
    for (QLabel* label : std::as_const(FStatsLabels))
        label->setVisible(show);
    const auto& uploaded = FEvent->Students_WhoHaveUploaded();
    const auto& without = FEvent->Students_WithoutAnUpload();
    // "Started" counts students who checked out but have no upload; those who submitted are not in
    // it. With 20 uploaded and 10 without, 4 of them checked out, the labels show 30, 20, 4 and 6,
    // and the last three add up to the first.
    qsizetype started = 0;
    for (const auto& entry : without)
        if (entry->CheckedOutUTC() > 0)
            ++started;
    txtStatsTotal->setText(Count(qsizetype(uploaded.size() + without.size())));
    txtStatsSubmitted->setText(Count(qsizetype(uploaded.size())));
    txtStatsStarted->setText(Count(started));
    txtStatsNotStarted->setText(Count(qsizetype(without.size()) - started));
}

// Sets state only and changes no data, so it can be called at any time once the controls exist.
void TdlgEventFiles::UpdateActions()
{
    const bool busy = IsBusy();
    // Selection needs at least one upload and no running agent. The handlers test the same enabled
    // flag, so this line also governs them.
    const bool selectable = !FEvent->Uploads().empty() && !busy;
    for (QAction* a : {actFileCheck_CheckAll, actFileCheck_CheckOnTime, actFileCheck_CheckLate,
                       actFileCheck_CheckUnstarted, actFileCheck_UncheckAll})
        a->setEnabled(selectable);
    for (QPushButton* b : {btnCheckAll, btnCheckOnTime, btnCheckLate})
        b->setEnabled(selectable);
    actRefresh->setEnabled(!busy);
    // Show is offered only if the event has a PIN to check against. Show and Hide exclude each
    // other: at most one is visible, and neither is while the columns are hidden and there is no
    // PIN.
    const bool hasPIN = !FEvent->AccommPIN().isEmpty();
    actAccomm_Show->setEnabled(FAccommMode == amHide && hasPIN);
    actAccomm_Show->setVisible(FAccommMode == amHide && hasPIN);
    actAccomm_Hide->setEnabled(FAccommMode == amShow);
    actAccomm_Hide->setVisible(FAccommMode == amShow);
    // Export remains available during a download or refresh: it works on a snapshot of the grid
    // and does not use FAgent.
    actExport->setEnabled(true);
    actShowStudentStatus->setEnabled(FEvent->HasStudents());
}

// ---------------------------------------------------------------------------------------
// Busy state and the download button

bool TdlgEventFiles::CanDownload() const
{
    // At least one ticked row and no running agent.
    return gridUploads->CountCheckedRows() > 0 && !IsBusy();
}

void TdlgEventFiles::SetDownloadEnabled(bool enabled)
{
    FCommon->SetOKEnabled(enabled);
}

void TdlgEventFiles::SetBusy(bool busy)
{
    FCommon->aniBusy()->SetAnimating(busy);
    // The range is 0 to 1, not 0 to 0, which Qt would draw as a moving busy bar. The bar therefore
    // stays empty until a download reports progress; a refresh reports none here.
    pbarDownload->setRange(0, 1);
    pbarDownload->setValue(0);
    pbarDownload->setVisible(busy);
    // Leaving the busy state does not enable the button by itself: without a ticked row it stays
    // disabled.
    SetDownloadEnabled(busy ? false : CanDownload());
    UpdateActions();
}

void TdlgEventFiles::ShowError(const QString& text)
{
    FCommon->ShowError(text);
}

// Called before each new start, on closing and in the destructor. FAgent holds one agent for
// downloads and refreshes alike, so this ends whichever is running.
void TdlgEventFiles::StopAgent()
{
    // Detaches the progress and the termination handlers too.
    FAgent.Stop();
}

// ---------------------------------------------------------------------------------------
// Selection

void TdlgEventFiles::gridUploadsCellCheckBoxClick(int row)
{
    Q_UNUSED(row);   // the header box has already set every row
    UpdateDownloadUI();
}

template <class TPred> void TdlgEventFiles::CheckUploadsWhere(TPred pass)
{
    // Clearing first makes the actions replace the selection, not add to it: Check Late after
    // Check On-Time leaves just the late files ticked.
    gridUploads->SetAllChecked(false);
    for (const auto& upload : FEvent->Uploads())
        if (pass(*upload)) {
            // The row is looked up by its upload, so the loop does not assume that rows and
            // uploads are in the same order. An upload without a row is skipped.
            const int row = gridUploads->FindRow(upload.get());
            if (row >= 0)
                gridUploads->SetRowChecked(row, true);
        }
    // Once after the loop: the captions are computed from the final ticks, not for each row.
    UpdateDownloadUI();
}

void TdlgEventFiles::actFileCheck_CheckAllExecute()
{
    // The test repeats the menu's rule for a direct call of the handler, which does not pass
    // through the action.
    if (!actFileCheck_CheckAll->isEnabled())
        return;
    gridUploads->SetAllChecked(true);
    UpdateDownloadUI();
}

void TdlgEventFiles::actFileCheck_UncheckAllExecute()
{
    if (!actFileCheck_UncheckAll->isEnabled())
        return;
    gridUploads->SetAllChecked(false);
    UpdateDownloadUI();
}

void TdlgEventFiles::actFileCheck_CheckOnTimeExecute()
{
    if (actFileCheck_CheckOnTime->isEnabled())
        CheckUploadsWhere([](const TDO_UploadedFile& u) { return !u.IsLate(); });
}

void TdlgEventFiles::actFileCheck_CheckLateExecute()
{
    if (actFileCheck_CheckLate->isEnabled())
        CheckUploadsWhere([](const TDO_UploadedFile& u) { return u.IsLate(); });
}

void TdlgEventFiles::actFileCheck_CheckUnstartedExecute()
{
    // Asks for "not started" alone, so on-time and late uploads can both be ticked. It works even
    // where the Status cell omits the suffix.
    if (actFileCheck_CheckUnstarted->isEnabled())
        CheckUploadsWhere([](const TDO_UploadedFile& u) { return u.IsNOTStarted(); });
}

// The buttons trigger the actions and do not call the handlers, so a disabled action makes its
// button do nothing as well.
void TdlgEventFiles::btnCheckAllClick() { actFileCheck_CheckAll->trigger(); }
void TdlgEventFiles::btnCheckOnTimeClick() { actFileCheck_CheckOnTime->trigger(); }
void TdlgEventFiles::btnCheckLateClick() { actFileCheck_CheckLate->trigger(); }

// ---------------------------------------------------------------------------------------
// Download

void TdlgEventFiles::btnDownloadClick()
{
    if (IsBusy() || !btnDownload->isEnabled())
        return;
    // An empty answer means no folder was chosen; the ticks and the dialog stay as they are.
    const QString folder = Seams::ChooseFolder(this, QStringLiteral("Select location for download"));
    if (!folder.isEmpty())
        DownloadFiles(folder);
}

void TdlgEventFiles::DownloadFiles(const QString& folder)
{
    // Any earlier run is ended and the dialog set to idle before the checks below, so each early
    // return leaves it usable.
    StopAgent();
    SetBusy(false);
    const QString chosen = Zolt::Trim(folder);
    // The folder must already exist; a path to a file or to nothing ends the call without a
    // message.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    // These pointers refer to uploads owned by FEvent. RefreshEvent stops the agent before FEvent
    // can be replaced, which keeps the two from overlapping.
    std::vector<const TDO_UploadedFile*> entries;
    for (TDO_UploadedFile* upload : gridUploads->CheckedRecords<TDO_UploadedFile>())
        entries.push_back(upload);
    if (entries.empty())
        return;

    TAgent_Client_DownloadUploadedFiles* agent = nullptr;
    // The constructor can throw, so it is kept apart from the start: on failure nothing has been
    // connected, FAgent holds nothing new and the dialog is still idle.
    try {
        agent = new TAgent_Client_DownloadUploadedFiles(FClientConfig ? FClientConfig->ServerBaseURL() : QString(),
                                                        chosen, FEvent->Password(), entries);
    } catch (const std::exception& e) {
        // The folder went away between the check and the start: nothing was fetched.
        ShowError(QStringLiteral("Unable to download files.\r\n") + QString::fromUtf8(e.what()));
        return;
    }
    // Connected before the start so that the first progress is not missed. The comparison drops a
    // signal from an agent that FAgent no longer holds, which would otherwise move the bar of a
    // newer run. The two numbers are unused: AgentProgress reads the agent itself.
    connect(agent, &TAgent_Client_DownloadUploadedFiles::progress, this, [this, agent](int, int) {
        if (FAgent.Agent() == agent)
            AgentProgress(agent);
    });
    FAgent.Start<TAgent_Client_DownloadUploadedFiles>(
        agent, [this](TAgent_Client_DownloadUploadedFiles* a) { AgentTerminated(a); });
    // Only after the start, so none of the returns above can leave the dialog busy without an
    // agent.
    SetBusy(true);
}

void TdlgEventFiles::AgentProgress(TAgent_Client_DownloadUploadedFiles* agent)
{
    // The range must be set before the value: QProgressBar ignores a value outside its range, so
    // file 3 of 8 would have no effect on the 0 to 1 range left by SetBusy.
    pbarDownload->setRange(0, agent->Total());
    pbarDownload->setValue(agent->Position());
    pbarDownload->setVisible(true);
}

void TdlgEventFiles::AgentTerminated(TAgent_Client_DownloadUploadedFiles* agent)
{
    // Idle first, because the messages below wait for the user and the dialog should not show a
    // running download meanwhile. Three outcomes follow: failed as a whole, everything written, or
    // some files missing. A failure with status code 0 falls through to the last one and is
    // reported with its counts.
    SetBusy(false);
    const QString folder = agent->Folder();
    // The agent failed as a whole before any file (its thread could not start): its own
    // words, no count of files it never tried.
    if (!agent->Success() && agent->StatusCode() != 0 && agent->WrittenFiles().empty()) {
        ShowError(QStringLiteral("Unable to download files.\r\n") + agent->StatusText());
        return;
    }
    // "Saved" only over every file on disk.
    if (agent->Success() && agent->WrittenFiles().size() == agent->Total()) {
        const QString question = QStringLiteral("Files saved to \"") + folder +
                                 QStringLiteral("\"\r\n\r\nOpen the folder?");
        if (FCommon->Confirm(question, Seams::btnYes)) {
            // OpenFolder returns an empty text on success and otherwise the reason. The files are
            // saved either way, so the message speaks only of the folder.
            const QString problem = Seams::OpenFolder(folder);
            if (!problem.isEmpty())
                ShowError(QStringLiteral("Unable to open folder.\r\n") + problem);
        }
        return;
    }
    // Some answer file is missing: say how many, why, and where the others are.
    const int failed = agent->FailedCount();
    // Failures and total come from the agent, not from the ticks, which the user may have changed
    // since the start. 3 failures out of 10 give "3 of 10 files could not be downloaded."
    const int total = agent->Total();
    QString text = QStringLiteral("Unable to download files.\r\n");
    text += QStringLiteral("%1 of %2 files could not be downloaded.").arg(failed).arg(total);
    if (!agent->LastFailure().isEmpty())
        text += QStringLiteral("\r\n") + agent->LastFailure();
    // The folder is named only if something was written to it, with "file was" for one and "files
    // were" for more. It is appended after the arg() calls, so a folder name containing %1 is not
    // taken for a placeholder.
    const int written = int(agent->WrittenFiles().size());
    if (written > 0)
        text += QStringLiteral("\r\n\r\n%1 %2 saved to \"")
                    .arg(written)
                    .arg(written == 1 ? QStringLiteral("file was") : QStringLiteral("files were")) +
                folder + QLatin1Char('"');
    ShowError(text);
}

// ---------------------------------------------------------------------------------------
// Refresh

void TdlgEventFiles::actRefreshExecute()
{
    // RefreshEvent stops the running agent, so without this test a refresh would cut off a
    // download.
    if (!IsBusy())
        RefreshEvent();
}

void TdlgEventFiles::RefreshEvent()
{
    StopAgent();
    TDO_Event_Request request;
    // Asks for the event together with its uploads; AgentTerminated reads the answer from EventUL.
    request.SetAction(TDO_Event_Request::raFetchWithUploadedList);
    request.SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
    // The event is fetched again with the ID and password it already carries, so the user is not
    // asked for them.
    request.SetID(Zolt::Trim(FEvent->ID()));
    request.SetPassword(Zolt::Trim(FEvent->Password()));
    auto* agent = new TAgent_Client_Event(FClientConfig ? FClientConfig->ServerBaseURL() : QString(), request);
    // The agent's type selects the matching AgentTerminated overload; this run connects no
    // progress handler.
    FAgent.Start<TAgent_Client_Event>(agent, [this](TAgent_Client_Event* a) { AgentTerminated(a); });
    SetBusy(true);
}

void TdlgEventFiles::AgentTerminated(TAgent_Client_Event* agent)
{
    // Both are required: an agent that succeeded but brought no event is treated as a failure, and
    // FEvent keeps its old content, rows and ticks.
    if (agent->Success() && agent->EventUL() != nullptr) {
        FEvent->Duplicate(agent->EventUL());
        // Directly after Duplicate, because until the grid is refilled its rows refer to the
        // uploads of the old content.
        ShowEvent();
        gridUploads->SetHeaderChecked(false);
        // After the new rows are in place, so that the download button is judged by them and not
        // by the former ticks.
        SetBusy(false);
        return;
    }
    SetBusy(false);
    FCommon->ShowAgentFailure(QStringLiteral("refresh event"), *agent);
}

// ---------------------------------------------------------------------------------------
// Accommodations

void TdlgEventFiles::actAccomm_ShowExecute()
{
    // The menu already hides the action without a PIN; this answers a direct call with a message,
    // not with a prompt that has nothing to compare.
    if (FEvent->AccommPIN().isEmpty()) {
        ShowError(QStringLiteral("This event does not support accommodations."));
        return;
    }
    TdlgAccommodationPINPrompt prompt(this);
    if (!prompt.Execute())
        return;
    // Spaces around the typed PIN do not matter: " 1234 " matches "1234". Apart from that the
    // texts must be identical. Cancelling the prompt above ends without a message, a wrong PIN
    // with one.
    if (Zolt::Trim(prompt.AccommodationPIN()) == FEvent->AccommPIN())
        SetAccommMode(amShow);
    else
        ShowError(QStringLiteral("Invalid PIN"));
}

void TdlgEventFiles::actAccomm_HideExecute()
{
    // Hiding needs no PIN; showing the columns again asks for it anew.
    SetAccommMode(amHide);
}

void TdlgEventFiles::SetAccommMode(TAccommMode mode)
{
    // Without a change the grid is left alone, which keeps the ticks and avoids a needless
    // rebuild.
    if (mode == FAccommMode)
        return;
    FAccommMode = mode;
    // Columns first, then rows: SetGridRow writes by the column layout of the mode. The rows are
    // rebuilt, so the ticks are counted again afterwards.
    SetupGridColumns(mode);
    FillUploadGrid(FEvent->HasStudents(), mode);
    UpdateDownloadUI();
}

// ---------------------------------------------------------------------------------------
// Export and the student list

void TdlgEventFiles::actExportExecute()
{
    TGridExportRequest request;
    // For an event ID of AB12 the suggested name contains "AB12 Files" followed by the time stamp,
    // so exports of different events or times are told apart.
    request.FileName = QStringLiteral("Tovra ") + FEvent->ID() + QStringLiteral(" Files ") + TGridExport::NowStamp();
    // The prefix keeps the element name valid in XML, where a name must not begin with a digit as
    // an ID might.
    request.XmlListElement = QStringLiteral("uploaded_") + FEvent->ID();
    TGridExport::Run(this, gridUploads->Snapshot(), request);
}

void TdlgEventFiles::actShowStudentStatusExecute()
{
    TdlgEventFiles_Students dlg(this);
    // The list reads this dialog's own event, so it includes the result of the last refresh. The
    // last argument passes on the current mode: accommodation data is requested there only while
    // it is shown here.
    dlg.Execute(FClientConfig, FEvent.get(), FAccommMode == amShow);
}

// ---------------------------------------------------------------------------------------
// Closing and the labels that act

void TdlgEventFiles::btnCloseClick()
{
    // The agent is stopped before the dialog ends, so closing during a download breaks it off and
    // no result message appears afterwards.
    StopAgent();
    SetBusy(false);
    done(ModalResult::Close);
}

bool TdlgEventFiles::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on release, not on press. Returning true ends the handling of the event; everything
    // else goes on to QDialog.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Any mouse button works on the hint line, while the statistics labels below react to the
        // left one only. The menu position is in screen coordinates, hence globalPosition.
        if (watched == lblRightClickMessage) {
            gridUploads->ShowContextMenu(me->globalPosition().toPoint());
            return true;
        }
        if (me->button() == Qt::LeftButton)
            for (QLabel* label : std::as_const(FStatsLabels))
                if (watched == label) {
                    // Calls the handler directly and not through the action; the labels are
                    // visible only for an event with students, the same condition that enables the
                    // action.
                    actShowStudentStatusExecute();
                    return true;
                }
    }
    return QDialog::eventFilter(watched, event);
}
