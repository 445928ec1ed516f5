#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widgets/control_handlers.h"

class QMenu;
class QPainter;
class StringGridModel;
class TStringGrid;

// A block of cells in cell coordinates, inclusive on all four sides.
struct GridRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool operator==(const GridRect&) const = default;
    bool Contains(int col, int row) const {
        return col >= left && col <= right && row >= top && row <= bottom;
    }
};

// State bits of a cell handed to a draw-cell hook.
enum GridDrawState : uint8_t {
    gdSelected = 0x01,
    gdFocused = 0x02,
    gdFixed = 0x04,
};

// What a cell is drawn on: a QPainter with the font, brush and pen of a drawing canvas.
// Rectangles follow Qt (right() and bottom() are the last pixel inside); the end point of
// LineTo is not drawn, so consecutive lines meet without overdrawing a pixel.
class GridCanvas {
public:
    GridCanvas(QPainter& painter, const QFont& font, const QColor& fontColor);

    QPainter& Painter() { return painter_; }

    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color) { fontColor_ = color; }
    QColor BrushColor() const { return brushColor_; }
    void SetBrushColor(const QColor& color) { brushColor_ = color; }
    QColor PenColor() const { return penColor_; }
    void SetPenColor(const QColor& color) { penColor_ = color; }

    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    const QFontMetrics& Metrics() const { return metrics_; }

    void FillRect(const QRect& rect);
    // Fills clip with the brush and draws text with its top-left corner at (x, y), clipped to
    // clip.
    void TextRect(const QRect& clip, int x, int y, const QString& text);
    void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
    void LineTo(int x, int y);

private:
    QPainter& painter_;
    QFont font_;
    QFontMetrics metrics_;
    QColor fontColor_;
    QColor brushColor_ = Qt::white;
    QColor penColor_ = Qt::black;
    QPoint pos_;
};

// Where a grid's texts come from when it keeps none of its own: computed when asked, so that a
// table over many records holds no text per cell.
class GridTextSource {
public:
    virtual ~GridTextSource() = default;
    virtual int RowCount() const = 0;
    // "" outside the table.
    virtual std::string Text(int col, int row) const = 0;
    // Texts of column col below the titles among which is its widest (in the grid's font), for
    // a source that keeps them as its rows come; false: the grid looks at every row itself.
    virtual bool WidestTexts(int col, std::vector<std::string>& texts) const {
        (void)col;
        (void)texts;
        return false;
    }
};

// The string grid of the windows: a table of texts with fixed (title) rows and columns that
// stay in view while the body scrolls, per-column widths and per-row heights (0 hides),
// one rectangular selection, optional in-place editing and cells drawn by a hook.
//
// Texts are stored compactly (UTF-8, short texts without a heap block) and setting a text
// emits no per-cell signal: the grid repaints once when control returns to the event loop, so
// filling a hundred thousand rows costs no more than storing the texts.
//
// Coordinates of points and cell rectangles are those of viewport(); MouseToCell and
// CellRect take the fixed rows and columns into account.
class TStringGrid : public QTableView {
    Q_OBJECT

public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    // --- texts (fixed cells included); "" outside the grid ---
    QString Cell(int col, int row) const;
    std::string CellUtf8(int col, int row) const;
    // Ignored while the texts come from a source.
    void SetCell(int col, int row, const QString& text);
    void SetCellUtf8(int col, int row, std::string text);

    // --- texts from a source ---
    // The grid shows the source's rows and texts (its column count stays its own) and keeps
    // none of its own meanwhile; SetRowCount and editing do nothing then. Null: the grid's own
    // texts again, without rows. The source must outlive the grid or be taken back first.
    void SetTextSource(const GridTextSource* source);
    const GridTextSource* TextSource() const;
    // The source has grown by rows after its last ones; the selection stays.
    void SourceRowsAppended();
    // The source's rows changed in another way (rows put between others, taken away); the
    // columns keep their widths.
    void SourceReset();
    // Only the source's texts changed: the grid repaints.
    void SourceTextsChanged() { TextsChanged(); }

    // --- counts ---
    int ColCount() const;
    int RowCount() const;
    void SetColCount(int count);
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedCols(int count);
    void SetFixedRows(int count);
    bool IsFixed(int col, int row) const;

    // --- sizes; a width or height of 0 hides the column or row ---
    int ColWidth(int col) const;
    int RowHeight(int row) const;
    void SetColWidth(int col, int width);
    void SetRowHeight(int row, int height);
    // Setting a default size gives every shown column (row) that size.
    int DefaultColWidth() const;
    int DefaultRowHeight() const;
    void SetDefaultColWidth(int width);
    void SetDefaultRowHeight(int height);
    // Highest column (row) index whose width (height) is above 0; -1 when none.
    int LastVisibleCol() const;
    int LastVisibleRow() const;
    // The user may drag the right edge of a column in the fixed rows.
    void SetColSizing(bool on) { colSizing_ = on; }
    bool ColSizing() const { return colSizing_; }

    // --- current cell and selection (never in the fixed cells) ---
    int Col() const;
    int Row() const;
    void SetCurrentCell(int col, int row);
    // The selected block; the current cell when nothing more is selected.
    GridRect Selection() const;
    // Selects the block and makes its top-left cell the current one, without scrolling.
    void SetSelection(const GridRect& rect);
    void SetRangeSelect(bool on);
    void SetRowSelect(bool on);
    // Asked before the current cell moves (keys, mouse, SetCurrentCell); canSelect = false
    // keeps it where it is.
    using SelectCellHook =
        std::function<void(TStringGrid* grid, int col, int row, bool& canSelect)>;
    void SetOnSelectCell(SelectCellHook hook) { onSelectCell_ = std::move(hook); }

    // --- in-place editing ---
    bool Editing() const { return editing_; }
    void SetEditing(bool on);
    // True while a cell is edited: by the grid's own editor or by an editor of the program
    // placed over the cell (NoteExternalEditor) while that editor is shown.
    bool IsEditorMode() const;
    // Starts editing the current cell as a typed key would (editing must be on).
    void ShowEditor();
    // Called when the grid is about to edit cell (col, row); value holds its text. The hook
    // returns true when an editor of its own took the cell over (the grid then opens none);
    // otherwise the grid's editor opens with value.
    using EditTextHook = std::function<bool(TStringGrid* grid, int col, int row, QString& value)>;
    void SetOnGetEditText(EditTextHook hook) { onGetEditText_ = std::move(hook); }
    const EditTextHook& OnGetEditText() const { return onGetEditText_; }
    // The key press that started the edit being asked for, null when the mouse or the program
    // started it. Valid only during the edit-text hook.
    const QKeyEvent* EditStartKey() const { return editStartKey_; }
    void NoteExternalEditor(QWidget* editor) { externalEditor_ = editor; }
    // Key presses in the grid, before the grid acts on them (key = 0 swallows the key).
    void SetOnKeyDown(KeyDownHandler handler) { onKeyDown_ = std::move(handler); }
    const KeyDownHandler& OnKeyDown() const { return onKeyDown_; }

    // --- look ---
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(const QColor& color);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color);
    // The font is the widget's font (QWidget::font / setFont).

    // --- drawing ---
    using DrawCellHook = std::function<void(TStringGrid* grid, GridCanvas& canvas, int col, int row,
                                            const QRect& rect, uint8_t state)>;
    void SetOnDrawCell(DrawCellHook hook);
    const DrawCellHook& OnDrawCell() const { return onDrawCell_; }
    // With default drawing on, the grid paints background, text and lines itself before the
    // hook; off, the hook draws everything.
    void SetDefaultDrawing(bool on);
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetGridLineWidth(int width);
    int GridLineWidth() const { return gridLineWidth_; }
    // The rectangle of a cell in viewport coordinates, also for cells scrolled out of view;
    // empty for a hidden cell.
    QRect CellRect(int col, int row) const;
    // Paints cell (col, row) now, on the caller's painter (used by the grid's own painting).
    void PaintCell(QPainter& painter, const QRect& rect, int col, int row);

    // --- points ---
    // The cell under a viewport point; false (and -1, -1) when there is none.
    bool MouseToCell(const QPoint& pos, int& col, int& row) const;

    // --- hints and menu ---
    void SetHint(const QString& hint) { hint_ = hint; }
    QString Hint() const { return hint_; }
    void SetShowHint(bool on);
    bool ShowHint() const { return showHint_; }
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const;

    // Qt overrides that keep the fixed rows and columns frozen.
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void cellDoubleClicked(int col, int row);
    // The cell under the mouse changed; (-1, -1) when the mouse left the cells.
    void cellHovered(int col, int row);
    // Texts or counts changed: once, when control returns to the event loop after changes.
    void textsChanged();
    // A double click on the right edge of a column's title (it opens no cell).
    void colEdgeDoubleClicked(int col);
    // The user dragged a column's edge to a new width (emitted when the drag ends).
    void colWidthDragged(int col);

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    friend class StringGridDelegate;
    friend class StringGridModel;

    void ScheduleRepaint();
    void TextsChanged();
    void InvalidateLayoutCaches();
    int FixedRowsHeight() const;
    int FixedColsWidth() const;
    int ColAtX(int x) const;
    int RowAtY(int y) const;
    void PaintFrozen(QPainter& painter);
    void DefaultDrawCell(GridCanvas& canvas, int col, int row, const QRect& rect, uint8_t state);
    int ColBorderAt(const QPoint& pos) const;
    bool AskSelectCell(int col, int row);
    void EnsureCurrentCell();
    std::optional<QString> TakePendingEditText();

    StringGridModel* model_;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    bool editing_ = false;
    bool defaultDrawing_ = true;
    int gridLineWidth_ = 1;
    bool colSizing_ = false;
    QColor color_;
    QColor fixedColor_;
    QColor fontColor_;
    QString hint_;
    bool showHint_ = false;
    QPointer<QMenu> popupMenu_;
    DrawCellHook onDrawCell_;
    EditTextHook onGetEditText_;
    KeyDownHandler onKeyDown_;
    SelectCellHook onSelectCell_;
    const QKeyEvent* editStartKey_ = nullptr;
    std::optional<QString> pendingEditText_;
    QPointer<QWidget> externalEditor_;
    bool repaintPending_ = false;
    bool textsChangedPending_ = false;
    mutable std::optional<GridRect> selectionCache_;
    mutable std::optional<int> lastVisibleCol_;
    mutable std::optional<int> lastVisibleRow_;
    int resizingCol_ = -1;
    int resizeStartX_ = 0;
    int resizeStartWidth_ = 0;
    int hoverCol_ = -1;
    int hoverRow_ = -1;
    bool basePress_ = false;  // the view saw the press of the button now held
    bool paintFailureShown_ = false;
};
