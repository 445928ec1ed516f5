/*
 * Implements TStringGrid, a QTableView that acts as a classic string grid. A StringGridModel holds
 * the texts, or reads them from a GridTextSource. A StringGridDelegate paints body cells through
 * the grid and edits cells with a QLineEdit, while the grid itself paints the fixed rows and
 * columns as frozen bands over the scrolled body. The hidden headers only store section sizes, and
 * a width or height of 0 means the column or row is hidden. Changes reset small caches and request
 * one queued repaint, which also emits textsChanged once. User hooks run inside RunGuarded, or
 * inside a catch block for drawing.
 */
#include "widgets/string_grid.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "frame/console.h"
#include "frame/my_exception.h"
#include "qt_hooks/exception_display.h"

namespace {

// How close to a column's right edge a press in the fixed rows starts resizing it.
constexpr int kSizingGrip = 2;
// The narrowest a user can drag a column: it stays wide enough to be dragged back.
constexpr int kMinDraggedWidth = 5;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The texts: one flat row-major array of UTF-8 strings. Short texts (numbers, dates, marks)
// stay inside the string object, so a cell costs one string and no heap block.
class StringGridModel : public QAbstractTableModel {
public:
    // Parented to the grid, so it is deleted with it. grid_ answers the fixed-cell and editing
    // questions in flags().
    explicit StringGridModel(TStringGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

    // A flat table: only the invalid root index has rows or columns.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : cols_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        return QString::fromStdString(Text(index.column(), index.row()));
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        // A grid backed by a source is read-only here: setData refuses, and flags() then never
        // adds ItemIsEditable.
        if (!index.isValid() || role != Qt::EditRole || source_) return false;
        if (!SetText(index.column(), index.row(), value.toString().toStdString())) return false;
        // Emitted only when SetText accepted the cell, so an index out of range changes nothing.
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Fixed cells are never current, selected or edited.
        if (!index.isValid() || grid_->IsFixed(index.column(), index.row())) return Qt::NoItemFlags;
        // Editable needs grid editing switched on (SetEditing) and no text source.
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (grid_->Editing() && !source_) f |= Qt::ItemIsEditable;
        return f;
    }

    std::string Text(int col, int row) const {
        if (!Inside(col, row)) return std::string();
        // Cells out of range read as empty. With a source, every read goes to the source; nothing
        // is cached here.
        if (source_) return source_->Text(col, row);
        // Row-major: in a 5-column grid, cell (col 2, row 3) is element 3*5+2 = 17. The size_t
        // cast keeps the product from overflowing int on large grids.
        return cells_[static_cast<size_t>(row) * cols_ + col];
    }
    bool SetText(int col, int row, std::string text) {
        if (!Inside(col, row) || source_) return false;
        cells_[static_cast<size_t>(row) * cols_ + col] = std::move(text);
        return true;
    }

    const GridTextSource* Source() const { return source_; }
    // Going from a source back to own texts starts with zero rows, and the views see that removal
    // first. Going to a source frees the own cells and takes the source's row count through
    // SourceReset.
    void SetSource(const GridTextSource* source) {
        if (!source && source_ && rows_ > 0) {
            beginRemoveRows(QModelIndex(), 0, rows_ - 1);
            rows_ = 0;
            endRemoveRows();
        }
        source_ = source;
        cells_.clear();
        // Own texts get an empty string per cell for the current rows and columns. shrink_to_fit
        // returns the memory of a formerly large table.
        if (!source_) cells_.resize(static_cast<size_t>(rows_) * cols_);
        cells_.shrink_to_fit();
        SourceReset();
    }
    // The source has more rows after its last ones.
    void SourceRowsAppended() { SourceReset(); }
    // Rows come and go at the end, never by a reset of the model: a reset would take the
    // columns' widths (and so the hidden columns) with it. The texts are read when painted.
    void SourceReset() {
        // A negative count from a source is read as 0. Example: 10 rows shown and the source now
        // has 25, so rows 10 to 24 are inserted; with 4, only rows 4 to 9 are removed.
        const int count = source_ ? std::max(0, source_->RowCount()) : rows_;
        if (count > rows_) {
            beginInsertRows(QModelIndex(), rows_, count - 1);
            rows_ = count;
            endInsertRows();
        } else if (count < rows_) {
            beginRemoveRows(QModelIndex(), count, rows_ - 1);
            rows_ = count;
            endRemoveRows();
        }
    }

    void SetRowCount(int count) {
        // With a source, the row count follows the source alone and this call is ignored.
        if (source_) return;
        count = std::max(0, count);
        if (count == rows_) return;
        if (count > rows_) {
            beginInsertRows(QModelIndex(), rows_, count - 1);
            // Being row-major, growing or shrinking at the end keeps the existing rows in place;
            // new rows are empty strings.
            cells_.resize(static_cast<size_t>(count) * cols_);
            rows_ = count;
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), count, rows_ - 1);
            cells_.resize(static_cast<size_t>(count) * cols_);
            cells_.shrink_to_fit();
            rows_ = count;
            endRemoveRows();
        }
    }

    void SetColCount(int count) {
        count = std::max(0, count);
        if (count == cols_) return;
        // The column count is the row stride, so the texts move into a fresh array, keeping
        // min(old, new) columns per row. Example: 3 to 2 columns keeps columns 0 and 1 of each
        // row; 2 to 4 adds two empty columns. With a source, no texts are stored.
        std::vector<std::string> next(source_ ? 0 : static_cast<size_t>(rows_) * count);
        const int keep = std::min(cols_, count);
        for (int r = 0; r < rows_ && !source_; ++r)
            for (int c = 0; c < keep; ++c)
                next[static_cast<size_t>(r) * count + c] =
                    std::move(cells_[static_cast<size_t>(r) * cols_ + c]);
        if (count > cols_) {
            beginInsertColumns(QModelIndex(), cols_, count - 1);
            cells_.swap(next);
            cols_ = count;
            endInsertColumns();
        } else {
            beginRemoveColumns(QModelIndex(), count, cols_ - 1);
            cells_.swap(next);
            cols_ = count;
            endRemoveColumns();
        }
    }

private:
    bool Inside(int col, int row) const {
        return col >= 0 && row >= 0 && col < cols_ && row < rows_;
    }

    TStringGrid* grid_;
    int cols_ = 0;
    int rows_ = 0;
    std::vector<std::string> cells_;
    // Not owned by the model. It is read on every paint and count change, so it must outlive its
    // use here.
    const GridTextSource* source_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Every body cell is drawn by the grid (fixed cells by its frozen bands); the in-place editor
// is a plain line edit in the grid's font.
class StringGridDelegate : public QStyledItemDelegate {
public:
    explicit StringGridDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Fixed cells are skipped because PaintFrozen draws them afterwards, over the body, at
        // unscrolled positions.
        if (grid_->IsFixed(index.column(), index.row())) return;
        grid_->PaintCell(*painter, option.rect, index.column(), index.row());
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("gridCellEditor");
        editor->setFrame(false);
        editor->setFont(grid_->font());
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Text prepared by TStringGrid::edit, possibly changed by the get-edit-text hook, is used
        // once; otherwise the cell's current text is shown. Taking it clears it, so a later editor
        // cannot reuse it.
        std::optional<QString> text = grid_->TakePendingEditText();
        static_cast<QLineEdit*>(editor)->setText(text ? *text
                                                      : grid_->Cell(index.column(), index.row()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // Goes through the model's setData, which refuses when a source is set.
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        // option.rect comes from visualRect, which is CellRect here, so the editor sits over the
        // cell even beside frozen bands.
        editor->setGeometry(option.rect);
    }

private:
    TStringGrid* grid_;
};

// ---------------------------------------------------------------------------------------------
GridCanvas::GridCanvas(QPainter& painter, const QFont& font, const QColor& fontColor)
    : painter_(painter), font_(font), metrics_(font), fontColor_(fontColor) {}

// The metrics follow the font, so widths, heights and the baseline use the new font.
void GridCanvas::SetFont(const QFont& font) {
    font_ = font;
    metrics_ = QFontMetrics(font_);
}

int GridCanvas::TextWidth(const QString& text) const {
    return metrics_.horizontalAdvance(text);
}

// Every text gets the font's full line height, whatever its contents.
int GridCanvas::TextHeight(const QString&) const {
    return metrics_.height();
}

void GridCanvas::FillRect(const QRect& rect) {
    painter_.fillRect(rect, brushColor_);
}

// Fills the clip with the brush, then draws with (x, y) as the text's top-left, adding the ascent
// to reach the baseline. save and restore keep the clip, font and pen from carrying over to the
// next cell.
void GridCanvas::TextRect(const QRect& clip, int x, int y, const QString& text) {
    painter_.save();
    painter_.setClipRect(clip, Qt::IntersectClip);
    painter_.fillRect(clip, brushColor_);
    if (!text.isEmpty()) {
        painter_.setFont(font_);
        painter_.setPen(fontColor_);
        painter_.drawText(QPoint(x, y + metrics_.ascent()), text);
    }
    painter_.restore();
}

// Horizontal and vertical lines are filled 1-pixel rectangles that include the start point and
// leave out the end point. Example: from (5,2) to (5,6) fills y 2 to 5; from (5,6) back to (5,2)
// fills y 3 to 6. A zero-length line draws nothing.
void GridCanvas::LineTo(int x, int y) {
    const QPoint from = pos_;
    if (x == from.x()) {
        if (y > from.y())
            painter_.fillRect(QRect(x, from.y(), 1, y - from.y()), penColor_);
        else if (y < from.y())
            painter_.fillRect(QRect(x, y + 1, 1, from.y() - y), penColor_);
    } else if (y == from.y()) {
        if (x > from.x())
            painter_.fillRect(QRect(from.x(), y, x - from.x(), 1), penColor_);
        else
            painter_.fillRect(QRect(x + 1, y, from.x() - x, 1), penColor_);
    } else {
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setPen(penColor_);
        painter_.drawLine(from, QPoint(x, y));
        painter_.restore();
    }
    // The end becomes the next start, so chained LineTo calls draw a polyline.
    pos_ = QPoint(x, y);
}

// ---------------------------------------------------------------------------------------------
TStringGrid::TStringGrid(QWidget* parent)
    : QTableView(parent),
      model_(new StringGridModel(this)),
      color_(Qt::white),
      fixedColor_(0xF0, 0xF0, 0xF0),
      fontColor_(Qt::black) {
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        // The headers only keep the sizes; fixed rows and columns are the grid's own titles.
        h->hide();
        // A minimum of 1 allows 1-pixel columns, while width 0 is expressed by hiding the section
        // (see SetColWidth). Fixed mode leaves all resizing to the grid's own edge dragging.
        h->setMinimumSectionSize(1);
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setHighlightSections(false);
    }
    // Defaults of 64 pixels per column and 24 per row.
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    setModel(model_);
    setItemDelegate(new StringGridDelegate(this));
    // Lines are drawn per cell by DefaultDrawCell instead.
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab moves focus on to the next widget instead of moving between cells.
    setTabKeyNavigation(false);
    // Pixel scrolling keeps the body's offset exact under the frozen rows and columns.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setSelectionMode(ContiguousSelection);
    setSelectionBehavior(SelectItems);
    // Editing stays off until SetEditing switches the triggers on.
    setEditTriggers(NoEditTriggers);
    // Tracking without buttons feeds cellHovered and the sizing cursor in mouseMoveEvent.
    viewport()->setMouseTracking(true);
    SetColor(color_);
    // A new grid starts with 5 by 5 empty cells.
    model_->SetColCount(5);
    model_->SetRowCount(5);
    // With no fixed rows or columns yet, the current cell becomes (0,0).
    EnsureCurrentCell();
    // A section resized through a header can hide or reveal the last visible one, so that cached
    // index is dropped.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { lastVisibleCol_.reset(); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this] { lastVisibleRow_.reset(); });
}

TStringGrid::~TStringGrid() = default;

// --- texts ---

QString TStringGrid::Cell(int col, int row) const {
    return QString::fromStdString(model_->Text(col, row));
}

std::string TStringGrid::CellUtf8(int col, int row) const {
    return model_->Text(col, row);
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
    // TextsChanged runs only when the cell exists and no source is set; the signal itself arrives
    // later, once per batch.
    if (model_->SetText(col, row, text.toStdString())) TextsChanged();
}

void TStringGrid::SetCellUtf8(int col, int row, std::string text) {
    if (model_->SetText(col, row, std::move(text))) TextsChanged();
}

// --- texts from a source ---

void TStringGrid::SetTextSource(const GridTextSource* source) {
    // The order matters: the model changes first, then the caches go (the row count may differ),
    // the current cell is moved off anything no longer valid, and textsChanged is queued.
    model_->SetSource(source);
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    TextsChanged();
}

const GridTextSource* TStringGrid::TextSource() const {
    return model_->Source();
}

// For a source that grew at its end. The model only inserts the new rows, so widths, hidden
// columns and the selection stay.
void TStringGrid::SourceRowsAppended() {
    model_->SourceRowsAppended();
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    TextsChanged();
}

void TStringGrid::SourceReset() {
    model_->SourceReset();
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    TextsChanged();
}

// --- counts ---

int TStringGrid::ColCount() const {
    return model_->columnCount();
}

int TStringGrid::RowCount() const {
    return model_->rowCount();
}

void TStringGrid::SetColCount(int count) {
    model_->SetColCount(count);
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    TextsChanged();
}

void TStringGrid::SetRowCount(int count) {
    model_->SetRowCount(count);
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    TextsChanged();
}

void TStringGrid::SetFixedCols(int count) {
    // A negative count acts as 0. More fixed rows than rows is allowed, and the bands use the
    // smaller of the two.
    fixedCols_ = std::max(0, count);
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    ScheduleRepaint();
}

void TStringGrid::SetFixedRows(int count) {
    fixedRows_ = std::max(0, count);
    InvalidateLayoutCaches();
    EnsureCurrentCell();
    ScheduleRepaint();
}

// No bounds check: any cell left of the last fixed column or above the last fixed row counts as
// fixed, so (-1, 5) does too.
bool TStringGrid::IsFixed(int col, int row) const {
    return col < fixedCols_ || row < fixedRows_;
}

// --- sizes ---

int TStringGrid::ColWidth(int col) const {
    // Out-of-range indexes read as 0, like hidden columns, for which the header reports a size of
    // 0.
    if (col < 0 || col >= ColCount()) return 0;
    return columnWidth(col);
}

int TStringGrid::RowHeight(int row) const {
    if (row < 0 || row >= RowCount()) return 0;
    return rowHeight(row);
}

void TStringGrid::SetColWidth(int col, int width) {
    if (col < 0 || col >= ColCount()) return;
    // A width of 0 or less hides the column instead of sizing it, since the minimum section size
    // is 1. A positive width unhides the column first, then sizes it.
    if (width <= 0) {
        if (!isColumnHidden(col)) setColumnHidden(col, true);
    } else {
        if (isColumnHidden(col)) setColumnHidden(col, false);
        setColumnWidth(col, width);
    }
    lastVisibleCol_.reset();
    ScheduleRepaint();
}

void TStringGrid::SetRowHeight(int row, int height) {
    if (row < 0 || row >= RowCount()) return;
    if (height <= 0) {
        if (!isRowHidden(row)) setRowHidden(row, true);
    } else {
        if (isRowHidden(row)) setRowHidden(row, false);
        setRowHeight(row, height);
    }
    lastVisibleRow_.reset();
    ScheduleRepaint();
}

int TStringGrid::DefaultColWidth() const {
    return horizontalHeader()->defaultSectionSize();
}

int TStringGrid::DefaultRowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void TStringGrid::SetDefaultColWidth(int width) {
    // Clamped to at least 1 pixel.
    horizontalHeader()->setDefaultSectionSize(std::max(1, width));
    InvalidateLayoutCaches();
    ScheduleRepaint();
}

void TStringGrid::SetDefaultRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(std::max(1, height));
    InvalidateLayoutCaches();
    ScheduleRepaint();
}

// Cached until a size or count changes. The scan steps down past hidden columns: widths 64, 64, 0,
// 0 give 1. It gives -1 when every column is hidden or there are none.
int TStringGrid::LastVisibleCol() const {
    if (!lastVisibleCol_) {
        int c = ColCount() - 1;
        while (c >= 0 && ColWidth(c) <= 0) --c;
        lastVisibleCol_ = c;
    }
    return *lastVisibleCol_;
}

int TStringGrid::LastVisibleRow() const {
    if (!lastVisibleRow_) {
        int r = RowCount() - 1;
        while (r >= 0 && RowHeight(r) <= 0) --r;
        lastVisibleRow_ = r;
    }
    return *lastVisibleRow_;
}

int TStringGrid::FixedRowsHeight() const {
    int h = 0;
    // Only fixed rows that exist count, and hidden ones add 0.
    for (int r = 0, n = std::min(fixedRows_, RowCount()); r < n; ++r) h += RowHeight(r);
    return h;
}

int TStringGrid::FixedColsWidth() const {
    int w = 0;
    for (int c = 0, n = std::min(fixedCols_, ColCount()); c < n; ++c) w += ColWidth(c);
    return w;
}

// --- current cell and selection ---

int TStringGrid::Col() const {
    // With no current index, the first body cell is reported even if it does not exist.
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.column() : fixedCols_;
}

int TStringGrid::Row() const {
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() : fixedRows_;
}

void TStringGrid::SetCurrentCell(int col, int row) {
    // Fixed and out-of-range cells are ignored, and moving to a different cell must also be
    // accepted by the select-cell hook.
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount() || IsFixed(col, row)) return;
    if ((col != Col() || row != Row()) && !AskSelectCell(col, row)) return;
    setCurrentIndex(model_->index(row, col));
}

GridRect TStringGrid::Selection() const {
    // The cache is reset in currentChanged, selectionChanged, SetSelection and
    // InvalidateLayoutCaches.
    if (selectionCache_) return *selectionCache_;
    GridRect rect;
    bool any = false;
    if (selectionModel()) {
        // Several ranges merge into their bounding rectangle. Example: columns 2 to 3 of row 1
        // plus columns 5 to 6 of row 4 give left 2, top 1, right 6, bottom 4, with the unselected
        // cells between them included.
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            if (!any) {
                rect = {range.left(), range.top(), range.right(), range.bottom()};
                any = true;
            } else {
                rect.left = std::min(rect.left, range.left());
                rect.top = std::min(rect.top, range.top());
                rect.right = std::max(rect.right, range.right());
                rect.bottom = std::max(rect.bottom, range.bottom());
            }
        }
    }
    if (any) {
        // Parts over fixed rows or columns are cut off. A selection lying wholly inside them
        // counts as none, and the current cell becomes a one-cell selection.
        rect.left = std::max(rect.left, fixedCols_);
        rect.top = std::max(rect.top, fixedRows_);
        any = rect.left <= rect.right && rect.top <= rect.bottom;
    }
    if (!any) rect = {Col(), Row(), Col(), Row()};
    selectionCache_ = rect;
    return rect;
}

void TStringGrid::SetSelection(const GridRect& wanted) {
    GridRect r = wanted;
    r.left = std::max(r.left, fixedCols_);
    r.top = std::max(r.top, fixedRows_);
    // Clamped to the body and the grid's size. An empty result leaves the selection as it was.
    r.right = std::min(r.right, ColCount() - 1);
    r.bottom = std::min(r.bottom, RowCount() - 1);
    if (r.left > r.right || r.top > r.bottom) return;
    const bool scroll = hasAutoScroll();
    // Autoscroll is off so that moving the current index does not scroll the view. NoUpdate keeps
    // that move from changing the selection itself.
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model_->index(r.top, r.left), QItemSelectionModel::NoUpdate);
    selectionModel()->select(
        QItemSelection(model_->index(r.top, r.left), model_->index(r.bottom, r.right)),
        QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scroll);
    selectionCache_.reset();
    ScheduleRepaint();
}

void TStringGrid::SetRangeSelect(bool on) {
    setSelectionMode(on ? ContiguousSelection : SingleSelection);
}

void TStringGrid::SetRowSelect(bool on) {
    setSelectionBehavior(on ? SelectRows : SelectItems);
}

// Without a hook, every cell may be selected. The hook says no by clearing canSelect.
bool TStringGrid::AskSelectCell(int col, int row) {
    if (!onSelectCell_) return true;
    bool canSelect = true;
    RunGuarded([&] { onSelectCell_(this, col, row, canSelect); });
    return canSelect;
}

// Keeps the current index on a body cell. A current index that is fixed or missing moves to the
// first body cell (fixedCols, fixedRows) without touching the selection. With no body at all, the
// current index is cleared.
void TStringGrid::EnsureCurrentCell() {
    if (!selectionModel()) return;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && !IsFixed(cur.column(), cur.row())) return;
    if (fixedCols_ >= ColCount() || fixedRows_ >= RowCount()) {
        if (cur.isValid()) selectionModel()->clearCurrentIndex();
        return;
    }
    selectionModel()->setCurrentIndex(model_->index(fixedRows_, fixedCols_),
                                      QItemSelectionModel::NoUpdate);
}

// Selection() can fall back to the current cell, so its cache goes with any change of the current
// cell.
void TStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    selectionCache_.reset();
    QTableView::currentChanged(current, previous);
    ScheduleRepaint();
}

void TStringGrid::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    selectionCache_.reset();
    QTableView::selectionChanged(selected, deselected);
    ScheduleRepaint();
}

// --- editing ---

void TStringGrid::SetEditing(bool on) {
    editing_ = on;
    // Double-click, the platform edit key and any typed key start editing. Turning editing off
    // commits and closes an open editor, so its text is kept.
    setEditTriggers(on ? (DoubleClicked | EditKeyPressed | AnyKeyPressed) : NoEditTriggers);
    if (!on && state() == EditingState) {
        if (QWidget* editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

bool TStringGrid::IsEditorMode() const {
    // A visible externalEditor_ counts as editor mode just like the view's own editing state.
    return state() == EditingState || (externalEditor_ && externalEditor_->isVisible());
}

void TStringGrid::ShowEditor() {
    // Uses the public QAbstractItemView::edit, which passes AllEditTriggers to the edit override
    // below, so the get-edit-text hook is asked here too.
    QAbstractItemView::edit(currentIndex());
}

std::optional<QString> TStringGrid::TakePendingEditText() {
    std::optional<QString> text;
    text.swap(pendingEditText_);
    return text;
}

// Goes straight to the view when there is no hook, an editor is already open, or the cell cannot
// be edited.
bool TStringGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (!index.isValid() || !onGetEditText_ || state() == EditingState ||
        !(model_->flags(index) & Qt::ItemIsEditable))
        return QTableView::edit(index, trigger, event);
    // Qt calls edit on clicks and key presses as well. Only the triggers switched on reach the
    // hook; the rest go to the base untouched.
    const bool triggered = trigger == AllEditTriggers || editTriggers().testFlag(trigger);
    if (!triggered) return QTableView::edit(index, trigger, event);
    const int col = index.column();
    const int row = index.row();
    QString value = Cell(col, row);
    // The key press that starts the edit is visible to the hook during its call only. It points
    // into Qt's event and is cleared at once afterwards.
    editStartKey_ =
        event && event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
    bool taken = false;
    RunGuarded([&] { taken = onGetEditText_(this, col, row, value); });
    editStartKey_ = nullptr;
    // A hook returning true has handled the edit itself. Otherwise its value, which it may have
    // changed, reaches setEditorData through pendingEditText_, and that is reset even when no
    // editor opened.
    if (taken) return true;
    pendingEditText_ = value;
    const bool opened = QTableView::edit(index, trigger, event);
    pendingEditText_.reset();
    return opened;
}

// --- look ---

void TStringGrid::SetColor(const QColor& color) {
    color_ = color;
    QPalette pal = palette();
    // The Base role is what the view fills behind cells.
    pal.setColor(QPalette::Base, color_);
    setPalette(pal);
    ScheduleRepaint();
}

void TStringGrid::SetFixedColor(const QColor& color) {
    fixedColor_ = color;
    ScheduleRepaint();
}

void TStringGrid::SetFontColor(const QColor& color) {
    fontColor_ = color;
    ScheduleRepaint();
}

void TStringGrid::SetOnDrawCell(DrawCellHook hook) {
    onDrawCell_ = std::move(hook);
    ScheduleRepaint();
}

void TStringGrid::SetDefaultDrawing(bool on) {
    defaultDrawing_ = on;
    ScheduleRepaint();
}

void TStringGrid::SetGridLineWidth(int width) {
    // DefaultDrawCell only checks for a width above 0 and always draws 1-pixel lines.
    gridLineWidth_ = std::max(0, width);
    ScheduleRepaint();
}

// --- geometry ---

QRect TStringGrid::CellRect(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
    const int w = ColWidth(col);
    const int h = RowHeight(row);
    // Hidden or missing cells give an empty rectangle, which callers use to skip them.
    if (w <= 0 || h <= 0) return {};
    // Viewport coordinates: body cells shift by the header's scroll offset, frozen cells do not.
    // Example: column 5 at section position 400 with an offset of 150 starts at x 250.
    int x = horizontalHeader()->sectionPosition(col);
    if (col >= fixedCols_) x -= horizontalHeader()->offset();
    int y = verticalHeader()->sectionPosition(row);
    if (row >= fixedRows_) y -= verticalHeader()->offset();
    return QRect(x, y, w, h);
}

int TStringGrid::ColAtX(int x) const {
    if (x < 0) return -1;
    // Inside the frozen band, the fixed columns are walked by width, because the header would map
    // x to a scrolled column. Example: fixed widths of 30 and 40 with x 55 give column 1.
    if (x < FixedColsWidth()) {
        int pos = 0;
        for (int c = 0, n = std::min(fixedCols_, ColCount()); c < n; ++c) {
            pos += ColWidth(c);
            if (x < pos) return c;
        }
        return -1;
    }
    // logicalIndexAt accounts for the scroll offset and gives -1 past the last column.
    return horizontalHeader()->logicalIndexAt(x);
}

int TStringGrid::RowAtY(int y) const {
    if (y < 0) return -1;
    if (y < FixedRowsHeight()) {
        int pos = 0;
        for (int r = 0, n = std::min(fixedRows_, RowCount()); r < n; ++r) {
            pos += RowHeight(r);
            if (y < pos) return r;
        }
        return -1;
    }
    return verticalHeader()->logicalIndexAt(y);
}

// A point off either axis gives (-1,-1) and false, never a half-valid pair.
bool TStringGrid::MouseToCell(const QPoint& pos, int& col, int& row) const {
    col = ColAtX(pos.x());
    row = RowAtY(pos.y());
    if (col < 0 || row < 0) {
        col = row = -1;
        return false;
    }
    return true;
}

// Qt's editor placement, hit tests and updates thus use the same geometry as the painting.
QRect TStringGrid::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return CellRect(index.column(), index.row());
}

QModelIndex TStringGrid::indexAt(const QPoint& point) const {
    int col = -1;
    int row = -1;
    if (!MouseToCell(point, col, row)) return {};
    return model_->index(row, col);
}

void TStringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const QRect vp = viewport()->rect();
    // Each axis: bring the cell out from under the frozen band and inside the viewport.
    auto place = [hint](int start, int size, int band, int view, int current) {
        switch (hint) {
            case PositionAtTop:
                return start - band;
            case PositionAtBottom:
                return start + size - view;
            case PositionAtCenter:
                return start - band - (view - band - size) / 2;
            case EnsureVisible:
                break;
        }
        if (start < current + band) return start - band;
        if (start + size > current + view) return std::min(start - band, start + size - view);
        return current;
    };
    const int row = index.row();
    // scrollTo leaves an axis alone for fixed or hidden rows and columns.
    if (row >= fixedRows_ && RowHeight(row) > 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(place(verticalHeader()->sectionPosition(row), RowHeight(row),
                            FixedRowsHeight(), vp.height(), bar->value()));
    }
    const int col = index.column();
    if (col >= fixedCols_ && ColWidth(col) > 0) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(place(horizontalHeader()->sectionPosition(col), ColWidth(col),
                            FixedColsWidth(), vp.width(), bar->value()));
    }
}

QModelIndex TStringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex cur = currentIndex();
    // From a fixed or missing current cell, any move goes to the first body cell, or nowhere when
    // there is no body.
    const bool bodyExists = fixedCols_ < ColCount() && fixedRows_ < RowCount();
    if (!cur.isValid() || IsFixed(cur.column(), cur.row()))
        return bodyExists ? model_->index(fixedRows_, fixedCols_) : QModelIndex();
    QModelIndex next = QTableView::moveCursor(action, modifiers);
    if (next.isValid() && IsFixed(next.column(), next.row())) {
        // Home, page up and the like stop at the first body row or column.
        const int row = std::max(next.row(), fixedRows_);
        const int col = std::max(next.column(), fixedCols_);
        // Example: with one fixed column, a move the base ends at column 0 goes to column 1
        // instead. If that row or column is hidden, the move is cancelled.
        next = RowHeight(row) > 0 && ColWidth(col) > 0 ? model_->index(row, col) : QModelIndex();
    }
    if (!next.isValid()) return cur;
    // Keyboard moves also ask the select-cell hook, and a refusal keeps the cursor where it was.
    if (next != cur && !AskSelectCell(next.column(), next.row())) return cur;
    return next;
}

// --- painting ---

void TStringGrid::ScheduleRepaint() {
    // Coalesces: any number of changes before the event loop runs cause one viewport update and at
    // most one textsChanged.
    if (repaintPending_) return;
    repaintPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaintPending_ = false;
            viewport()->update();
            if (textsChangedPending_) {
                textsChangedPending_ = false;
                // Emitted from the event loop after the update request, so handlers see every
                // change of the batch.
                RunGuarded([this] { emit textsChanged(); });
            }
        },
        Qt::QueuedConnection);
}

void TStringGrid::TextsChanged() {
    textsChangedPending_ = true;
    ScheduleRepaint();
}

void TStringGrid::InvalidateLayoutCaches() {
    lastVisibleCol_.reset();
    lastVisibleRow_.reset();
    selectionCache_.reset();
}

void TStringGrid::paintEvent(QPaintEvent* event) {
    // The base paints the body through the delegate, which skips fixed cells. The frozen bands are
    // then drawn over it in the same viewport.
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    PaintFrozen(painter);
}

void TStringGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // The frozen bands must not move with the scrolled pixels.
    if (fixedCols_ > 0 || fixedRows_ > 0) viewport()->update();
}

void TStringGrid::PaintFrozen(QPainter& painter) {
    const int fixedRows = std::min(fixedRows_, RowCount());
    const int fixedCols = std::min(fixedCols_, ColCount());
    if (fixedRows == 0 && fixedCols == 0) return;
    const QRect vp = viewport()->rect();
    const int bandH = FixedRowsHeight();
    const int bandW = FixedColsWidth();

    // The body columns and rows in view (logical index = visual index: sections never move).
    auto inView = [](QHeaderView* h, int from, int to, int first, int count) {
        // Gives the first and last body index between the band's inner edge and the viewport's far
        // edge. Nothing at the inner edge gives the empty range (0, -1), and nothing at the far
        // edge means up to the last section. An index below first (a fixed one) is raised to
        // first.
        int a = h->logicalIndexAt(from);
        if (a < 0) return std::pair<int, int>(0, -1);
        int b = h->logicalIndexAt(to);
        if (b < 0) b = count - 1;
        return std::pair<int, int>(std::max(a, first), b);
    };
    const auto [colA, colB] =
        inView(horizontalHeader(), bandW, vp.width() - 1, fixedCols, ColCount());
    const auto [rowA, rowB] =
        inView(verticalHeader(), bandH, vp.height() - 1, fixedRows, RowCount());

    auto paint = [&](int col, int row) {
        const QRect r = CellRect(col, row);
        if (!r.isEmpty()) PaintCell(painter, r, col, row);
    };
    // Fixed rows over the scrolled body columns, clipped right of the fixed columns so that they
    // slide under the corner.
    if (fixedRows > 0 && colA <= colB) {
        painter.save();
        painter.setClipRect(QRect(bandW, 0, vp.width() - bandW, bandH));
        for (int row = 0; row < fixedRows; ++row)
            for (int col = colA; col <= colB; ++col) paint(col, row);
        painter.restore();
    }
    // Fixed columns beside the body rows in view, clipped below the fixed rows.
    if (fixedCols > 0 && rowA <= rowB) {
        painter.save();
        painter.setClipRect(QRect(0, bandH, bandW, vp.height() - bandH));
        for (int row = rowA; row <= rowB; ++row)
            for (int col = 0; col < fixedCols; ++col) paint(col, row);
        painter.restore();
    }
    // The corner is painted last, so it stays on top of both bands.
    if (fixedRows > 0 && fixedCols > 0) {
        painter.save();
        painter.setClipRect(QRect(0, 0, bandW, bandH));
        for (int row = 0; row < fixedRows; ++row)
            for (int col = 0; col < fixedCols; ++col) paint(col, row);
        painter.restore();
    }
}

void TStringGrid::PaintCell(QPainter& painter, const QRect& rect, int col, int row) {
    GridCanvas canvas(painter, font(), fontColor_);
    // Fixed cells get only gdFixed. Body cells get gdSelected inside the Selection rectangle, and
    // gdFocused for the current cell while the grid has focus.
    uint8_t state = 0;
    if (IsFixed(col, row)) {
        state |= gdFixed;
    } else {
        if (Selection().Contains(col, row)) state |= gdSelected;
        if (col == Col() && row == Row() && hasFocus()) state |= gdFocused;
    }
    // Default drawing runs first, either when switched on or when there is no hook, so a hook
    // paints over it.
    if (defaultDrawing_ || !onDrawCell_) DefaultDrawCell(canvas, col, row, rect, state);
    if (!onDrawCell_) return;
    try {
        onDrawCell_(this, canvas, col, row, rect, state);
    } catch (...) {
        // A box opened inside a paint would paint again and fail again: the first failure is
        // shown once the paint is over, later ones only go to the console.
        const std::string msg = MyException::FromCurrent(MY_HERE)->GetMsg();
        if (paintFailureShown_) {
            ConsolePrintColored(msg + "\n", ConColorRed);
        } else {
            paintFailureShown_ = true;
            // Queued, so the box opens only once the paint has finished.
            QMetaObject::invokeMethod(
                this, [msg] { ShowApplicationExceptionBox(msg); }, Qt::QueuedConnection);
        }
    }
}

void TStringGrid::DefaultDrawCell(GridCanvas& canvas, int col, int row, const QRect& rect,
                                  uint8_t state) {
    if (state & gdFixed) {
        canvas.SetBrushColor(fixedColor_);
    } else if (state & gdSelected) {
        // Selected body cells use the palette's highlight colours, while fixed cells keep the font
        // colour.
        canvas.SetBrushColor(palette().color(QPalette::Highlight));
        canvas.SetFontColor(palette().color(QPalette::HighlightedText));
    } else {
        canvas.SetBrushColor(color_);
    }
    // Text starts 2 pixels inside the top-left corner.
    canvas.TextRect(rect, rect.x() + 2, rect.y() + 2, Cell(col, row));
    if (gridLineWidth_ > 0) {
        // Light grey lines run along the right and bottom edges only, so neighbouring cells share
        // one line. LineTo leaves out its end point, hence the +1.
        canvas.SetPenColor(QColor(0xC0, 0xC0, 0xC0));
        canvas.MoveTo(rect.right(), rect.top());
        canvas.LineTo(rect.right(), rect.bottom() + 1);
        canvas.MoveTo(rect.left(), rect.bottom());
        canvas.LineTo(rect.right() + 1, rect.bottom());
    }
}

// --- input ---

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    if (onKeyDown_) {
        // The hook may set key to 0 to consume the event. Any other change it makes to k is not
        // passed on: the base sees the original event.
        KeyDownEvent k{event->key(), event->modifiers(), event->text()};
        RunGuarded([&] { onKeyDown_(this, k); });
        if (k.key == 0) {
            event->accept();
            return;
        }
    }
    // Copying is the copy menu item's work; the view's own copies only the current cell.
    if (event->matches(QKeySequence::Copy)) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

int TStringGrid::ColBorderAt(const QPoint& pos) const {
    // Edges are only found inside the fixed rows, and only with column sizing on.
    if (!colSizing_ || pos.y() < 0 || pos.y() >= FixedRowsHeight()) return -1;
    int found = -1;
    // Columns from kSizingGrip left to kSizingGrip right of the point are checked, and the last
    // match wins. Example: a column ending at x 199 (right+1 = 200) is found for presses at x 198
    // to 202.
    const int first = ColAtX(pos.x() - kSizingGrip);
    const int last = ColAtX(pos.x() + kSizingGrip);
    for (int c = std::max(0, first); c >= 0 && c <= (last < 0 ? ColCount() - 1 : last); ++c) {
        const QRect r = CellRect(c, 0);
        if (r.isEmpty()) continue;
        if (std::abs(pos.x() - (r.right() + 1)) <= kSizingGrip) found = c;
    }
    return found;
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // basePress_ records whether the base view got this press, so moves and the release are
    // forwarded only then.
    basePress_ = false;
    if (event->button() == Qt::LeftButton) {
        const int border = ColBorderAt(pos);
        if (border >= 0) {
            // Starts a drag resize; mouseMoveEvent sizes the column from these starting values.
            resizingCol_ = border;
            resizeStartX_ = pos.x();
            resizeStartWidth_ = ColWidth(border);
            event->accept();
            return;
        }
    }
    int col = -1;
    int row = -1;
    // The right button opens the menu without moving the selection; fixed cells are never
    // selected.
    if (event->button() != Qt::LeftButton ||
        (MouseToCell(pos, col, row) &&
         (IsFixed(col, row) || ((col != Col() || row != Row()) && !AskSelectCell(col, row))))) {
        event->accept();
        return;
    }
    basePress_ = true;
    QTableView::mousePressEvent(event);
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (resizingCol_ >= 0) {
        // Example: start width 80 at x 300, mouse at 260 gives 40; at 200 the width is clamped to
        // kMinDraggedWidth, 5.
        SetColWidth(resizingCol_,
                    std::max(kMinDraggedWidth, resizeStartWidth_ + pos.x() - resizeStartX_));
        event->accept();
        return;
    }
    int col = -1;
    int row = -1;
    MouseToCell(pos, col, row);
    // cellHovered fires only when the cell changes, with (-1,-1) off the cells.
    if (col != hoverCol_ || row != hoverRow_) {
        hoverCol_ = col;
        hoverRow_ = row;
        RunGuarded([&] { emit cellHovered(col, row); });
    }
    if (colSizing_ && event->buttons() == Qt::NoButton) {
        if (ColBorderAt(pos) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
    }
    // Drags that began on a refused or fixed cell are swallowed, so the base does not extend a
    // selection it never started.
    if (event->buttons() != Qt::NoButton && !basePress_) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (resizingCol_ >= 0) {
        const int col = resizingCol_;
        resizingCol_ = -1;
        // colWidthDragged only fires when the width ended up different from the start, so a click
        // on an edge without moving reports nothing.
        if (ColWidth(col) != resizeStartWidth_) RunGuarded([&] { emit colWidthDragged(col); });
        event->accept();
        return;
    }
    if (!basePress_) {
        event->accept();
        return;
    }
    basePress_ = false;
    QTableView::mouseReleaseEvent(event);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int edge = ColBorderAt(event->position().toPoint());
        if (edge >= 0) {
            RunGuarded([&] { emit colEdgeDoubleClicked(edge); });
            event->accept();
            return;
        }
    }
    int col = -1;
    int row = -1;
    // cellDoubleClicked is emitted for fixed cells as well. Only left-button double-clicks on body
    // cells reach the base, which may start editing.
    if (MouseToCell(event->position().toPoint(), col, row))
        RunGuarded([&] { emit cellDoubleClicked(col, row); });
    if (event->button() != Qt::LeftButton || col < 0 || IsFixed(col, row)) {
        event->accept();
        return;
    }
    basePress_ = true;
    QTableView::mouseDoubleClickEvent(event);
}

void TStringGrid::SetShowHint(bool on) {
    showHint_ = on;
    if (!on && QToolTip::isVisible()) QToolTip::hideText();
}

void TStringGrid::SetPopupMenu(QMenu* menu) {
    popupMenu_ = menu;
}

QMenu* TStringGrid::PopupMenu() const {
    return popupMenu_;
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (!popupMenu_) {
        event->ignore();
        return;
    }
    // popup does not block, so the grid carries on at once.
    popupMenu_->popup(event->globalPos());
    event->accept();
}

bool TStringGrid::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            // One hint text for the whole grid, shown wherever the mouse rests. Returning true
            // stops the base's per-item tooltips.
            if (showHint_ && !hint_.isEmpty())
                QToolTip::showText(help->globalPos(), hint_, viewport());
            else
                QToolTip::hideText();
            return true;
        }
        case QEvent::Leave:
            // Leaving resets the sizing cursor unless a drag is running, and reports the end of
            // hovering once.
            if (resizingCol_ < 0) viewport()->unsetCursor();
            if (hoverCol_ != -1 || hoverRow_ != -1) {
                hoverCol_ = hoverRow_ = -1;
                RunGuarded([&] { emit cellHovered(-1, -1); });
            }
            break;
        default:
            break;
    }
    return QTableView::viewportEvent(event);
}
