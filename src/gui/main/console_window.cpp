/*
 * A console panel inside the main window that shows a shared screen buffer. The outer widget
 * builds a frame with a draggable caption, the scrolling view and a size grip, and a timer polls
 * the buffer's version. The view repaints only when that version moves. It reads the buffer one
 * row at a time and maps the attribute nibbles to sixteen colours, and Ctrl+C or Ctrl+Pause in it
 * runs the console's break handler. Free functions load, save and toggle the panel's placement
 * through an ini section, keeping its hidden state.
 */
#include "main/console_window.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "frame/console.h"
#include "frame/ini_file.h"
#include "frame/startup.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/window_placement.h"

namespace {

const char* const kSection = "Консоль";

// The console's sixteen colours: attribute bits 1 blue, 2 green, 4 red, 8 intensity; the low
// four bits are the text's, the next four the background's.
QColor AttrColor(unsigned index) {
    static const std::array<QColor, 16> colors = {
        QColor(0, 0, 0),       QColor(0, 0, 128),   QColor(0, 128, 0),   QColor(0, 128, 128),
        QColor(128, 0, 0),     QColor(128, 0, 128), QColor(128, 128, 0), QColor(192, 192, 192),
        QColor(128, 128, 128), QColor(0, 0, 255),   QColor(0, 255, 0),   QColor(0, 255, 255),
        QColor(255, 0, 0),     QColor(255, 0, 255), QColor(255, 255, 0), QColor(255, 255, 255),
    };
    // Only the low nibble is used, so a whole attribute byte can be passed for its text colour.
    return colors[index & 0x0F];
}

bool IsCtrlBreak(const QKeyEvent* e) {
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    return (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_Pause)) ||
           e->key() == Qt::Key_Cancel;  // what Ctrl+Pause gives on some keyboards
}

QFont ConsoleFont() {
    QFont font(QStringLiteral("Liberation Mono"));
    // The style hint and fixed pitch let font matching fall back to another monospaced face; the
    // cell arithmetic relies on every character having the same advance.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(10);
    return font;
}

}  // namespace

// The rows of the buffer, drawn cell by cell in their attribute's colours. The scroll range
// ends at the cursor's row; a view scrolled to its end follows new text.
class ConsoleView : public QAbstractScrollArea {
public:
    ConsoleView(ConsoleScreenBuffer& buffer, QWidget* parent)
        : QAbstractScrollArea(parent), buffer_(buffer) {
        setObjectName(QStringLiteral("consoleView"));
        setFont(ConsoleFont());
        setFocusPolicy(Qt::StrongFocus);
        setFrameStyle(QFrame::NoFrame);
        // paintEvent fills the whole viewport itself in the attribute-0 colour, so auto-fill would
        // only paint twice.
        viewport()->setAutoFillBackground(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // An always-visible vertical bar keeps the viewport width steady as rows fill, and
        // ContentHint adds that bar's width.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        UpdateMetrics();
    }

    int CharWidth() const { return charWidth_; }
    int LineHeight() const { return lineHeight_; }
    int TopRow() const { return verticalScrollBar()->value(); }
    // Clamped to at least 1, so the scroll range and page step stay sensible when the viewport is
    // shorter than one line.
    int VisibleRows() const { return std::max(1, viewport()->height() / lineHeight_); }
    QRect CellRect(int col, int row) const {
        // Columns shift by the horizontal scroll offset in pixels and rows by the top row, so the
        // result is in viewport coordinates.
        return QRect(col * charWidth_ - horizontalScrollBar()->value(),
                     (row - TopRow()) * lineHeight_, charWidth_, lineHeight_);
    }
    // The space 80 columns and 25 rows take.
    QSize ContentHint() const {
        return QSize(buffer_.Width() * charWidth_ + verticalScrollBar()->sizeHint().width(),
                     25 * lineHeight_);
    }

    // Takes the buffer's version; true when it changed since the last look.
    bool Refresh() {
        const uint64_t version = buffer_.Version();
        // shownVersion_ starts at all ones, so the first call redraws for any ordinary buffer
        // version.
        if (version == shownVersion_) return false;
        shownVersion_ = version;
        UpdateScrollRange();
        viewport()->update();
        return true;
    }

protected:
    bool event(QEvent* e) override {
        // Ctrl+C is the console's, whatever copy shortcut the windows around it have.
        if (e->type() == QEvent::ShortcutOverride && IsCtrlBreak(static_cast<QKeyEvent*>(e))) {
            // Accepting the override stops Qt from firing a shortcut, so the key arrives at
            // keyPressEvent instead.
            e->accept();
            return true;
        }
        return QAbstractScrollArea::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (IsCtrlBreak(e)) {
            RunGuarded([] { PrintCtrlBreak(); });
            e->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(e);
    }

    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        // The base class resizes first; visible rows and viewport width then change both scroll
        // ranges.
        UpdateScrollRange();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), AttrColor(0));
        p.setFont(font());
        const int ascent = QFontMetrics(font()).ascent();
        const int top = TopRow();
        // The extra row covers a partly visible line at the bottom.
        const int rows = viewport()->height() / lineHeight_ + 1;
        const int left = -horizontalScrollBar()->value();
        for (int r = 0; r < rows && top + r < buffer_.Height(); ++r) {
            // One row at a time under the buffer's lock: a writer waits for a copy, never for
            // the drawing.
            const std::vector<ConsoleCell> cells = buffer_.RowCells(top + r);
            const int y = r * lineHeight_;
            for (size_t c = 0; c < cells.size(); ++c) {
                const ConsoleCell& cell = cells[c];
                const int x = left + static_cast<int>(c) * charWidth_;
                // The high nibble is the background; black (0) is skipped because the viewport was
                // already filled with it.
                const unsigned back = (cell.attr >> 4) & 0x0F;
                if (back != 0) p.fillRect(x, y, charWidth_, lineHeight_, AttrColor(back));
                // Blank and empty cells draw only their background.
                if (cell.ch == U' ' || cell.ch == 0) continue;
                p.setPen(AttrColor(cell.attr));
                // Drawing at the ascent puts the glyph's baseline inside the cell, with its top at
                // the cell's top.
                p.drawText(QPoint(x, y + ascent), QString::fromUcs4(&cell.ch, 1));
            }
        }
    }

private:
    void UpdateMetrics() {
        const QFontMetrics fm(font());
        // The advance of 'M' serves as the cell width; both sizes are clamped to 1 so cells never
        // collapse.
        charWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
        lineHeight_ = std::max(1, fm.height());
    }

    void UpdateScrollRange() {
        QScrollBar* v = verticalScrollBar();
        // Checked before the range changes: a view at the bottom follows new rows, while a view
        // scrolled up stays where it is.
        const bool atEnd = v->value() >= v->maximum();
        // Rows below the cursor are not scrollable. Example: the cursor on row 40 with 25 visible
        // rows gives 41 used rows and a range of 0..16.
        const int usedRows = std::min(buffer_.Cursor().y + 1, buffer_.Height());
        v->setRange(0, std::max(0, usedRows - VisibleRows()));
        v->setPageStep(VisibleRows());
        if (atEnd) v->setValue(v->maximum());
        QScrollBar* h = horizontalScrollBar();
        // The horizontal range is in pixels, stepping one character per arrow click.
        h->setRange(0, std::max(0, buffer_.Width() * charWidth_ - viewport()->width()));
        h->setPageStep(viewport()->width());
        h->setSingleStep(charWidth_);
    }

    ConsoleScreenBuffer& buffer_;
    uint64_t shownVersion_ = ~uint64_t{0};
    int charWidth_ = 8;
    int lineHeight_ = 16;
};

TConsoleWindow::TConsoleWindow(QWidget* parent)
    : TConsoleWindow(parent, GUIConsole::Instance().Buffer()) {}

// Qt::SubWindow: a child that the size grip resizes (the grip looks for a window or a
// sub-window above it), without becoming a window of its own.
TConsoleWindow::TConsoleWindow(QWidget* parent, ConsoleScreenBuffer& buffer)
    : QWidget(parent, Qt::SubWindow), buffer_(buffer) {
    setObjectName(QStringLiteral("Console"));
    setWindowTitle(QStringLiteral("Консоль"));
    // The window starts hidden and appears only when it is explicitly shown.
    hide();
    Build();
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    // The timer keeps running but refreshes only while the window is visible; showEvent catches up
    // when it appears.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (isVisible()) Refresh();
    });
    timer_->start();
}

void TConsoleWindow::Build() {
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("consoleFrame"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);

    auto* caption = new QFrame(frame);
    caption->setObjectName(QStringLiteral("consoleCaption"));
    caption->setAutoFillBackground(true);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(pal);
    // The size-all cursor marks the caption as a drag handle; the hide button sets an arrow cursor
    // back for itself.
    caption->setCursor(Qt::SizeAllCursor);
    auto* title = new QLabel(QStringLiteral("Консоль"), caption);
    title->setObjectName(QStringLiteral("lblConsole"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* hideButton = new QToolButton(caption);
    hideButton->setObjectName(QStringLiteral("btnConsoleHide"));
    hideButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    hideButton->setToolTip(QStringLiteral("Скрыть"));
    hideButton->setAutoRaise(true);
    hideButton->setCursor(Qt::ArrowCursor);
    connect(hideButton, &QToolButton::clicked, this, [this] { hide(); });
    auto* captionRow = new QHBoxLayout(caption);
    captionRow->setContentsMargins(6, 1, 1, 1);
    captionRow->addWidget(title, 1);
    captionRow->addWidget(hideButton);
    // Both the caption and its label report to eventFilter, so a press on the title text also
    // drags.
    caption->installEventFilter(this);
    title->installEventFilter(this);
    caption_ = caption;

    view_ = new ConsoleView(buffer_, frame);

    auto* grip = new QSizeGrip(frame);
    grip->setObjectName(QStringLiteral("consoleSizeGrip"));
    auto* gripRow = new QHBoxLayout;
    gripRow->setContentsMargins(0, 0, 0, 0);
    gripRow->addStretch(1);
    gripRow->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);

    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    column->addWidget(caption);
    column->addWidget(view_, 1);
    column->addLayout(gripRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Focus given to the window goes to the view, which handles Ctrl+C.
    setFocusProxy(view_);
    // The initial size is the view's content hint plus the caption, the grip and 8 pixels each way
    // for the frame and margins.
    resize(view_->ContentHint() +
           QSize(8, caption->sizeHint().height() + grip->sizeHint().height() + 8));
}

int TConsoleWindow::TopRow() const {
    return view_->TopRow();
}

int TConsoleWindow::VisibleRows() const {
    return view_->VisibleRows();
}

QRect TConsoleWindow::CellRect(int col, int row) const {
    return view_->CellRect(col, row);
}

QWidget* TConsoleWindow::Viewport() const {
    return view_->viewport();
}

bool TConsoleWindow::Refresh() {
    return view_->Refresh();
}

void TConsoleWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();  // above the MDI area it shares the main window's centre with
    Refresh();
}

bool TConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the caption and its direct children are handled; events of anything else pass through
    // untouched.
    if (watched != caption_ && watched->parent() != caption_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Other buttons go on to the widget unhandled.
            if (e->button() != Qt::LeftButton) return false;
            dragging_ = true;
            dragStart_ = e->globalPosition().toPoint();
            // The drag is tracked in global coordinates against the window's start position, so
            // moving the window under the cursor does not change the delta.
            windowStart_ = pos();
            raise();
            // The press is consumed, so the caption and the label never act on it themselves.
            return true;
        }
        case QEvent::MouseMove:
            if (!dragging_) return false;
            DragTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            if (!dragging_) return false;
            dragging_ = false;
            return true;
        default:
            return false;
    }
}

void TConsoleWindow::DragTo(const QPoint& globalPos) {
    QPoint to = windowStart_ + (globalPos - dragStart_);
    // The caption strip stays reachable: never above the parent's top edge.
    to.setY(std::max(0, to.y()));
    move(to);
}

void LoadConsolePlacement(TConsoleWindow& console) {
    console.hide();
    QtPlacementTarget target(&console, QtPlacementTarget::HiddenState::Kept);
    LoadConsolePlacement(target, Form1Ini(), kSection);
}

void SaveConsolePlacement(const TConsoleWindow& console) {
    // The target only reads the window here.
    const QtPlacementTarget target(const_cast<TConsoleWindow*>(&console),
                                   QtPlacementTarget::HiddenState::Kept);
    SaveConsolePlacement(target, Form1Ini(), kSection);
}

void ToggleConsole(TConsoleWindow& console, QSize mainArea) {
    QtPlacementTarget target(&console, QtPlacementTarget::HiddenState::Kept);
    WindowPlacement wp = target.GetPlacement();
    // A hidden or minimized console is shown in normal state through its placement; a visible one
    // is hidden.
    if (console.isHidden() || wp.showCmd == SW_SHOWMINIMIZED) {
        WindowPlacement shown = wp;
        shown.showCmd = SW_SHOWNORMAL;
        target.SetPlacement(shown);
    } else {
        console.hide();
    }
    WindowPlacement::Rect& n = wp.rcNormalPosition;
    // When the saved normal rectangle's top-left lies within 100 pixels of the main area's right
    // or bottom edge, or beyond it, the rectangle moves to 10,10 and keeps its size. Example: left
    // 950 in a 1000-wide area.
    if (n.left > mainArea.width() - 100 || n.top > mainArea.height() - 100) {
        n = {10, 10, 10 + (n.right - n.left), 10 + (n.bottom - n.top)};
        wp.showCmd = SW_SHOWNORMAL;
        target.SetPlacement(wp);
    }
}
