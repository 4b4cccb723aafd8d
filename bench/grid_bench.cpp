// The list grids against a bare QTableWidget holding the same cells:
//   fill      the download dialog's upload grid refilled by its accommodation switch
//             (5 columns when hidden, 11 when shown) against a plain table cleared and
//             given the same columns and the same cell texts, item by item;
//   fill+sort the student activity dialog's fill and sort by ID, through the grid layer,
//             against the same cells in a bare table sorted by its own sort;
//   select    the dialog's "ON-TIME", "LATE" and "Unstarted" actions in turns against
//             setting the check state of the same rows directly;
//   passwords the event dialog's student list generating and clearing the password of
//             every ticked student in turns against writing the same passwords into the
//             records and the cells directly.
// Ours and the anchor run in turns (A, B, A, B, ...) on the same rows; every pair prints
// min/median/max of both and of the ratio ours/anchor taken round by round.
//
// Times are the main thread's CPU time (the work is all on it), so that the waits of a
// loaded machine do not count; --wall takes wall-clock time instead. The time zone is the
// tests' one unless TZ is set.
//
// Memory: the peak growth of the resident set over one fill, each side in a fresh child
// process of its own (so that neither side's freed heap serves the other), ours and the
// anchor in turns, rounds times:
//   memory, grid          a first fill of an empty grid with the upload grid's 11 columns,
//                         written as the download dialog writes its rows, against the same
//                         cells put into an empty bare table;
//   memory, dialog refill the download dialog's "Show Accommodations" (5 columns refilled
//                         with 11, the PIN prompt answered) against the bare table
//                         refilled from 5 to 11 columns;
//   memory, activity+sort the student activity dialog's fill (4 columns, a batch, then
//                         sorted by ID) against the same cells in a bare table sorted by
//                         its own sort;
//   memory, student list  the event dialog's student list (check box, ID, password) filled
//                         against the same cells in a bare table;
//   memory, dialog open*  unequal work, for what a user sees: the download dialog opened
//                         (its widgets, its own copy of the event, the 5-column fill)
//                         against the bare table given the 5-column cells.
// Before the fill each child hands its free heap back to the system (malloc_trim), so
// pages the fill takes again count on both sides alike.
//
//   bench_grid_bench [--rows=1000,10000,100000] [--rounds=5]
//                    [--only=fill|select|passwords|memory] [--wall]
#include "BenchEnvironment.h"
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "ui/event/Form_EventStudentPanel.h"
#include "ui/files/Dlg_EventFilesFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"

#include "support/ProcessMemory.h"

#include <QApplication>
#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

bool gWall = false;   // --wall: wall-clock time instead of the main thread's CPU time

double NowMillis()
{
    timespec ts{};
    clock_gettime(gWall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Millis(const std::function<void()>& work)
{
    const double start = NowMillis();
    work();
    benchmark::ClobberMemory();
    return NowMillis() - start;
}

struct TStats {
    double Min, Median, Max;
};

TStats StatsOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// One round: ours, then the anchor; untimed preparation before each.
struct TPair {
    std::function<void(int round)> PrepareOurs, Ours, PrepareAnchor, Anchor;
};

QString gOnly;   // --only: runs just the pairs whose name begins with it

// False when --only left the pair out.
bool RunPair(const char* name, int rows, int rounds, const TPair& pair)
{
    if (!QString::fromLatin1(name).startsWith(gOnly))
        return false;
    std::vector<double> ours, anchor, ratio;
    for (int round = 0; round < rounds; ++round) {
        if (pair.PrepareOurs)
            pair.PrepareOurs(round);
        QCoreApplication::processEvents();
        const double a = Millis([&] { pair.Ours(round); });
        if (pair.PrepareAnchor)
            pair.PrepareAnchor(round);
        QCoreApplication::processEvents();
        const double b = Millis([&] { pair.Anchor(round); });
        ours.push_back(a);
        anchor.push_back(b);
        ratio.push_back(a / b);
    }
    const TStats o = StatsOf(ours), n = StatsOf(anchor), r = StatsOf(ratio);
    std::printf("%-22s %6d rows  ours %9.2f /%9.2f /%9.2f ms   anchor %8.2f /%8.2f /%8.2f ms"
                "   ratio %7.2f /%7.2f /%7.2f\n",
                name, rows, o.Min, o.Median, o.Max, n.Min, n.Median, n.Max, r.Min, r.Median, r.Max);
    std::fflush(stdout);
    return true;
}

// ---------------------------------------------------------------------------------------
// The event: every third upload late, every fifth never checked out, with students (so
// the status shows "(not started)").

std::unique_ptr<TDO_Event_WithUploadedList> EventWithUploads(int n)
{
    auto e = std::make_unique<TDO_Event_WithUploadedList>();
    e->SetID(QStringLiteral("ABC123"));
    e->SetAccommPIN(QStringLiteral("Pin7"));
    const TDateTime due = ZoltTime::EncodeDateTime(2026, 1, 15, 11, 0, 0);
    for (int i = 0; i < n; ++i) {
        auto u = std::make_unique<TDO_UploadedFile>();
        u->SetEventID(QStringLiteral("ABC123"));
        u->SetStudentID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        u->SetProtectedInfo(QString::number(1000 + i % 9000));
        u->SetCopyNumber(1 + i % 3);
        u->SetSubmitDueUTC(due);
        u->SetCreatedUTC(due + (i % 3 == 0 ? 1.0 + i % 50 : -1.0 - i % 50) / 1440.0);
        u->SetCheckedOutUTC(i % 5 == 0 ? 0 : due - 2.0 / 24);
        u->SetFilename(QStringLiteral("answer-%1.pdf").arg(i));
        e->Upload_AddEntry(std::move(u));
    }
    for (int i = 0; i < 10; ++i) {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        e->Students()->AddEntry(std::move(s));
    }
    return e;
}

// Answers the next accommodation PIN prompt with the right PIN.
void QueuePIN(Seams::TTestDialogs& dialogs)
{
    dialogs.Queue([](QDialog* d) {
        if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("txtAccommodationPIN")))
            edit->setText(QStringLiteral("Pin7"));
        if (auto* ok = d->findChild<QPushButton*>(QStringLiteral("btnOK")))
            ok->click();
    });
}

// The columns of the upload grid, as the dialog sets them up.
QList<TGridColumn> UploadGridColumns(bool accomm)
{
    QList<TGridColumn> columns{{QString(), 30, gckCheck, true, false},
                               {QStringLiteral("Student ID"), 160, gckText, true, false},
                               {QStringLiteral("Status"), 130, gckText, true, false},
                               {QStringLiteral("Minutes Late"), 80, gckText, true, false}};
    if (accomm)
        for (const char* h : {"Check Out Date", "Check Out Time", "Received Date", "Received Time",
                              "Due Date", "Due Time"})
            columns.append({QString::fromLatin1(h), 100, gckText, true, true});
    columns.append({QStringLiteral("Filename"), 350, gckText, true, false});
    return columns;
}

// The download dialog's fill of its upload grid, through the grid layer: the same calls
// in the same order as the dialog's.
void GridFill(TCheckGrid& grid, const TDO_Event_WithUploadedList& event, bool accomm)
{
    const bool notStarted = event.HasStudents();
    grid.ClearRows();
    const TCheckGrid::TRowBatch batch(grid, int(event.Uploads().size()));
    int row = 0;
    for (const auto& upload : event.Uploads()) {
        const TDO_UploadedFile& u = *upload;
        int col = 1;
        grid.SetCellText(row, col++, u.FormattedUniqueIdentifier());
        grid.SetCellText(row, col++, TdlgEventFiles::UploadStatusText(u, notStarted, QStringLiteral("On-Time"),
                                                                      QStringLiteral("LATE"),
                                                                      QStringLiteral("(not started)")));
        const qint32 late = u.MinutesLate();
        grid.SetCellText(row, col++, late == 0 ? QStringLiteral(" -") : QString::number(late));
        if (accomm) {
            for (TDateTime t : {u.CheckedOutUTC(), u.CreatedUTC(), u.SubmitDueUTC()}) {
                grid.SetCellText(row, col++, FormTime::DateCellText(t));
                grid.SetCellText(row, col++, FormTime::TimeCellText(t));
            }
        }
        grid.SetCellText(row, col, u.Filename());
        grid.SetRowRecord(row, &u);
        ++row;
    }
}

// The cells of the upload grid on a plain table: the check box with the record, then the
// same texts as the dialog's.
void AnchorFill(QTableWidget& table, const TDO_Event_WithUploadedList& event, bool accomm)
{
    const bool notStarted = event.HasStudents();
    QStringList headers{QString(), QStringLiteral("Student ID"), QStringLiteral("Status"),
                        QStringLiteral("Minutes Late")};
    QList<int> widths{30, 160, 130, 80};
    if (accomm) {
        for (const char* h : {"Check Out Date", "Check Out Time", "Received Date", "Received Time",
                              "Due Date", "Due Time"}) {
            headers << QString::fromLatin1(h);
            widths << 100;
        }
    }
    headers << QStringLiteral("Filename");
    widths << 350;

    table.setRowCount(0);
    table.setColumnCount(int(headers.size()));
    table.setHorizontalHeaderLabels(headers);
    for (int c = 0; c < widths.size(); ++c)
        table.setColumnWidth(c, widths[c]);
    const auto& uploads = event.Uploads();
    table.setRowCount(int(uploads.size()));
    const Qt::ItemFlags textFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    auto put = [&](int row, int col, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(textFlags);
        table.setItem(row, col, item);
    };
    for (int r = 0; r < int(uploads.size()); ++r) {
        const TDO_UploadedFile& u = *uploads[size_t(r)];
        auto* check = new QTableWidgetItem;
        check->setFlags(textFlags | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Unchecked);
        check->setData(Qt::UserRole + 1, QVariant::fromValue(reinterpret_cast<quintptr>(&u)));
        table.setItem(r, 0, check);
        int c = 1;
        put(r, c++, u.FormattedUniqueIdentifier());
        put(r, c++, TdlgEventFiles::UploadStatusText(u, notStarted, QStringLiteral("On-Time"),
                                                     QStringLiteral("LATE"), QStringLiteral("(not started)")));
        const qint32 late = u.MinutesLate();
        put(r, c++, late == 0 ? QStringLiteral(" -") : QString::number(late));
        if (accomm) {
            put(r, c++, FormTime::DateCellText(u.CheckedOutUTC()));
            put(r, c++, FormTime::TimeCellText(u.CheckedOutUTC()));
            put(r, c++, FormTime::DateCellText(u.CreatedUTC()));
            put(r, c++, FormTime::TimeCellText(u.CreatedUTC()));
            put(r, c++, FormTime::DateCellText(u.SubmitDueUTC()));
            put(r, c++, FormTime::TimeCellText(u.SubmitDueUTC()));
        }
        put(r, c, u.Filename());
    }
}

// Runs the download dialog for the event; body drives it while it is shown.
void WithFilesDialog(Seams::TTestDialogs& dialogs, const TDO_Event_WithUploadedList& event,
                     const std::function<void(TdlgEventFiles&)>& body)
{
    dialogs.Queue([&](QDialog* d) {
        auto* dlg = static_cast<TdlgEventFiles*>(d);
        dlg->resize(900, 600);
        QCoreApplication::processEvents();
        body(*dlg);
    });
    TDO_ClientConfig config;
    TdlgEventFiles dlg;
    dlg.Execute(&config, &event);
}

void BenchUploads(int rows, int rounds)
{
    const auto event = EventWithUploads(rows);
    Seams::TTestDialogs dialogs;
    WithFilesDialog(dialogs, *event, [&](TdlgEventFiles& dlg) {
        QTableWidget table;
        table.resize(900, 600);
        AnchorFill(table, *event, false);
        table.show();

        // Fill with the accommodation columns hidden (from the shown ones) and shown (from
        // the hidden ones); showing them takes the PIN prompt too, answered at once.
        RunPair("fill, 5 columns", rows, rounds,
                {[&](int) { QueuePIN(dialogs); dlg.actAccomm_Show->trigger(); },
                 [&](int) { dlg.actAccomm_Hide->trigger(); },
                 [&](int) { AnchorFill(table, *event, true); },
                 [&](int) { AnchorFill(table, *event, false); }});
        RunPair("fill, 11 columns (PIN)", rows, rounds,
                {[&](int) { dlg.actAccomm_Hide->trigger(); QueuePIN(dialogs); },
                 [&](int) { dlg.actAccomm_Show->trigger(); },
                 [&](int) { AnchorFill(table, *event, false); },
                 [&](int) { AnchorFill(table, *event, true); }});
        dlg.actAccomm_Hide->trigger();
        AnchorFill(table, *event, false);
        if (dlg.gridUploads->columnCount() != 5 || dlg.gridUploads->rowCount() != rows)
            std::fprintf(stderr, "the upload grid does not have the expected shape\n");

        // Selection by state: the same three in turns on both sides.
        QAction* const actions[] = {dlg.actFileCheck_CheckOnTime, dlg.actFileCheck_CheckLate,
                                    dlg.actFileCheck_CheckUnstarted};
        std::vector<int> rowsOf[3];
        for (int r = 0; r < rows; ++r) {
            const TDO_UploadedFile& u = *event->Uploads()[size_t(r)];
            rowsOf[u.IsLate() ? 1 : 0].push_back(r);
            if (u.IsNOTStarted())
                rowsOf[2].push_back(r);
        }
        const bool selected = RunPair("select by state", rows, rounds,
                {nullptr,
                 [&](int round) { actions[round % 3]->trigger(); },
                 nullptr,
                 [&](int round) {
                     for (int r = 0; r < rows; ++r)
                         table.item(r, 0)->setCheckState(Qt::Unchecked);
                     for (int r : rowsOf[round % 3])
                         table.item(r, 0)->setCheckState(Qt::Checked);
                 }});
        if (selected && dlg.gridUploads->CheckedRows() != QList<int>(rowsOf[(rounds - 1) % 3].begin(),
                                                         rowsOf[(rounds - 1) % 3].end()))
            std::fprintf(stderr, "selection ticked the wrong rows\n");
        dlg.reject();
    });
    if (dialogs.Unanswered() != 0)
        std::fprintf(stderr, "a dialog went unanswered\n");
}

// ---------------------------------------------------------------------------------------
// The student list: every row ticked, the passwords generated and cleared in turns.

std::unique_ptr<TDO_Event> EventWithStudents(int n)
{
    auto e = std::make_unique<TDO_Event>();
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        s->SetPassword(QStringLiteral("pw%1").arg(i));
        e->Students()->AddEntry(std::move(s));
    }
    return e;
}

void BenchPasswords(int rows, int rounds)
{
    Seams::TTestMessageBoxes boxes;
    const auto event = EventWithStudents(rows);
    TEventStudentPanel panel(nullptr, edkAddEdit);
    panel.SetEvent(event.get());
    panel.SetupGridColumns(amHide);
    panel.FillStudentGrid();
    panel.gridStudents->SetAllChecked(true);
    panel.resize(600, 600);
    panel.show();

    const auto anchorEvent = EventWithStudents(rows);
    QTableWidget table(rows, 3);
    for (int r = 0; r < rows; ++r) {
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Checked);
        table.setItem(r, 0, check);
        const TDO_Event_StudentEntry& s = *anchorEvent->Students()->Entries()[size_t(r)];
        table.setItem(r, 1, new QTableWidgetItem(s.ID()));
        table.setItem(r, 2, new QTableWidgetItem(s.Password()));
    }
    table.resize(600, 600);
    table.show();

    RunPair("passwords of ticked", rows, rounds,
            {[&](int) { boxes.QueueAnswer(Seams::btnYes); },
             [&](int round) {
                 if (round % 2 == 0)
                     panel.actStudent_Password_GenerateRandomPIN4Execute();
                 else
                     panel.actStudent_Password_ClearExecute();
             },
             nullptr,
             [&](int round) {
                 auto& entries = anchorEvent->Students()->Entries();
                 for (int r = 0; r < rows; ++r) {
                     const QString pw = round % 2 == 0 ? TEventStudentPanel::RandomPIN4() : QString();
                     entries[size_t(r)]->SetPassword(pw);
                     table.item(r, 2)->setText(pw);
                 }
             }});
    if (boxes.Unanswered() != 0)
        std::fprintf(stderr, "a confirmation went unanswered\n");
}

// ---------------------------------------------------------------------------------------
// Memory: one side's fill in a child process of its own.

// The resident set once the free heap has gone back to the system; the peak starts from it.
qint64 SettledKiB()
{
    QCoreApplication::processEvents();
    malloc_trim(0);
    const qint64 rss = ProcessMemory::StatusKiB("VmRSS:");
    if (!ProcessMemory::ResetPeak())
        return -1;
    return rss;
}

// The peak growth over fill, painted, in KiB; -1 when it cannot be read.
qint64 PeakGrowthKiB(const std::function<void()>& fill)
{
    const qint64 before = SettledKiB();
    fill();
    QCoreApplication::processEvents();
    const qint64 peak = ProcessMemory::StatusKiB("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

// The students of the activity dialog: those who have uploaded (every second one), then
// those without an upload, every third of them checked out; the list order is not the
// order of their IDs, so the sort moves rows.
struct TActivityLists {
    std::vector<std::unique_ptr<TDO_Event_StudentEntry>> Uploaded, Without;
};

TActivityLists ActivityStudents(int n)
{
    TActivityLists lists;
    const TDateTime out = ZoltTime::EncodeDateTime(2026, 1, 15, 9, 30, 0);
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<TDO_Event_StudentEntry>();
        s->SetID(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')));
        if (i % 2 == 0) {
            s->SetCheckedOutUTC(out);
            lists.Uploaded.push_back(std::move(s));
        } else {
            s->SetCheckedOutUTC(i % 3 == 0 ? out : 0);
            lists.Without.push_back(std::move(s));
        }
    }
    return lists;
}

// The status and check-out cells of one activity row, as the dialog writes them.
QStringList ActivityCells(const TDO_Event_StudentEntry& s, bool uploaded)
{
    const QString status = uploaded ? QStringLiteral("Uploaded")
                                    : s.CheckedOutUTC() > 0 ? QStringLiteral("Started") : QStringLiteral("Not Started");
    return {s.ID(), status, FormTime::DateCellText(s.CheckedOutUTC()),
            FormTime::TimeCellText(s.CheckedOutUTC())};
}

const QStringList kActivityHeaders{QStringLiteral("Student ID"), QStringLiteral("Status"),
                                  QStringLiteral("Check Out Date"), QStringLiteral("Check Out Time")};

void SetUpActivityGrid(TCheckGrid& grid)
{
    grid.resize(490, 600);
    QList<TGridColumn> columns;
    for (const QString& h : kActivityHeaders)
        columns.append({h, 100, gckText, false, false});
    grid.SetupColumns(columns);
    grid.show();
}

void SetUpActivityTable(QTableWidget& table)
{
    table.setColumnCount(4);
    table.resize(490, 600);
    table.setHorizontalHeaderLabels(kActivityHeaders);
    table.show();
}

// The student activity dialog's fill: a batch, then sorted by the student ID.
void ActivityFillOurs(TCheckGrid& grid, const TActivityLists& lists)
{
    grid.ClearRows();
    {
        const TCheckGrid::TRowBatch batch(grid, int(lists.Uploaded.size() + lists.Without.size()));
        int row = 0;
        for (const auto* list : {&lists.Uploaded, &lists.Without})
            for (const auto& s : *list) {
                const QStringList cells = ActivityCells(*s, list == &lists.Uploaded);
                for (int c = 0; c < 4; ++c)
                    grid.SetCellText(row, c, cells[c]);
                grid.SetRowRecord(row++, s.get());
            }
    }
    grid.SortRows(0, Qt::CaseInsensitive);
}

// The same cells in a bare table, sorted by the table's own sort.
void ActivityFillAnchor(QTableWidget& table, const TActivityLists& lists)
{
    table.setRowCount(0);
    table.setRowCount(int(lists.Uploaded.size() + lists.Without.size()));
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    int row = 0;
    for (const auto* list : {&lists.Uploaded, &lists.Without})
        for (const auto& s : *list) {
            const QStringList cells = ActivityCells(*s, list == &lists.Uploaded);
            for (int c = 0; c < 4; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                item->setFlags(flags);
                if (c == 0)
                    item->setData(Qt::UserRole + 1, QVariant::fromValue(reinterpret_cast<quintptr>(s.get())));
                table.setItem(row, c, item);
            }
            ++row;
        }
    table.sortItems(0);   // the IDs differ in digits only: the same order as ours
}

void BenchActivity(int rows, int rounds)
{
    const TActivityLists lists = ActivityStudents(rows);
    TCheckGrid grid;
    SetUpActivityGrid(grid);
    QTableWidget table;
    SetUpActivityTable(table);
    RunPair("fill+sort, activity", rows, rounds,
            {nullptr, [&](int) { ActivityFillOurs(grid, lists); }, nullptr,
             [&](int) { ActivityFillAnchor(table, lists); }});
    if (grid.rowCount() == rows && table.rowCount() == rows)
        for (int r = 0; r < rows; r += std::max(1, rows / 97))
            if (grid.CellText(r, 0) != table.item(r, 0)->text() || grid.CellText(r, 1) != table.item(r, 1)->text()) {
                std::fprintf(stderr, "the activity grid and its anchor differ at row %d\n", r);
                break;
            }
}

// Runs one side of a memory row; the growth goes to stdout as "KiB <n>".
int RunMemoryChild(const QString& name, int rows)
{
    qint64 growth = -1;
    if (name.startsWith(QLatin1String("activity-"))) {
        const TActivityLists lists = ActivityStudents(rows);
        if (name == QLatin1String("activity-ours")) {
            TCheckGrid grid;
            SetUpActivityGrid(grid);
            growth = PeakGrowthKiB([&] { ActivityFillOurs(grid, lists); });
            if (grid.rowCount() != rows || grid.CellText(1, 0) != QStringLiteral("S000001"))
                return 3;
        } else {
            QTableWidget table;
            SetUpActivityTable(table);
            growth = PeakGrowthKiB([&] { ActivityFillAnchor(table, lists); });
            if (table.rowCount() != rows || table.item(1, 0)->text() != QStringLiteral("S000001"))
                return 3;
        }
        std::printf("KiB %lld\n", static_cast<long long>(growth));
        return growth < 0 ? 4 : 0;
    }
    if (name.startsWith(QLatin1String("panel-"))) {
        // The event dialog's student list: check box with the record, ID and password.
        const auto event = EventWithStudents(rows);
        if (name == QLatin1String("panel-ours")) {
            TEventStudentPanel panel(nullptr, edkAddEdit);
            panel.SetEvent(event.get());
            panel.SetupGridColumns(amHide);
            panel.resize(600, 600);
            panel.show();
            growth = PeakGrowthKiB([&] { panel.FillStudentGrid(); });
            if (panel.gridStudents->rowCount() != rows)
                return 3;
        } else {
            QTableWidget table(0, 3);
            table.resize(600, 600);
            table.show();
            growth = PeakGrowthKiB([&] {
                table.setRowCount(rows);
                const auto& entries = event->Students()->Entries();
                for (int r = 0; r < rows; ++r) {
                    const TDO_Event_StudentEntry& s = *entries[size_t(r)];
                    auto* check = new QTableWidgetItem;
                    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                    check->setCheckState(Qt::Unchecked);
                    check->setData(Qt::UserRole + 1, QVariant::fromValue(reinterpret_cast<quintptr>(&s)));
                    table.setItem(r, 0, check);
                    for (int c = 1; c < 3; ++c) {
                        auto* item = new QTableWidgetItem(c == 1 ? s.ID() : s.Password());
                        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
                        table.setItem(r, c, item);
                    }
                }
            });
            if (table.rowCount() != rows)
                return 3;
        }
        std::printf("KiB %lld\n", static_cast<long long>(growth));
        return growth < 0 ? 4 : 0;
    }
    const auto event = EventWithUploads(rows);
    if (name == QLatin1String("grid-ours")) {
        TCheckGrid grid;
        grid.resize(900, 600);
        grid.SetupColumns(UploadGridColumns(true));
        grid.show();
        growth = PeakGrowthKiB([&] { GridFill(grid, *event, true); });
        if (grid.rowCount() != rows || grid.columnCount() != 11)
            return 3;
    } else if (name == QLatin1String("grid-anchor") || name == QLatin1String("refill-anchor")) {
        QTableWidget table;
        table.resize(900, 600);
        const bool refill = name == QLatin1String("refill-anchor");
        if (refill)
            AnchorFill(table, *event, false);
        else
            table.setColumnCount(11);
        table.show();
        growth = PeakGrowthKiB([&] { AnchorFill(table, *event, true); });
        if (table.rowCount() != rows || table.columnCount() != 11)
            return 3;
    } else if (name == QLatin1String("open-ours")) {
        // The whole dialog: its widgets, its own copy of the event and the first fill.
        Seams::TTestDialogs dialogs;
        bool shaped = false;
        growth = PeakGrowthKiB([&] {
            WithFilesDialog(dialogs, *event, [&](TdlgEventFiles& dlg) {
                shaped = dlg.gridUploads->rowCount() == rows && dlg.gridUploads->columnCount() == 5;
                dlg.reject();
            });
        });
        if (!shaped)
            return 3;
    } else if (name == QLatin1String("open-anchor")) {
        growth = PeakGrowthKiB([&] {
            QTableWidget table;
            table.resize(900, 600);
            table.show();
            AnchorFill(table, *event, false);
            QCoreApplication::processEvents();
        });
    } else if (name == QLatin1String("refill-ours")) {
        Seams::TTestDialogs dialogs;
        bool shaped = false;
        WithFilesDialog(dialogs, *event, [&](TdlgEventFiles& dlg) {
            // The PIN prompt once cancelled first, so that the measured round pays for the
            // prompt only what every later one does (the anchor has none).
            dialogs.QueueResult(QDialog::Rejected);
            dlg.actAccomm_Show->trigger();
            QueuePIN(dialogs);
            growth = PeakGrowthKiB([&] { dlg.actAccomm_Show->trigger(); });
            shaped = dlg.gridUploads->rowCount() == rows && dlg.gridUploads->columnCount() == 11;
            dlg.reject();
        });
        if (!shaped || dialogs.Unanswered() != 0)
            return 3;
    } else {
        return 2;
    }
    std::printf("KiB %lld\n", static_cast<long long>(growth));
    return growth < 0 ? 4 : 0;
}

// One side's growth from a fresh child process; -1 when the child failed.
double ChildGrowthMiB(const QString& name, int rows)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child=") + name, QStringLiteral("--rows=%1").arg(rows)});
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "the child %s (%d rows) failed (exit code %d)\n", qPrintable(name), rows,
                     child.exitCode());
        return -1;
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    if (!out.startsWith("KiB "))
        return -1;
    return out.mid(4).toDouble() / 1024.0;
}

void RunMemoryPair(const char* title, const QString& stem, int rows, int rounds)
{
    if (!QString::fromLatin1(title).startsWith(gOnly))
        return;
    std::vector<double> ours, anchor, ratio;
    for (int round = 0; round < rounds; ++round) {
        const double a = ChildGrowthMiB(stem + QStringLiteral("-ours"), rows);
        const double b = ChildGrowthMiB(stem + QStringLiteral("-anchor"), rows);
        if (a < 0 || b <= 0)
            return;
        ours.push_back(a);
        anchor.push_back(b);
        ratio.push_back(a / b);
    }
    const TStats o = StatsOf(ours), n = StatsOf(anchor), r = StatsOf(ratio);
    std::printf("%-22s %6d rows  ours %8.2f /%8.2f /%8.2f MiB  anchor %8.2f /%8.2f /%8.2f MiB"
                "   ratio %7.2f /%7.2f /%7.2f\n",
                title, rows, o.Min, o.Median, o.Max, n.Min, n.Median, n.Max, r.Min, r.Median, r.Max);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", "America/New_York");
    QApplication app(argc, argv);
    if (!BenchEnvironment::LoadInstallation())
        return 1;

    QList<int> sizes{1000, 10000, 100000};
    int rounds = 5;
    QString child;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--rows="))) {
            sizes.clear();
            for (const QString& s : arg.mid(7).split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << std::max(1, s.toInt());
        } else if (arg.startsWith(QLatin1String("--rounds="))) {
            rounds = std::max(1, arg.mid(9).toInt());
        } else if (arg == QLatin1String("--wall")) {
            gWall = true;
        } else if (arg.startsWith(QLatin1String("--only="))) {
            gOnly = arg.mid(7);
        } else if (arg.startsWith(QLatin1String("--child="))) {
            child = arg.mid(8);
        } else {
            std::fprintf(stderr, "usage: %s [--rows=N,...] [--rounds=N] [--only=NAME] [--wall] [--child=NAME]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!child.isEmpty())
        return RunMemoryChild(child, sizes.value(0, 1000));
    std::printf("%s, min / median / max of %d rounds, ours and the anchor in turns; ratio = ours / anchor\n",
                gWall ? "wall-clock time" : "CPU time", rounds);
    const bool memoryOnly = gOnly.startsWith(QLatin1String("memory"));
    for (int rows : sizes) {
        if (memoryOnly)
            break;
        BenchUploads(rows, rounds);
        BenchPasswords(rows, rounds);
        BenchActivity(rows, rounds);
    }
    std::printf("peak growth of the resident set over one fill, each side in a fresh process, in turns\n");
    for (int rows : sizes) {
        RunMemoryPair("memory, grid", QStringLiteral("grid"), rows, rounds);
        RunMemoryPair("memory, dialog refill", QStringLiteral("refill"), rows, rounds);
        RunMemoryPair("memory, activity+sort", QStringLiteral("activity"), rows, rounds);
        RunMemoryPair("memory, student list", QStringLiteral("panel"), rows, rounds);
        RunMemoryPair("memory, dialog open*", QStringLiteral("open"), rows, rounds);
    }
    if (QStringLiteral("memory, dialog open*").startsWith(gOnly))
        std::printf("* unequal work: ours also builds the dialog and its own copy of the event\n");
    return 0;
}
