// TCheckGrid: the list grid of the dialogs, a QTableWidget with an optional check-box
// first column (with a check box in its header that ticks and unticks every row), the
// record a row shows kept with its first cell, in-place editing through hooks that may
// refuse or change an edit, Enter that moves down and appends a row after the last one,
// and a context menu supplied by the dialog. Cells always show their text as plain text.
//
// From the keyboard it is one control among the others: Tab and Shift+Tab go to the next
// and previous control (an open editor is committed first), the arrows move between cells,
// Space ticks or clears the current row, and the menu key (or Shift+F10) opens the menu at
// the current cell. A Control-click on a cell opens the same menu as a right click, on every
// platform. A focused grid shows a highlighted frame. Column headers too long for their
// section wrap onto a second line, and what still does not fit is cut at its end with an
// ellipsis (the whole text in the header's tool tip).
//
// Rows are counted from 0 here (the header is not a row of the table); columns are the
// table's columns, the check-box column included.
#pragma once

#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <vector>

class QMenu;

// What an exporter sees of a grid: the header texts and the rows of cell texts.
struct TGridSnapshot {
    QStringList Headers;
    QList<QStringList> Rows;
};

enum TGridColumnKind {
    gckCheck,   // the check-box column (column 0 only)
    gckText,    // text, edited with a line edit
    gckNumber   // whole number, edited with a line edit that takes digits only
};

struct TGridColumn {
    QString Header;
    int Width = 100;
    TGridColumnKind Kind = gckText;
    bool ReadOnly = false;
    bool AccommOnly = false;    // exists only while accommodations are shown
};

// The horizontal header of a TCheckGrid: paints a check box in section 0 when asked to
// (right above the rows' boxes) and toggles it on a click there; wraps a header text that
// does not fit its section onto a second line and cuts what still does not fit at its end
// with an ellipsis, growing to two lines of height while any section needs them.
class TCheckHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit TCheckHeaderView(QWidget* parent = nullptr);

    bool HasCheckBox() const { return FHasCheckBox; }
    void SetHasCheckBox(bool on);
    bool IsChecked() const { return FChecked; }
    void SetChecked(bool checked);      // no signal
    // Where the check box of section 0 is drawn, in viewport coordinates.
    QRect CheckBoxRect() const;

    // Lines a section header shows at most.
    static constexpr int kMaxTextLines = 2;
    // The lines the section shows its text in, as painted: the whole text on one line when
    // it fits; else wrapped at spaces, each line that is still too wide, and the last one
    // when text is left over, cut at its end with an ellipsis.
    Q_INVOKABLE QStringList SectionLines(int logicalIndex) const;
    // The room the style gives a section's text, in section coordinates.
    QRect SectionTextRoom(int logicalIndex) const;
    // The lines text takes in width: the rule above.
    static QStringList WrapText(const QString& text, const QFontMetrics& metrics, int width, int maxLines);

    // Lays the header out again when the lines its sections need have changed (after
    // texts or widths changed; resizing a section does this by itself).
    void UpdateTextLines();

    QSize sizeHint() const override;

signals:
    void checkBoxClicked(bool checked);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    bool HitsCheckBox(const QPoint& pos) const;
    // Where a row's check box stands in its cell of section 0, for a section rect.
    QRect CheckBoxRectIn(const QRect& section) const;
    int LinesNeeded() const;

    bool FHasCheckBox = false;
    bool FChecked = false;
    int FLines = 1;
};

class TCheckGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TCheckGrid(QWidget* parent = nullptr);
    ~TCheckGrid() override;

    // --- columns ---------------------------------------------------------------------
    // Sets the columns (AccommOnly ones only when showAccommodations) and cuts the grid
    // back to its header row. A gckCheck column must come first.
    void SetupColumns(const QList<TGridColumn>& columns, bool showAccommodations = true);
    const QList<TGridColumn>& Columns() const { return FColumns; }
    bool HasCheckColumn() const;
    // The first column that holds text (1 with a check-box column, else 0).
    int FirstTextColumn() const { return HasCheckColumn() ? 1 : 0; }

    // --- rows and cells --------------------------------------------------------------
    // Cuts the grid back to its header row: every row, record and tick goes, the header
    // box is cleared too.
    void ClearRows();
    // Grows the grid to at least count rows (new cells empty, unticked, no record).
    void EnsureRows(int count);
    // Appends count rows at once for a fill: while it lives, their cells are written through
    // the calls below without the table hearing of each change, and they go into the table
    // when it ends (or before rows or columns change), so a long list costs one resize and
    // one insertion per cell. One batch at a time; a new one ends the previous one.
    class TRowBatch {
    public:
        TRowBatch(TCheckGrid& grid, int count) : FGrid(grid) { FGrid.BeginRowBatch(count); }
        ~TRowBatch() { FGrid.EndRowBatch(); }
        TRowBatch(const TRowBatch&) = delete;
        TRowBatch& operator=(const TRowBatch&) = delete;

    private:
        TCheckGrid& FGrid;
    };
    // Appends one row as Enter on the last row does: OnRowAppended runs for it.
    int AppendRow();
    void RemoveRow(int row);

    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);

    // --- records ---------------------------------------------------------------------
    void SetRowRecord(int row, const void* record);
    void* RowRecord(int row) const;
    template <class T> T* Record(int row) const { return static_cast<T*>(RowRecord(row)); }
    // The first row whose record is record; -1 when none (or record is null). Looks the
    // record up in an index of the rows' records, made again after rows or records change.
    int FindRow(const void* record) const;

    // --- ticks -----------------------------------------------------------------------
    bool IsRowChecked(int row) const;
    void SetRowChecked(int row, bool checked);
    // Sets the header box and every row.
    void SetAllChecked(bool checked);
    bool HeaderChecked() const;
    void SetHeaderChecked(bool checked);    // the header box only
    int CountCheckedRows() const;           // counted once after every change of ticks or rows
    QList<int> CheckedRows() const;         // in row order
    template <class T> QList<T*> CheckedRecords() const
    {
        QList<T*> out;
        for (int r : CheckedRows())
            if (T* rec = Record<T>(r))
                out.append(rec);
        return out;
    }

    // --- editing ---------------------------------------------------------------------
    // Off: no cell can be edited (the check boxes still react).
    void SetEditingEnabled(bool on);
    // On: Enter on the last row appends a row (OnRowAppended runs for it).
    void SetAppendRowOnEnter(bool on) { FAppendRowOnEnter = on; }
    // A cell editor is open.
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

    // Runs before an edited text is stored: false refuses the edit (the cell keeps its
    // text); the hook may change text, and the changed text is what is stored.
    std::function<bool(int row, int column, QString& text)> OnValidateEdit;
    // Runs after an accepted edit is in the cell.
    std::function<void(int row, int column, const QString& text)> OnEdited;
    // Runs for a row appended by AppendRow or by Enter on the last row.
    std::function<void(int row)> OnRowAppended;

    // --- sorting ---------------------------------------------------------------------
    // Sorts the rows (with their records and ticks) ascending by the column's text; stable.
    void SortRows(int column, Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    // --- context menu ----------------------------------------------------------------
    // The menu shown on a right click (or Control-click); owned by the dialog.
    void SetContextMenu(QMenu* menu) { FContextMenu = menu; }
    void ShowContextMenu(const QPoint& globalPos);

    // --- export ----------------------------------------------------------------------
    // Header texts and cell texts from FirstTextColumn on, every row, as shown.
    TGridSnapshot Snapshot() const;

    TCheckHeaderView* CheckHeader() const { return FHeader; }

signals:
    // The user ticked or cleared a box: row -1 is the header box (every row has already
    // taken its state), else the data row.
    void checkBoxClicked(int row);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class TCheckGridDelegate;
    // A left click with the Control key (Control-click) opens the menu like a right click.
    static bool IsControlClick(const QMouseEvent* e);
    // The menu from the keyboard: at the current cell (the top left without one).
    void ShowContextMenuAtCurrentCell();
    // Ticks or clears a row as a click on its box does (checkBoxClicked follows).
    void ToggleRowByUser(int row);
    // Tab from an editor: it has been committed and closed; the focus goes on.
    void LeaveByTab(bool next);
    void InitRow(int row);
    QTableWidgetItem* NewItem(int column) const;
    void BeginRowBatch(int count);
    void EndRowBatch();
    // Puts the batch's row being written into the table.
    void PlacePendingRow();
    // The cell to read: null for a row of the batch not written yet.
    const QTableWidgetItem* ItemAt(int row, int column) const;
    // The cell to write; a row of the batch not in the table yet becomes the one written.
    QTableWidgetItem* ItemToWrite(int row, int column);
    void MoveDownOrAppend();
    void HeaderClicked(bool checked);
    void ItemChanged(QTableWidgetItem* item);
    // From the delegate: an editor's text to store; false when refused.
    bool CommitEdit(int row, int column, QString text);
    // Connects the model's changes of rows, records and ticks to the record index and the
    // tick count.
    void WatchModel();
    void RecordsChanged() { FRowOfRecordValid = false; }
    void TicksChanged() { FCheckedCount = -1; }

    // A batch's rows go into the table one at a time, each once it has been written: the
    // cells of the row being written (null until first touched) wait here.
    std::vector<QTableWidgetItem*> FPending;
    int FPendingRow = -1;   // -1 when none
    std::vector<bool> FBatchPlaced;   // per row of the batch: in the table already
    int FBatchFirst = -1;   // first row of the batch; -1 when none
    int FBatchRows = 0;

    // Record -> its first row; valid while FRowOfRecordValid.
    mutable QHash<const void*, int> FRowOfRecord;
    mutable bool FRowOfRecordValid = false;
    // Ticked rows; -1 when not known.
    mutable int FCheckedCount = -1;

    TCheckHeaderView* FHeader = nullptr;
    QList<TGridColumn> FColumns;
    QMenu* FContextMenu = nullptr;
    bool FEditingEnabled = true;
    bool FAppendRowOnEnter = false;
    int FUpdating = 0;
    // The press of a Control-click opened the menu: its release and moves are not the grid's.
    bool FControlClickHeld = false;
};
