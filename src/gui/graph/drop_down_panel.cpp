/*
 * Builds a collapsible panel: a fixed-height header, holding a caption and two arrow pictures,
 * sits over a sunken content frame that holds one attached control. The constructor installs the
 * panel as event filter on the header, the caption and both pictures, so a left press or release
 * on any of them reaches eventFilter. eventFilter toggles the panel on release, or, once the
 * caption is told not to toggle, reports CaptionMouseDown instead. Expand and Collapse keep the
 * fixed height, the arrow shown and the content's visibility in step, and each emits
 * ExpandedChanged so an owner can refit its width. A mouse enter/leave subscription on the header
 * drives the hover look.
 */
#include "graph/drop_down_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/bgr_color.h"
#include "widgets/mouse_enter_leave.h"

namespace {

// Blue-green-red values of the design.
constexpr uint32_t kHoverBgr = 15328486;  // 0xE9E4E6
constexpr uint32_t k3DLightBgr = 0xE3E3E3;
constexpr uint32_t kBlueBgr = 0xFF0000;

// Paints a dark triangle on a transparent 15 by 15 pixmap, pointing down when expanded and right
// when collapsed; closing the path lets the brush fill it.
QPixmap Arrow(bool expanded) {
    QPixmap pm(15, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    QPainterPath path;
    if (expanded) {  // pointing down
        path.moveTo(3, 5);
        path.lineTo(12, 5);
        path.lineTo(7.5, 11);
    } else {  // pointing right
        path.moveTo(5, 3);
        path.lineTo(11, 7.5);
        path.lineTo(5, 12);
    }
    path.closeSubpath();
    p.drawPath(path);
    return pm;
}

}  // namespace

TFrameDropDownPanel::TFrameDropDownPanel(QWidget* parent)
    : QFrame(parent),
      header_(new QFrame(this)),
      caption_(new QLabel(header_)),
      pictureExpanded_(new QLabel(header_)),
      pictureCollapsed_(new QLabel(header_)),
      content_(new QFrame(this)),
      hoverColour_(FromBgr(kHoverBgr)),
      normalColour_(FromBgr(k3DLightBgr)) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    // The top margin kGap, the header's kHeaderHeight and the kGap spacing below it add up to 15 +
    // 25 + 15 = 55, the kChrome that Expand adds to the content height; kCollapsedHeight, 40, is
    // the margin plus the header.
    layout->setContentsMargins(kSideMargin, kGap, kSideMargin, 0);
    layout->setSpacing(0);
    header_->setObjectName("Header");
    header_->setFixedHeight(kHeaderHeight);
    header_->setAutoFillBackground(true);
    header_->setCursor(Qt::PointingHandCursor);
    SetHeaderColour(normalColour_);
    layout->addWidget(header_);
    layout->addSpacing(kGap);
    content_->setObjectName("Content");
    content_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    content_->setLineWidth(2);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(2, 2, 2, 2);
    // Stretch 1 gives the content frame all height beyond the header.
    layout->addWidget(content_, 1);

    caption_->setObjectName("Caption");
    // The caption at (28, 4), as wide as its text in whatever font it gets.
    auto* headerLayout = new QHBoxLayout(header_);
    // The 28-pixel left margin leaves room for the arrow pictures, which are placed by hand
    // outside this layout.
    headerLayout->setContentsMargins(28, 4, 4, 4);
    headerLayout->addWidget(caption_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    headerLayout->addStretch(1);
    pictureExpanded_->setObjectName("ImageExpanded");
    pictureCollapsed_->setObjectName("ImageCollapsed");
    pictureExpanded_->setPixmap(Arrow(true));
    pictureCollapsed_->setPixmap(Arrow(false));
    for (QLabel* l : {pictureExpanded_, pictureCollapsed_}) l->setGeometry(5, 5, 15, 15);
    // Each child needs its own filter, because a press on the caption or a picture goes to that
    // label, not to the header under it.
    for (QWidget* w :
         {static_cast<QWidget*>(header_), static_cast<QWidget*>(caption_),
          static_cast<QWidget*>(pictureExpanded_), static_cast<QWidget*>(pictureCollapsed_)})
        w->installEventFilter(this);
    my::SubscribeMouseEnterLeave(header_, [this](QWidget*, bool entered) { OnHover(entered); });
    // The panel starts collapsed; the ExpandedChanged emitted here comes before any owner can have
    // connected to it.
    Collapse();
}

void TFrameDropDownPanel::SetCaption(const QString& caption) {
    caption_->setText(caption);
}

QString TFrameDropDownPanel::Caption() const {
    return caption_->text();
}

// The content height is taken from the control's height at the time it is attached: a control
// resized to 105 gives an expanded panel 105 + 55 = 160 high. When the panel is already open,
// Expand runs again so the new height applies.
void TFrameDropDownPanel::Attach(QWidget* control) {
    setObjectName("FrameDropDownPanel_" + control->objectName());
    contentHeight_ = control->height();
    control->setParent(content_);
    content_->layout()->addWidget(control);
    control->show();
    if (expanded_) Expand();
}

void TFrameDropDownPanel::Expand() {
    expanded_ = true;
    pictureExpanded_->show();
    pictureCollapsed_->hide();
    content_->show();
    setFixedHeight(contentHeight_ + kChrome);
    update();
    emit ExpandedChanged();
}

void TFrameDropDownPanel::Collapse() {
    expanded_ = false;
    pictureExpanded_->hide();
    pictureCollapsed_->show();
    content_->hide();
    setFixedHeight(kCollapsedHeight);
    update();
    emit ExpandedChanged();
}

int TFrameDropDownPanel::NeededWidth() const {
    // The header's minimum is the 28 + 4 margins plus the caption's text width in its current
    // font, so a longer caption widens it.
    const int header = header_->layout()->totalMinimumSize().width();
    const int content = expanded_ ? content_->layout()->totalMinimumSize().width() : 0;
    // Example: header 90 and content 230 give 230 + 16 = 246; while collapsed the same panel needs
    // 90 + 16 = 106.
    return std::max(content, header) + 2 * kSideMargin;
}

void TFrameDropDownPanel::Toggle() {
    if (expanded_)
        Collapse();
    else
        Expand();
}

void TFrameDropDownPanel::SetContentHeight(int height) {
    contentHeight_ = height;
    if (expanded_) Expand();
}

void TFrameDropDownPanel::SetHeaderColour(const QColor& colour) {
    QPalette pal = header_->palette();
    pal.setColor(QPalette::Window, colour);
    header_->setPalette(pal);
}

void TFrameDropDownPanel::OnHover(bool entered) {
    // Hover swaps the header colour and both underlines and recolours the caption; leaving
    // restores the normal header colour and black text.
    SetHeaderColour(entered ? hoverColour_ : normalColour_);
    QFont f = caption_->font();
    f.setUnderline(entered);
    caption_->setFont(f);
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, entered ? FromBgr(kBlueBgr) : QColor(Qt::black));
    caption_->setPalette(pal);
}

bool TFrameDropDownPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QFrame::eventFilter(watched, event);
    // Presses and releases of other buttons are not handled here, so they go on to the widget.
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    if (watched == caption_ && !captionToggles_) {
        if (event->type() == QEvent::MouseButtonPress) emit CaptionMouseDown();
        // Both press and release on a non-toggling caption are swallowed, so neither toggles the
        // panel.
        return true;
    }
    // The press is swallowed too, and only the release toggles, so one click toggles once.
    if (event->type() == QEvent::MouseButtonRelease) Toggle();
    return true;
}
