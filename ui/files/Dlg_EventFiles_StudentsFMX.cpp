/*
 * Shows one event's students in a modal grid, each marked as uploaded, started or not started, and
 * exports that grid. Execute copies the event, sets up the columns, fills the rows and only then
 * runs the dialog. The rows are built from entries owned by the dialog's copy in FEvent, so the
 * caller's event is only read. Export works from a snapshot of the grid, while FEvent supplies
 * just the ID for its names.
 */
#include "ui/files/Dlg_EventFiles_StudentsFMX.h"

#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"
#include "ui/kit/Grid_Export.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Sizes in pixels. The ID and status columns take 150 + 80 = 230, which fits in 290; the two
// check-out columns bring that to 430, which fits in 490.
constexpr int kMinHeight = 441;
constexpr int kMinWidth = 290;
constexpr int kWideWidth = 490;

// The order here fixes the cell indexes that SetGridRow writes and the sort column in
// FillStudentGrid, so change them together.
QList<TGridColumn> StudentColumns()
{
    return {
        {QStringLiteral("Student ID"), 150, gckText, false, false},
        {QStringLiteral("Status"), 80, gckText, false, false},
        {QStringLiteral("Check Out Date"), 100, gckText, false, true},
        {QStringLiteral("Check Out Time"), 100, gckText, false, true},
    };
}

} // namespace

QString TdlgEventFiles_Students::StatusUploaded() { return QStringLiteral("Uploaded"); }
QString TdlgEventFiles_Students::StatusStarted() { return QStringLiteral("Started"); }
QString TdlgEventFiles_Students::StatusNotStarted() { return QStringLiteral("Not Started"); }

TdlgEventFiles_Students::TdlgEventFiles_Students(QWidget* owner)
    : QDialog(owner), FEvent(std::make_unique<TDO_Event_WithUploadedList>())
{
    setObjectName(QStringLiteral("dlgEventFiles_Students"));
    setWindowTitle(QStringLiteral("Student Activity"));
    setSizeGripEnabled(true);
    resize(kMinWidth, kMinHeight);

    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Student Activity"));

    gridStudents = new TCheckGrid(this);
    gridStudents->setObjectName(QStringLiteral("gridStudents"));
    gridStudents->setAccessibleName(QStringLiteral("Student Activity"));
    gridStudents->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridStudents->setSelectionMode(QAbstractItemView::SingleSelection);
    gridStudents->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Edits change only what an export writes, never the event.
    gridStudents->SetEditingEnabled(true);
    gridStudents->SetAppendRowOnEnter(true);

    actExport = new QAction(QStringLiteral("Export..."), this);
    actExport->setObjectName(QStringLiteral("actExport"));
    connect(actExport, &QAction::triggered, this, [this] { actExportExecute(); });

    popupStudents = new QMenu(this);
    popupStudents->setObjectName(QStringLiteral("popupStudents"));
    popupStudents->addAction(actExport);
    gridStudents->SetContextMenu(popupStudents);

    btnExport = new QPushButton(QStringLiteral("Export..."), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    connect(btnExport, &QPushButton::clicked, this, &TdlgEventFiles_Students::btnExportClick);

    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The list edits take Return in the grid; elsewhere Return closes, as Close does.
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    auto* column = new QVBoxLayout(this);
    // The top margin keeps the grid below the header, which is not part of this layout.
    column->setContentsMargins(8, TFormCommon::kHeaderHeight + 14, 8, 8);
    column->addWidget(gridStudents, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnExport);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    SetTabChain({gridStudents, btnExport, btnCancel});

    SetMinimumClientSize(this, kMinHeight, kMinWidth);
    // Gives the grid its columns from the start; Execute sets them again with the caller's choice.
    SetupGridColumns(false);
}

// Deleting FEvent needs the complete event type, which Data_Event.h provides here.
TdlgEventFiles_Students::~TdlgEventFiles_Students() = default;

// Keeps the clientConfig pointer without copying what it points to. FEvent and FShowAccomm must be
// set before FillStudentGrid, which reads both. Both buttons end with Rejected, so neither makes
// this return true.
bool TdlgEventFiles_Students::Execute(TDO_ClientConfig* clientConfig,
                                      const TDO_Event_WithUploadedList* event, bool showAccomm)
{
    FClientConfig = clientConfig;
    FShowAccomm = showAccomm;
    ApplyBranding();
    FEvent->Duplicate(event);
    SetupGridColumns(FShowAccomm);
    FillStudentGrid();
    // Widens only a dialog still at its narrow size: 290 becomes 490, but 291 or more is left as
    // it is.
    if (FShowAccomm && width() < kMinWidth + 1)
        resize(kWideWidth, height());
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

void TdlgEventFiles_Students::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    gridStudents->setFocus();
}

void TdlgEventFiles_Students::ApplyBranding()
{
    FCommon->ApplyBranding(FClientConfig);
}

void TdlgEventFiles_Students::SetupGridColumns(bool showAccomm)
{
    gridStudents->SetupColumns(StudentColumns(), showAccomm);
}

// Ignores a negative row or a null entry, and adds rows when the grid is too short, so row 5 in an
// empty grid asks for 6.
void TdlgEventFiles_Students::SetGridRow(int row, const TDO_Event_StudentEntry* entry,
                                         const QString& statusText, bool showAccomm)
{
    if (row < 0 || entry == nullptr)
        return;
    if (gridStudents->rowCount() <= row)
        gridStudents->EnsureRows(row + 1);
    gridStudents->SetCellText(row, 0, entry->ID());
    gridStudents->SetCellText(row, 1, statusText);
    if (showAccomm) {
        gridStudents->SetCellText(row, 2, FormTime::DateCellText(entry->CheckedOutUTC()));
        gridStudents->SetCellText(row, 3, FormTime::TimeCellText(entry->CheckedOutUTC()));
    }
    gridStudents->SetRowRecord(row, entry);
}

// Writes those with an upload first, then the rest, under one running row number: 3 and 2 students
// fill rows 0 to 2 and 3 to 4.
void TdlgEventFiles_Students::FillStudentGrid()
{
    gridStudents->ClearRows();
    const auto& uploaded = FEvent->Students_WhoHaveUploaded();
    const auto& without = FEvent->Students_WithoutAnUpload();
    {
        const TCheckGrid::TRowBatch batch(*gridStudents, int(uploaded.size() + without.size()));
        int row = 0;
        for (const auto& entry : uploaded)
            SetGridRow(row++, entry.get(), StatusUploaded(), FShowAccomm);
        // Without an upload, a check-out time above zero means started; zero means not started.
        for (const auto& entry : without)
            SetGridRow(row++, entry.get(),
                       entry->CheckedOutUTC() > 0 ? StatusStarted() : StatusNotStarted(), FShowAccomm);
    }
    // Sorting by student ID mixes the two groups. It comes after the block so that the batch has
    // ended and every row is filled.
    gridStudents->SortRows(0, Qt::CaseInsensitive);
}

// Returns true when the export hands back a non-empty result. For an event ID of E7 the file name
// starts with E7_Students_ and the list element is uploaded_E7.
bool TdlgEventFiles_Students::actExportExecute()
{
    TGridExportRequest request;
    request.FileName = FEvent->ID() + QStringLiteral("_Students_") + TGridExport::NowStamp();
    request.XmlListElement = QStringLiteral("uploaded_") + FEvent->ID();
    return !TGridExport::Run(this, gridStudents->Snapshot(), request).isEmpty();
}

void TdlgEventFiles_Students::btnExportClick()
{
    actExportExecute();
    // The button closes the dialog after the export; the context-menu entry does not.
    done(QDialog::Rejected);
}
