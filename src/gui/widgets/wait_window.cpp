/*
 * Builds and runs the wait window. The constructor lays out the message panel, the cancel panel
 * and the progress bar once, and the WaitWindow calls then drive them. A one-second timer counts
 * elapsed time from construction until ResetElapsed zeroes it. The progress bar's min, max and
 * position are kept in members and passed to the bar by SyncBar. A left click on the cancel label,
 * the elapsed label or the close picture becomes a click of the hidden button, which runs the
 * action set by SetCancelAction; the factory at the end makes windows only on the QApplication
 * thread.
 */
#include "widgets/wait_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "qt_hooks/exception_display.h"
#include "widgets/label_groups.h"
#include "widgets/screen_center.h"

namespace {

constexpr int kIconSize = 16;

// The close picture: a white cross on a red disc, drawn for the screen's pixel ratio.
QPixmap CloseIcon(qreal ratio) {
    // The side is rounded to device pixels: a ratio of 1.5 gives 24 pixels. Painting stays in 16
    // logical units because of the ratio set on the next line.
    const int side = static_cast<int>(kIconSize * ratio + 0.5);
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9E, 0x1B, 0x1B), 1.0));
    p.setBrush(QColor(0xD6, 0x3B, 0x3B));
    // The disc is inset by half a pixel so that its one-pixel outline lies inside the pixmap and
    // is not cut at the edges.
    p.drawEllipse(QRectF(0.5, 0.5, kIconSize - 1.0, kIconSize - 1.0));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    // Both strokes run between 5 and 11, which gives a cross centred in the 16-unit square with 5
    // units of margin.
    const qreal a = 5.0, b = kIconSize - 5.0;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return pm;
}

}  // namespace

TFrmWait::TFrmWait(bool withProgress, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmWait"));
    setWindowTitle(QStringLiteral("Пожалуйста, подождите..."));
    // The design size holds only until FitWidth below replaces the width with one fitted to the
    // message.
    setFixedSize(kDesignWidth, kDesignHeight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);  // room for the outline of a frameless window
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row, 1);

    panelMessage_ = new QFrame(this);
    panelMessage_->setObjectName(QStringLiteral("panelMessage"));
    panelMessage_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panelMessage_->setMinimumWidth(0);
    auto* msgGrid = new QGridLayout(panelMessage_);
    msgGrid->setContentsMargins(4, 2, 4, 2);
    lblMessage_ = new QLabel(QStringLiteral("Пожалуйста, подождите..."), panelMessage_);
    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    lblMessage_->setAlignment(Qt::AlignCenter);
    QFont f = lblMessage_->font();
    f.setPointSize(kMessagePointSize);
    lblMessage_->setFont(f);
    lblElapsed_ = new QLabel(QStringLiteral("00:00:00"), panelMessage_);
    lblElapsed_->setObjectName(QStringLiteral("lblElapsed"));
    lblElapsed_->setCursor(Qt::PointingHandCursor);
    // The message keeps the middle; the time sits in the corner of the same cell.
    msgGrid->addWidget(lblMessage_, 0, 0);
    // Both labels share cell (0, 0). The message fills the cell and stays centred, while the
    // alignment pins the time to the lower left corner over it.
    msgGrid->addWidget(lblElapsed_, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    row->addWidget(panelMessage_, 1);

    panelCancel_ = new QFrame(this);
    panelCancel_->setObjectName(QStringLiteral("panelCancel"));
    panelCancel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panelCancel_->setFixedWidth(kCancelWidth);
    auto* cancelRow = new QHBoxLayout(panelCancel_);
    cancelRow->setContentsMargins(4, 2, 4, 2);
    cancelRow->setSpacing(4);
    imgClose_ = new QLabel(panelCancel_);
    imgClose_->setObjectName(QStringLiteral("imgClose"));
    imgClose_->setPixmap(CloseIcon(devicePixelRatioF()));
    imgClose_->setFixedSize(kIconSize, kIconSize);
    imgClose_->setCursor(Qt::PointingHandCursor);
    lblCancel_ = new QLabel(QStringLiteral("Отмена"), panelCancel_);
    lblCancel_->setObjectName(QStringLiteral("lblCancel"));
    btnClose_ = new QToolButton(panelCancel_);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnClose_->setAutoRaise(true);
    btnClose_->setToolTip(QStringLiteral("Циклические измерения"));
    btnClose_->hide();
    cancelRow->addStretch(1);
    cancelRow->addWidget(imgClose_);
    cancelRow->addWidget(lblCancel_);
    cancelRow->addWidget(btnClose_);
    cancelRow->addStretch(1);
    row->addWidget(panelCancel_);

    pb1_ = new QProgressBar(this);
    pb1_->setObjectName(QStringLiteral("pb1"));
    pb1_->setTextVisible(false);
    pb1_->setAlignment(Qt::AlignCenter);
    pb1_->setFixedHeight(14);
    pb1_->hide();
    outer->addWidget(pb1_);
    // This gives the bar the initial range 0…100 at position 0 while it is still hidden, so
    // showing it later with SetProgressVisible shows these values.
    SyncBar();

    // The window filters the events of these three labels; eventFilter turns a left-button release
    // on any of them into a cancel click.
    for (QWidget* w : {static_cast<QWidget*>(lblCancel_), static_cast<QWidget*>(lblElapsed_),
                       static_cast<QWidget*>(imgClose_)})
        w->installEventFilter(this);
    connect(btnClose_, &QToolButton::clicked, this, [this] {
        // With no cancel action set, a click does nothing; otherwise the action is run through
        // RunGuarded rather than called directly.
        if (cancel_) RunGuarded(cancel_);
    });
    // The destructor removes the label again with RemoveLabelsUnder, so the label is registered
    // and removed once over the window's lifetime.
    my::AddLabelGroup({lblCancel_});

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("tmrElapsed"));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TFrmWait::Tick);
    // The timer runs from construction, so elapsed time counts even while the window is hidden,
    // until ResetElapsed sets it back to zero.
    timer_->start();

    FitWidth();
    // The cancel panel is shown only for a window with progress. FitWidth has already counted the
    // panel's width, whether or not the panel is shown.
    panelCancel_->setVisible(withProgress);
    if (withProgress) {
        min_ = 0;
        position_ = 0;
        SyncBar();
        pb1_->show();
    }
}

TFrmWait::~TFrmWait() {
    my::RemoveLabelsUnder(this);
}

bool TFrmWait::IsVisible() const {
    return isVisible();
}

std::string TFrmWait::Caption() const {
    return lblMessage_->text().toStdString();
}

void TFrmWait::SetCaption(const std::string& text) {
    lblMessage_->setText(QString::fromStdString(text));
    setWindowTitle(lblMessage_->text());
    // A longer message while shown widens the window about its centre, so that it is never
    // clipped; a shorter one leaves the width (no jumping from step to step).
    if (isVisible() && width() < FittedWidth()) {
        // The centre is read before FitWidth changes the size, so that the widened rectangle can
        // be placed about the old centre.
        const QPoint centre = geometry().center();
        FitWidth();
        QRect r = geometry();
        r.moveCenter(centre);
        if (const QScreen* s = screen()) {
            const QRect avail = s->availableGeometry();
            // This keeps the window inside the screen's available area. For an area from 0 to 1919
            // and a width of 1000, a left edge of -50 becomes 0 and one of 1000 becomes 920. The
            // max keeps the area's left edge when the area is narrower than the window.
            r.moveLeft(std::clamp(r.left(), avail.left(),
                                  std::max(avail.left(), avail.right() - r.width() + 1)));
        }
        move(r.topLeft());
    }
}

int TFrmWait::FittedWidth() const {
    const QFontMetrics fm(lblMessage_->font());
    // The width is the message's advance plus the cancel panel plus 100 pixels of margin, so a
    // 400-pixel message gives 592.
    int w = fm.horizontalAdvance(lblMessage_->text()) + kCancelWidth + 100;
    // A message wider than the screen would push its start off the left edge.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        w = std::min(w, s->availableGeometry().width());
    return w;
}

void TFrmWait::ResetElapsed() {
    elapsedMs_ = 0;
    ShowElapsed();
}

void TFrmWait::FitWidth() {
    // Only the width follows the message and the height stays the design height. A fixed size also
    // keeps the layout and the user from resizing the window.
    setFixedSize(FittedWidth(), kDesignHeight);
}

void TFrmWait::CenterAndShow() {
    CenterOnScreen(this);
    show();
    raise();
    // repaint paints at once instead of waiting for the event loop, so the window shows its
    // content even if the caller keeps the thread busy right after.
    repaint();
}

void TFrmWait::Hide() {
    hide();
}

void TFrmWait::Repaint() {
    if (isVisible()) repaint();
}

bool TFrmWait::IsProgressVisible() const {
    // isHidden reads the bar's own flag, so the answer holds while the whole window is hidden,
    // when isVisible would report false.
    return !pb1_->isHidden();
}

void TFrmWait::SetProgressVisible(bool visible) {
    pb1_->setVisible(visible);
}

// Like the platform's bar: the position stays inside the range, and a range of nothing shows
// an empty bar rather than Qt's busy animation.
void TFrmWait::SyncBar() {
    // Example: with min 0 and max 100, a position of 150 is clamped to 100. With min and max both
    // 5, the bar is given the range 0…1 at value 0, which shows an empty bar.
    if (max_ < min_) max_ = min_;
    position_ = std::clamp(position_, min_, max_);
    if (max_ > min_) {
        pb1_->setRange(min_, max_);
        pb1_->setValue(position_);
    } else {
        pb1_->setRange(0, 1);
        pb1_->setValue(0);
    }
}

void TFrmWait::SetPosition(int v) {
    position_ = v;
    SyncBar();
}

void TFrmWait::SetMin(int v) {
    min_ = v;
    // Raising the minimum above the maximum drags the maximum up with it, and SetMax drags the
    // minimum down; either way the value just set wins.
    if (max_ < min_) max_ = min_;
    SyncBar();
}

void TFrmWait::SetMax(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    SyncBar();
}

void TFrmWait::SetCancelVisible(bool visible) {
    panelCancel_->setVisible(visible);
}

bool TFrmWait::IsCancelVisible() const {
    return !panelCancel_->isHidden();
}

void TFrmWait::SetCancelAction(std::function<void()> action) {
    cancel_ = std::move(action);
}

void TFrmWait::SetProgressText(const std::string& text) {
    SetProgressText(QString::fromStdString(text));
}

void TFrmWait::SetProgressText(const QString& text) {
    pb1_->setFormat(text);
    // An empty text also hides the bar's text, so ProgressText then returns "" rather than the
    // stored format.
    pb1_->setTextVisible(!text.isEmpty());
}

QString TFrmWait::ProgressText() const {
    return pb1_->isTextVisible() ? pb1_->format() : QString();
}

QString TFrmWait::ElapsedText() const {
    return lblElapsed_->text();
}

void TFrmWait::Tick() {
    // Elapsed time grows by the interval on each tick rather than being measured, so it counts
    // ticks of the timer.
    elapsedMs_ += timer_->interval();
    ShowElapsed();
}

// Hours go on past 23: a day-long read still shows how long it has taken.
void TFrmWait::ShowElapsed() {
    // Example: 90 061 000 ms is 90 061 s, which is shown as 25:01:01.
    const int64_t s = elapsedMs_ / 1000;
    lblElapsed_->setText(QStringLiteral("%1:%2:%3")
                             .arg(s / 3600, 2, 10, QLatin1Char('0'))
                             .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(s % 60, 2, 10, QLatin1Char('0')));
    // Repainting at once keeps the shown time current even while the caller holds the thread
    // between ticks.
    lblElapsed_->repaint();
}

void TFrmWait::closeEvent(QCloseEvent* event) {
    // Ignoring every close request keeps the window open; only Hide or destruction removes it.
    event->ignore();
}

bool TFrmWait::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        (watched == lblCancel_ || watched == lblElapsed_ || watched == imgClose_)) {
        // Returning true after the click keeps the release from reaching the label itself.
        btnClose_->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmWait::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    // The rectangle is shrunk by one pixel because, with a one-pixel pen, drawRect covers one more
    // pixel on the right and at the bottom. The outline then fills the one-pixel margin left by
    // the outer layout.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFrmWait::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Raising on every show puts the window above the others again when it is shown after being
    // hidden.
    raise();
}

WaitWindowFactory MakeWaitWindowFactory() {
    return []() -> std::unique_ptr<WaitWindow> {
        // Widgets exist only with a QApplication and only on its thread.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // Off the QApplication's thread, or when the application is not a QApplication, the
        // factory returns null. A window it makes always starts without progress.
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        return std::make_unique<TFrmWait>(false);
    };
}

void InstallWaitWindowFactory() {
    SetWaitWindowFactory(MakeWaitWindowFactory());
}
