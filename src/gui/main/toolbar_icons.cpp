/*
 * Draws the toolbar's icons as vector shapes instead of loading them from files. Each public
 * function starts from Blank's transparent kWidth × kHeight pixmap, paints it with an antialiased
 * QPainter and returns it. Connect and Stop both draw Ring's shaded button face and then put a
 * white symbol centred on it. Settings and Report build their shapes from paths.
 */
#include "main/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace toolbar_icons {

namespace {

// A new QPixmap's pixels are undefined, so the fill is what makes everything outside the drawn
// shapes transparent.
QPixmap Blank() {
    QPixmap p(kWidth, kHeight);
    p.fill(Qt::transparent);
    return p;
}

// A shaded round button face in the given colour.
void Ring(QPainter& g, const QColor& colour) {
    // The 35 × 35 circle ends at 37.5 × 38, which leaves room inside 40 × 41 for the 1.5-pixel
    // rim. Its centre is (20, 20.5).
    const QRectF r(2.5, 3, 35, 35);
    // The gradient's focus sits 6 left and 7 up from the centre, at (14, 13.5), so the upper left
    // is lit and the lower right is shaded.
    QRadialGradient grad(r.center() - QPointF(6, 7), 26);
    grad.setColorAt(0, colour.lighter(160));
    grad.setColorAt(1, colour.darker(115));
    g.setPen(QPen(colour.darker(170), 1.5));
    g.setBrush(grad);
    g.drawEllipse(r);
}

}  // namespace

QPixmap Connect() {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    Ring(g, QColor(0x2E, 0x9E, 0x3E));
    QPainterPath arrow;
    // The triangle's apexes are at y 11.5, 20.5 and 29.5, which centres it on the ring's centre
    // line at y 20.5.
    arrow.moveTo(15, 11.5);
    arrow.lineTo(30, 20.5);
    arrow.lineTo(15, 29.5);
    arrow.closeSubpath();
    g.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 1));
    g.setBrush(Qt::white);
    g.drawPath(arrow);
    return p;
}

QPixmap Stop() {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    Ring(g, QColor(0xC6, 0x28, 0x28));
    g.setPen(QPen(QColor(0x7F, 0x10, 0x10), 1));
    g.setBrush(Qt::white);
    // The 14 × 14 square spans 13–27 by 13.5–27.5, so its centre is the ring's centre (20, 20.5).
    g.drawRoundedRect(QRectF(13, 13.5, 14, 14), 1.5, 1.5);
    return p;
}

QPixmap Settings() {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The gear: a toothed wheel around a hole.
    const QPointF c(20, 19);
    QPainterPath gear;
    const int teeth = 8;
    // There are 16 arcs of π/8 (22.5°) each. Even arcs lie on radius 16 (a tooth) and odd arcs on
    // radius 12 (a gap), which gives 8 teeth. Each lineTo to p0 draws the radial flank between
    // radii. For example, arc 0 runs from −11.25° to +11.25° at radius 16.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        const double rad = (i % 2 == 0) ? 16.0 : 12.0;
        const QPointF p0 = c + QPointF(std::cos(a0) * rad, std::sin(a0) * rad);
        const QPointF p1 = c + QPointF(std::cos(a1) * rad, std::sin(a1) * rad);
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 5, 5);
    g.setPen(QPen(QColor(0x37, 0x47, 0x4F), 1.2));
    // The gradient runs from y 3 to y 35, the gear's full height of 19 ± 16.
    QLinearGradient steel(0, 3, 0, 35);
    steel.setColorAt(0, QColor(0xB0, 0xBE, 0xC5));
    steel.setColorAt(1, QColor(0x54, 0x6E, 0x7A));
    g.setBrush(steel);
    g.drawPath(gear.subtracted(hole));
    // The serial plug at the lower right: the link this gear sets up.
    g.setPen(QPen(QColor(0x0D, 0x47, 0xA1), 1));
    g.setBrush(QColor(0x42, 0x85, 0xF4));
    // The plug is drawn after the gear, so it covers the gear's lower right. Its three dots sit on
    // its middle line, y 28 + 4.5 = 32.5.
    g.drawRoundedRect(QRectF(24, 28, 14, 9), 2, 2);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i) g.drawEllipse(QPointF(27.5 + i * 3.5, 32.5), 1, 1);
    return p;
}

QPixmap Report() {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // A page with a folded corner.
    QPainterPath page;
    // The corner from (27, 2.5) to (34, 9.5) is cut off, and the fold triangle below fills that
    // corner.
    page.moveTo(6, 2.5);
    page.lineTo(27, 2.5);
    page.lineTo(34, 9.5);
    page.lineTo(34, 38.5);
    page.lineTo(6, 38.5);
    page.closeSubpath();
    g.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 1.2));
    g.setBrush(Qt::white);
    g.drawPath(page);
    g.setBrush(QColor(0xC8, 0xE6, 0xC9));
    QPainterPath fold;
    fold.moveTo(27, 2.5);
    fold.lineTo(27, 9.5);
    fold.lineTo(34, 9.5);
    fold.closeSubpath();
    g.drawPath(fold);
    // The table's header row and grid.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x2E, 0x7D, 0x32));
    g.drawRect(QRectF(9, 12, 22, 4));
    g.setPen(QPen(QColor(0xA5, 0xD6, 0xA7), 1));
    // The four lines lie at y 19.5, 24.5, 29.5 and 34.5 under the header bar (y 12–16). The
    // vertical line divides off the first column.
    for (int i = 0; i < 4; ++i) g.drawLine(QPointF(9, 19.5 + i * 5), QPointF(31, 19.5 + i * 5));
    g.drawLine(QPointF(16, 16), QPointF(16, 35));
    // A curve over it.
    g.setPen(QPen(QColor(0xD3, 0x2F, 0x2F), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    QPainterPath curve;
    curve.moveTo(10, 33);
    curve.cubicTo(15, 22, 20, 34, 24, 25);
    curve.lineTo(30, 19);
    g.drawPath(curve);
    return p;
}

}  // namespace toolbar_icons
