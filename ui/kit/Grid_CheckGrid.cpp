#include "ui/kit/Grid_CheckGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// The record of a row lives in its column-0 item under this role.
constexpr int RecordRole = Qt::UserRole + 1;

// A cell that keeps its text in a member instead of in the item's list of role values,
// which costs a heap block per cell: a bare item with text is three blocks (the item, its
// private part, its values), this one two. Read and written through data() and setData(),
// it answers and tells its table exactly as a plain item does; a display value other than
// text goes to the plain item's storage, and stays there.
class TTextCell : public QTableWidgetItem {
public:
    TTextCell() = default;

    QVariant data(int role) const override
    {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && (FHeld & kText))
            return FText;
        return QTableWidgetItem::data(role);
    }

    void setData(int role, const QVariant& value) override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            if (!(FHeld & kTextInBase) && value.metaType() == QMetaType::fromType<QString>()) {
                QString text = value.toString();
                if ((FHeld & kText) && FText == text)
                    return;   // as a plain item: no change, no signal
                FText = std::move(text);
                FHeld |= kText;
                Changed({Qt::DisplayRole, Qt::EditRole});
                return;
            }
            FHeld = quint8((FHeld & ~kText) | kTextInBase);
            FText = QString();
        }
        QTableWidgetItem::setData(role, value);
    }

    QTableWidgetItem* clone() const override { return new TTextCell(*this); }

protected:
    TTextCell(const TTextCell&) = default;

    // What a plain item's table hears when one of its values changes.
    void Changed(const QList<int>& roles) const
    {
        QTableWidget* table = tableWidget();
        if (table == nullptr)
            return;
        const QModelIndex index = TIndexOf::Item(table, this);
        if (index.isValid())
            emit table->model()->dataChanged(index, index, roles);
    }

    // The table's own look-up of an item's index (protected there): one step, where
    // row() and column() take one each.
    struct TIndexOf : QTableWidget {
        static QModelIndex Item(const QTableWidget* table, const QTableWidgetItem* item)
        {
            return (table->*(&TIndexOf::indexFromItem))(item);
        }
    };

    enum : quint8 {
        kText = 1,          // FText holds the display text
        kTextInBase = 2,    // the display value lives in the plain item's storage
        kRecord = 4,        // a row's first cell: FRecord holds the record
        kCheckInBase = 8    // a row's first cell: the check state lives in the plain storage
    };
    // The two bytes fit in the plain item's tail padding.
    quint8 FHeld = 0;
    qint8 FCheck = -1;      // a row's first cell: its check state, -1 when not held here
    QString FText;
};

// A row's first cell: its text, check state and record in members.
class THeadCell final : public TTextCell {
public:
    THeadCell() = default;

    QVariant data(int role) const override
    {
        if (role == Qt::CheckStateRole && FCheck >= 0)
            return int(FCheck);
        if (role == RecordRole && (FHeld & kRecord))
            return QVariant::fromValue(FRecord);
        return TTextCell::data(role);
    }

    void setData(int role, const QVariant& value) override
    {
        if (role == Qt::CheckStateRole && !(FHeld & kCheckInBase)) {
            const int state = value.metaType() == QMetaType::fromType<int>() ? value.toInt() : -1;
            if (state >= Qt::Unchecked && state <= Qt::Checked) {
                if (FCheck == state)
                    return;
                FCheck = qint8(state);
                Changed({role});
                return;
            }
            FCheck = -1;
            FHeld |= kCheckInBase;
        } else if (role == RecordRole && value.metaType() == QMetaType::fromType<quintptr>()) {
            const quintptr record = value.value<quintptr>();
            if ((FHeld & kRecord) && FRecord == record)
                return;
            FRecord = record;
            FHeld |= kRecord;
            Changed({role});
            return;
        } else if (role == RecordRole) {
            // Anything else under the record's role means no record, as a plain item reads it.
            FHeld = quint8(FHeld & ~kRecord);
            FRecord = 0;
        }
        TTextCell::setData(role, value);
    }

    QTableWidgetItem* clone() const override { return new THeadCell(*this); }

private:
    THeadCell(const THeadCell&) = default;

    quintptr FRecord = 0;
};

// Counts nested programmatic changes so that itemChanged is not taken for a user's tick.
class TUpdating {
public:
    explicit TUpdating(int& counter) : FCounter(counter) { ++FCounter; }
    ~TUpdating() { --FCounter; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    int& FCounter;
};

} // namespace

// Line editors for text and number columns; the edited text goes through the grid's
// hooks before it is stored. Display is QStyledItemDelegate's, which draws plain text.
class TCheckGridDelegate : public QStyledItemDelegate {
public:
    explicit TCheckGridDelegate(TCheckGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        const int col = index.column();
        if (col >= 0 && col < FGrid->FColumns.size() && FGrid->FColumns[col].Kind == gckNumber)
            edit->setValidator(new QIntValidator(0, 2147483647, edit));
        Q_UNUSED(option);
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        Q_UNUSED(model);
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            FGrid->CommitEdit(index.row(), index.column(), edit->text());
    }

    // Enter in an editor stores the text and moves on (appending after the last row).
    // Qt's own handling closes the editor later with a hint that a change of the current
    // row gives too, so it cannot tell the two apart. Tab and Shift+Tab store the text and
    // leave the grid for the next or previous control, as they do without an editor (Qt's
    // own handling would open the next cell's editor instead).
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                FGrid->MoveDownOrAppend();
                return true;
            }
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                FGrid->LeaveByTab(next);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TCheckGrid* FGrid;
};

// ---------------------------------------------------------------------------------------
// TCheckHeaderView

TCheckHeaderView::TCheckHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionResizeMode(QHeaderView::Interactive);
    setHighlightSections(false);
    connect(this, &QHeaderView::sectionResized, this, &TCheckHeaderView::UpdateTextLines);
    connect(this, &QHeaderView::sectionCountChanged, this, &TCheckHeaderView::UpdateTextLines);
}

void TCheckHeaderView::SetHasCheckBox(bool on)
{
    FHasCheckBox = on;
    if (!on)
        FChecked = false;
    viewport()->update();
}

void TCheckHeaderView::SetChecked(bool checked)
{
    if (FChecked == checked)
        return;
    FChecked = checked;
    viewport()->update();
}

QRect TCheckHeaderView::CheckBoxRectIn(const QRect& section) const
{
    // The row's box as the item delegate places it in a cell of the same column, centred
    // in the header's height.
    QStyleOptionViewItem item;
    item.initFrom(this);
    item.rect = QRect(section.left(), 0, section.width(), section.height());
    item.features = QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* view = parentWidget() != nullptr ? parentWidget() : this;
    const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, view);
    return QRect(box.left(), section.top() + (section.height() - box.height()) / 2, box.width(), box.height());
}

QRect TCheckHeaderView::CheckBoxRect() const
{
    return CheckBoxRectIn(QRect(sectionViewportPosition(0), 0, sectionSize(0), height()));
}

QRect TCheckHeaderView::SectionTextRoom(int logicalIndex) const
{
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = QRect(0, 0, sectionSize(logicalIndex), height());
    return style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
}

QStringList TCheckHeaderView::WrapText(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= width || maxLines <= 1)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    qsizetype i = 0;
    while (i < words.size()) {
        if (lines.size() == maxLines - 1) {
            // The last line takes what is left.
            lines.append(metrics.elidedText(words.mid(i).join(QLatin1Char(' ')), Qt::ElideRight, width));
            break;
        }
        QString line = words[i++];
        while (i < words.size() && metrics.horizontalAdvance(line + QLatin1Char(' ') + words[i]) <= width)
            line += QLatin1Char(' ') + words[i++];
        lines.append(metrics.elidedText(line, Qt::ElideRight, width));
    }
    return lines;
}

QStringList TCheckHeaderView::SectionLines(int logicalIndex) const
{
    if (model() == nullptr || logicalIndex < 0 || logicalIndex >= count())
        return {};
    const QString text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    return WrapText(text, fontMetrics(), SectionTextRoom(logicalIndex).width(), kMaxTextLines);
}

int TCheckHeaderView::LinesNeeded() const
{
    int lines = 1;
    for (int i = 0; i < count(); ++i)
        if (!isSectionHidden(i))
            lines = qMax(lines, int(SectionLines(i).size()));
    return lines;
}

void TCheckHeaderView::UpdateTextLines()
{
    const int lines = LinesNeeded();
    if (lines == FLines)
        return;
    FLines = lines;
    updateGeometry();
    emit geometriesChanged();   // the table takes the header's new height
}

QSize TCheckHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.rheight() += (LinesNeeded() - 1) * fontMetrics().lineSpacing();
    return size;
}

void TCheckHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // The section as the style draws it, without its text: the text is drawn here, wrapped.
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    opt.text.clear();
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    painter->save();
    const QRect room = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    const QStringList lines = SectionLines(logicalIndex);
    const int lineHeight = fontMetrics().lineSpacing();
    int y = room.top() + (room.height() - int(lines.size()) * lineHeight) / 2;
    const Qt::Alignment across = opt.textAlignment & Qt::AlignHorizontal_Mask;
    painter->setFont(font());
    painter->setPen(opt.palette.color(QPalette::ButtonText));
    for (const QString& line : lines) {
        painter->drawText(QRect(room.left(), y, room.width(), lineHeight), int(across | Qt::AlignVCenter), line);
        y += lineHeight;
    }
    painter->restore();
    if (!FHasCheckBox || logicalIndex != 0)
        return;
    QStyleOptionButton box;
    box.rect = CheckBoxRectIn(rect);
    box.state = QStyle::State_Enabled | (FChecked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
}

bool TCheckHeaderView::viewportEvent(QEvent* e)
{
    // A header cut short shows its whole text as its tool tip.
    if (e->type() == QEvent::ToolTip && model() != nullptr) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const int logical = logicalIndexAt(help->pos());
        const QString text = logical >= 0 ? model()->headerData(logical, orientation()).toString() : QString();
        const QStringList lines = SectionLines(logical);
        if (!text.isEmpty() && lines.join(QLatin1Char(' ')) != text.simplified()) {
            QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
    }
    return QHeaderView::viewportEvent(e);
}

bool TCheckHeaderView::HitsCheckBox(const QPoint& pos) const
{
    if (!FHasCheckBox || count() == 0 || isSectionHidden(0))
        return false;
    // Near the section's edges the press belongs to the resize handle.
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const QRect section(sectionViewportPosition(0), 0, sectionSize(0), height());
    return section.adjusted(grip, 0, -grip, 0).contains(pos);
}

void TCheckHeaderView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && HitsCheckBox(e->position().toPoint())) {
        FChecked = !FChecked;
        viewport()->update();
        e->accept();
        emit checkBoxClicked(FChecked);
        return;
    }
    QHeaderView::mousePressEvent(e);
}

// ---------------------------------------------------------------------------------------
// TCheckGrid

TCheckGrid::TCheckGrid(QWidget* parent) : QTableWidget(parent)
{
    FHeader = new TCheckHeaderView(this);
    setHorizontalHeader(FHeader);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setWordWrap(false);
    setItemDelegate(new TCheckGridDelegate(this));
    SetEditingEnabled(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the grid for the next control; the arrows move between cells.
    setTabKeyNavigation(false);

    WatchModel();
    connect(FHeader, &TCheckHeaderView::checkBoxClicked, this, &TCheckGrid::HeaderClicked);
    connect(this, &QTableWidget::itemChanged, this, &TCheckGrid::ItemChanged);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(viewport()->mapToGlobal(pos)); });
}

void TCheckGrid::WatchModel()
{
    // Whatever moves, adds or removes rows or columns, or replaces a column-0 item, makes
    // the record index and the tick count stale; a change of a first cell's record or tick
    // the one or the other; texts neither.
    QAbstractItemModel* m = model();
    const auto rowsChanged = [this] {
        RecordsChanged();
        TicksChanged();
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                        &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        connect(m, signal, this, rowsChanged);
    for (auto signal : {&QAbstractItemModel::rowsMoved, &QAbstractItemModel::columnsMoved})
        connect(m, signal, this, rowsChanged);
    connect(m, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    connect(m, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(m, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                if (topLeft.column() != 0)
                    return;
                if (roles.isEmpty() || roles.contains(RecordRole))
                    RecordsChanged();
                if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                    TicksChanged();
            });
}

bool TCheckGrid::HasCheckColumn() const
{
    return !FColumns.isEmpty() && FColumns.first().Kind == gckCheck;
}

void TCheckGrid::SetupColumns(const QList<TGridColumn>& columns, bool showAccommodations)
{
    TUpdating guard(FUpdating);
    QList<TGridColumn> shown;
    for (const TGridColumn& c : columns) {
        if (c.AccommOnly && !showAccommodations)
            continue;
        TGridColumn col = c;
        if (col.Kind == gckCheck && !shown.isEmpty()) {
            Q_ASSERT_X(false, "TCheckGrid::SetupColumns", "the check-box column must come first");
            col.Kind = gckText;
        }
        if (col.Kind == gckCheck)
            col.Header.clear();
        shown.append(col);
    }
    ClearRows();
    FColumns = shown;
    setColumnCount(FColumns.size());
    QStringList labels;
    for (const TGridColumn& c : FColumns)
        labels.append(c.Header);
    setHorizontalHeaderLabels(labels);
    for (int i = 0; i < FColumns.size(); ++i)
        setColumnWidth(i, FColumns[i].Width);
    FHeader->SetHasCheckBox(HasCheckColumn());
    FHeader->SetChecked(false);
    FHeader->UpdateTextLines();
}

TCheckGrid::~TCheckGrid()
{
    // The table's model is deleted by QWidget's destructor, after this one, and resets
    // itself on the way out: by then this is no TCheckGrid any more, so the watchers go now.
    QObject::disconnect(model(), nullptr, this, nullptr);
    qDeleteAll(FPending);
}

void TCheckGrid::ClearRows()
{
    EndRowBatch();
    TUpdating guard(FUpdating);
    setRowCount(0);
    FCheckedCount = 0;
    FHeader->SetChecked(false);
}

QTableWidgetItem* TCheckGrid::NewItem(int column) const
{
    QTableWidgetItem* item = column == 0 ? static_cast<QTableWidgetItem*>(new THeadCell) : new TTextCell;
    if (column >= FColumns.size())
        return item;
    if (FColumns[column].Kind == gckCheck) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    } else {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!FColumns[column].ReadOnly)
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
    }
    return item;
}

void TCheckGrid::InitRow(int row)
{
    for (int c = 0; c < FColumns.size(); ++c)
        setItem(row, c, NewItem(c));
}

void TCheckGrid::BeginRowBatch(int count)
{
    EndRowBatch();
    if (count <= 0)
        return;
    TUpdating guard(FUpdating);
    // Cells are made when first written (ItemToWrite), each next to its texts.
    FPending.assign(size_t(columnCount()), nullptr);
    FPendingRow = -1;
    FBatchPlaced.assign(size_t(count), false);
    FBatchFirst = rowCount();
    FBatchRows = count;
    const int ticked = FCheckedCount;
    setRowCount(FBatchFirst + count);
    FCheckedCount = ticked;   // the new rows are unticked
}

void TCheckGrid::PlacePendingRow()
{
    if (FPendingRow < 0)
        return;
    TUpdating guard(FUpdating);
    const int row = FPendingRow;
    FPendingRow = -1;
    FBatchPlaced[size_t(row - FBatchFirst)] = true;
    // Every setItem would tell the view and the table's item signals of one cell; one
    // change of the whole block at the batch's end says the same at once. Only setItem
    // runs meanwhile, and it emits nothing but that change.
    const QSignalBlocker quiet(model());
    for (size_t c = 0; c < FPending.size(); ++c) {
        setItem(row, int(c), FPending[c] ? FPending[c] : NewItem(int(c)));
        FPending[c] = nullptr;
    }
}

void TCheckGrid::EndRowBatch()
{
    if (FBatchFirst < 0)
        return;
    TUpdating guard(FUpdating);
    const int ticked = FCheckedCount;   // the cells going in are those counted
    PlacePendingRow();
    const int first = FBatchFirst;
    const int batchRows = FBatchRows;
    FBatchFirst = -1;
    FBatchRows = 0;
    const int cols = columnCount();
    if (cols > 0) {
        // The rows never written go in with empty cells.
        const QSignalBlocker quiet(model());
        for (int r = first; r < first + batchRows; ++r)
            if (!FBatchPlaced[size_t(r - first)])
                for (int c = 0; c < cols; ++c)
                    setItem(r, c, NewItem(c));
    }
    FPending.clear();
    FBatchPlaced.clear();
    if (cols > 0)
        emit model()->dataChanged(model()->index(first, 0), model()->index(first + batchRows - 1, cols - 1));
    FCheckedCount = ticked;
}

void TCheckGrid::EnsureRows(int count)
{
    if (count <= rowCount())
        return;
    EndRowBatch();
    TUpdating guard(FUpdating);
    const int old = rowCount();
    setRowCount(count);
    for (int r = old; r < count; ++r)
        InitRow(r);
}

int TCheckGrid::AppendRow()
{
    const int row = rowCount();
    EnsureRows(row + 1);
    if (OnRowAppended)
        OnRowAppended(row);
    return row;
}

void TCheckGrid::RemoveRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    EndRowBatch();
    TUpdating guard(FUpdating);
    removeRow(row);
}

const QTableWidgetItem* TCheckGrid::ItemAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    if (row == FPendingRow)
        return FPending[size_t(column)];
    return item(row, column);
}

QTableWidgetItem* TCheckGrid::ItemToWrite(int row, int column)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    const bool inBatch = FBatchFirst >= 0 && row >= FBatchFirst && row < FBatchFirst + FBatchRows;
    if (inBatch && row != FPendingRow && !FBatchPlaced[size_t(row - FBatchFirst)]) {
        PlacePendingRow();
        FPendingRow = row;
    }
    if (row == FPendingRow) {
        QTableWidgetItem*& cell = FPending[size_t(column)];
        if (!cell)
            cell = NewItem(column);
        return cell;
    }
    return item(row, column);
}

QString TCheckGrid::CellText(int row, int column) const
{
    if (column == 0 && HasCheckColumn())
        return QString();
    const QTableWidgetItem* it = ItemAt(row, column);
    return it ? it->text() : QString();
}

void TCheckGrid::SetCellText(int row, int column, const QString& text)
{
    if (column == 0 && HasCheckColumn())
        return;
    if (QTableWidgetItem* it = ItemToWrite(row, column)) {
        TUpdating guard(FUpdating);
        it->setText(text);
    }
}

void TCheckGrid::SetRowRecord(int row, const void* record)
{
    if (RowRecord(row) == record)
        return;
    if (QTableWidgetItem* it = ItemToWrite(row, 0)) {
        TUpdating guard(FUpdating);
        it->setData(RecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
        RecordsChanged();   // a cell of a batch tells the model nothing
    }
}

void* TCheckGrid::RowRecord(int row) const
{
    const QTableWidgetItem* it = ItemAt(row, 0);
    return it ? reinterpret_cast<void*>(it->data(RecordRole).value<quintptr>()) : nullptr;
}

int TCheckGrid::FindRow(const void* record) const
{
    if (!record)
        return -1;
    if (!FRowOfRecordValid) {
        FRowOfRecord.clear();
        FRowOfRecord.reserve(rowCount());
        for (int r = rowCount() - 1; r >= 0; --r)   // backwards: the first row wins
            if (const void* rec = RowRecord(r))
                FRowOfRecord.insert(rec, r);
        FRowOfRecordValid = true;
    }
    const int row = FRowOfRecord.value(record, -1);
    Q_ASSERT(row < 0 || RowRecord(row) == record);
    return row;
}

bool TCheckGrid::IsRowChecked(int row) const
{
    if (!HasCheckColumn())
        return false;
    const QTableWidgetItem* it = ItemAt(row, 0);
    return it && it->checkState() == Qt::Checked;
}

void TCheckGrid::SetRowChecked(int row, bool checked)
{
    if (!HasCheckColumn())
        return;
    if (QTableWidgetItem* it = ItemToWrite(row, 0)) {
        TUpdating guard(FUpdating);
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        TicksChanged();   // a cell of a batch tells the model nothing
    }
}

void TCheckGrid::SetAllChecked(bool checked)
{
    if (!HasCheckColumn())
        return;
    FHeader->SetChecked(checked);
    for (int r = 0; r < rowCount(); ++r)
        SetRowChecked(r, checked);
}

bool TCheckGrid::HeaderChecked() const
{
    return FHeader->IsChecked();
}

void TCheckGrid::SetHeaderChecked(bool checked)
{
    FHeader->SetChecked(checked);
}

int TCheckGrid::CountCheckedRows() const
{
    if (FCheckedCount < 0) {
        int n = 0;
        for (int r = 0; r < rowCount(); ++r)
            n += IsRowChecked(r) ? 1 : 0;
        FCheckedCount = n;
    }
    return FCheckedCount;
}

QList<int> TCheckGrid::CheckedRows() const
{
    QList<int> rows;
    for (int r = 0; r < rowCount(); ++r)
        if (IsRowChecked(r))
            rows.append(r);
    return rows;
}

void TCheckGrid::HeaderClicked(bool checked)
{
    for (int r = 0; r < rowCount(); ++r)
        SetRowChecked(r, checked);
    emit checkBoxClicked(-1);
}

void TCheckGrid::ItemChanged(QTableWidgetItem* item)
{
    // A user's tick reaches this before the model's change reaches WatchModel's handler,
    // and whoever hears checkBoxClicked counts the ticks.
    if (item && item->column() == 0)
        TicksChanged();
    if (FUpdating > 0 || !item || item->column() != 0 || !HasCheckColumn())
        return;
    emit checkBoxClicked(item->row());
}

void TCheckGrid::SetEditingEnabled(bool on)
{
    FEditingEnabled = on;
    setEditTriggers(on ? (QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed)
                       : QAbstractItemView::NoEditTriggers);
}

bool TCheckGrid::CommitEdit(int row, int column, QString text)
{
    if (!FEditingEnabled || column < 0 || column >= FColumns.size() ||
        FColumns[column].Kind == gckCheck || FColumns[column].ReadOnly)
        return false;
    if (OnValidateEdit && !OnValidateEdit(row, column, text))
        return false;
    SetCellText(row, column, text);
    if (OnEdited)
        OnEdited(row, column, text);
    return true;
}

void TCheckGrid::MoveDownOrAppend()
{
    const int row = currentRow();
    const int col = std::max(currentColumn(), 0);
    if (row < 0)
        return;
    if (row + 1 < rowCount())
        setCurrentCell(row + 1, col);
    else if (FAppendRowOnEnter && FEditingEnabled)
        setCurrentCell(AppendRow(), col);
}

void TCheckGrid::keyPressEvent(QKeyEvent* e)
{
    // The grid offers no clipboard operations of its own.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Paste)) {
        e->accept();
        return;
    }
    const bool editing = state() == QAbstractItemView::EditingState;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in an open editor is the delegate's (it commits and moves on).
        if (!editing)
            MoveDownOrAppend();
        e->accept();
        return;
    case Qt::Key_Space:
        // Space ticks the current row (it opens no editor).
        if (!editing && mods == Qt::NoModifier && HasCheckColumn() && currentRow() >= 0) {
            ToggleRowByUser(currentRow());
            e->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
        ShowContextMenuAtCurrentCell();
        e->accept();
        return;
    case Qt::Key_F10:
        if (mods == Qt::ShiftModifier) {
            ShowContextMenuAtCurrentCell();
            e->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (state() != QAbstractItemView::EditingState) {
            e->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTableWidget::keyPressEvent(e);
}

void TCheckGrid::SortRows(int column, Qt::CaseSensitivity cs)
{
    if (column < 0 || column >= columnCount())
        return;
    EndRowBatch();
    TUpdating guard(FUpdating);
    const int rows = rowCount();
    const int cols = columnCount();
    if (rows < 2)
        return;
    // The order first, on the texts (shared, not copied) and row numbers only.
    std::vector<QString> keys(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        if (const QTableWidgetItem* it = item(r, column))
            keys[size_t(r)] = it->text();
    std::vector<int> from(static_cast<size_t>(rows));   // row r takes the cells of row from[r]
    std::iota(from.begin(), from.end(), 0);
    std::stable_sort(from.begin(), from.end(), [&](int a, int b) {
        return QString::compare(keys[size_t(a)], keys[size_t(b)], cs) < 0;
    });
    keys = {};
    // Then the cells move along each cycle of the order, one row held aside at a time.
    // Every move would tell the view and the table's item signals of one cell; one change
    // of the whole table at the end says the same at once.
    {
        const QSignalBlocker quiet(model());
        std::vector<QTableWidgetItem*> held(static_cast<size_t>(cols));
        for (int start = 0; start < rows; ++start) {
            if (from[size_t(start)] < 0 || from[size_t(start)] == start)
                continue;
            for (int c = 0; c < cols; ++c)
                held[size_t(c)] = takeItem(start, c);
            int to = start;
            for (;;) {
                const int source = from[size_t(to)];
                from[size_t(to)] = -1;
                if (source == start) {
                    for (int c = 0; c < cols; ++c)
                        setItem(to, c, held[size_t(c)]);
                    break;
                }
                for (int c = 0; c < cols; ++c)
                    setItem(to, c, takeItem(source, c));
                to = source;
            }
        }
    }
    emit model()->dataChanged(model()->index(0, 0), model()->index(rows - 1, cols - 1));
}

void TCheckGrid::ShowContextMenu(const QPoint& globalPos)
{
    if (FContextMenu)
        FContextMenu->popup(globalPos);
}

void TCheckGrid::ShowContextMenuAtCurrentCell()
{
    // A platform that sends a menu event for the menu key as well finds the menu open.
    if (FContextMenu == nullptr || FContextMenu->isVisible())
        return;
    QPoint at(4, 4);
    const QRect cell = currentIndex().isValid() ? visualRect(currentIndex()) : QRect();
    if (cell.isValid() && viewport()->rect().intersects(cell))
        at = viewport()->rect().intersected(cell).bottomLeft();
    ShowContextMenu(viewport()->mapToGlobal(at));
}

void TCheckGrid::ToggleRowByUser(int row)
{
    // A user's key or click reaches a grid outside any row batch: its cells are in the table.
    QTableWidgetItem* it = row == FPendingRow ? nullptr : item(row, 0);
    if (it == nullptr || !(it->flags() & Qt::ItemIsUserCheckable) || !(it->flags() & Qt::ItemIsEnabled))
        return;
    // Not marked as a programmatic change: ItemChanged tells it as a user's tick.
    it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TCheckGrid::LeaveByTab(bool next)
{
    QWidget::focusNextPrevChild(next);
}

bool TCheckGrid::IsControlClick(const QMouseEvent* e)
{
    // The Control key: Qt calls it Meta on macOS, where Command is ControlModifier (and the
    // system itself makes a Control-click a right click).
#ifdef Q_OS_MACOS
    constexpr Qt::KeyboardModifier controlKey = Qt::MetaModifier;
#else
    constexpr Qt::KeyboardModifier controlKey = Qt::ControlModifier;
#endif
    return e->button() == Qt::LeftButton && (e->modifiers() & controlKey);
}

bool TCheckGrid::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ContextMenu:
        // The menu key arrives as a menu event on the grid itself (mouse ones reach the
        // viewport): the menu opens at the current cell, not where the mouse happens to be.
        if (static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard) {
            ShowContextMenuAtCurrentCell();
            e->accept();
            return true;
        }
        break;
    case QEvent::Paint: {
        // The frame (the only part of the grid outside its viewport) is highlighted while the
        // grid has the focus, so a keyboard user sees where Tab went, rows or none.
        const bool done = QTableWidget::event(e);
        if (hasFocus()) {
            QPainter p(this);
            const int w = qMax(1, frameWidth());
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::Active, QPalette::Highlight));
            const QRect r = rect();
            p.drawRect(QRect(r.left(), r.top(), r.width(), w));
            p.drawRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w));
            p.drawRect(QRect(r.left(), r.top(), w, r.height()));
            p.drawRect(QRect(r.right() - w + 1, r.top(), w, r.height()));
        }
        return done;
    }
    default:
        break;
    }
    return QTableWidget::event(e);
}

void TCheckGrid::focusInEvent(QFocusEvent* e)
{
    QTableWidget::focusInEvent(e);
    update();
}

void TCheckGrid::focusOutEvent(QFocusEvent* e)
{
    QTableWidget::focusOutEvent(e);
    update();
}

void TCheckGrid::mousePressEvent(QMouseEvent* e)
{
    if (IsControlClick(e)) {
        // As a right click does: the row clicked becomes the current one, then the menu.
        const QPoint pos = e->position().toPoint();
        const QModelIndex index = indexAt(pos);
        if (index.isValid())
            setCurrentIndex(index);
        FControlClickHeld = true;
        e->accept();
        ShowContextMenu(viewport()->mapToGlobal(pos));
        return;
    }
    FControlClickHeld = false;
    QTableWidget::mousePressEvent(e);
}

void TCheckGrid::mouseMoveEvent(QMouseEvent* e)
{
    // Dragging on from a Control-click selects nothing; the release may have gone to the menu.
    if (FControlClickHeld && (e->buttons() & Qt::LeftButton)) {
        e->accept();
        return;
    }
    FControlClickHeld = false;
    QTableWidget::mouseMoveEvent(e);
}

void TCheckGrid::mouseReleaseEvent(QMouseEvent* e)
{
    // The release of a Control-click ticks no box and starts no edit.
    if (FControlClickHeld) {
        FControlClickHeld = false;
        e->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(e);
}

void TCheckGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (IsControlClick(e)) {
        mousePressEvent(e);   // a second Control-click opens the menu again, never an editor
        return;
    }
    QTableWidget::mouseDoubleClickEvent(e);
}

TGridSnapshot TCheckGrid::Snapshot() const
{
    TGridSnapshot snap;
    const int first = FirstTextColumn();
    for (int c = first; c < columnCount(); ++c) {
        const QTableWidgetItem* h = horizontalHeaderItem(c);
        snap.Headers.append(h ? h->text() : QString());
    }
    for (int r = 0; r < rowCount(); ++r) {
        QStringList cells;
        for (int c = first; c < columnCount(); ++c)
            cells.append(CellText(r, c));
        snap.Rows.append(cells);
    }
    return snap;
}
