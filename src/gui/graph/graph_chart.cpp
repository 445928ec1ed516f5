/*
 * Shows line series on a QCustomPlot, with a date-time bottom axis and two value axes. Each series
 * added to the chart gets an observer that calls MarkDirty, which starts a 20 ms single-shot timer
 * if it is idle. When the timer fires, DoReplot resolves the automatic axes and brings one
 * QCPGraph per series up to date, using stored version numbers so that only new tail points are
 * added. It then places the legend, sets the axis ranges from data_, sizes the tickers and legend
 * through FitLayoutTo, and queues a redraw. The Plot subclass passes mouse events to OnPress,
 * OnMove and OnRelease, which change only data_'s axes and then mark the chart dirty. It paints
 * the XOR crosshair and the zoom rectangle on top of the finished chart.
 */
#include "graph/graph_chart.h"

#include <qcustomplot.h>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/format.h"
#include "frame/format_float.h"
#include "frame/my_exception.h"
#include "graph/axis_labels.h"
#include "qt_hooks/exception_display.h"
#include "widgets/bgr_color.h"

namespace {

// Points arriving one by one within this time cost one redraw.
constexpr int kReplotDelayMs = 20;
// Passed to MaxLabelCount, together with each label's pixel size, to limit the number of ticks per
// axis.
constexpr int kLabelSeparationPercent = 20;
constexpr double kValueIncrement = 1e-05;
// The circle marks are 2 × 3 = 6 pixels across.
constexpr int kPointMarkRadius = 3;
// A left drag zooms only when it moves at least 4 px right and at least 4 px down. It undoes the
// zoom when it moves more than 4 px left or up. Anything in between acts as a plain click.
constexpr int kZoomMinPixels = 4;
// The legend's line symbols: 50 pixels wide as designed, down to 15 in a narrow chart.
constexpr int kLegendSymbolWidth = 50;
constexpr int kLegendSymbolMinWidth = 15;
constexpr int kLegendSymbolHeight = 13;
// The calendar's first day and the day after its last (years 1 … 9999).
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// QCustomPlot calls these overrides during each replot. GraphChart sets pattern and maxTicks
// beforehand: the constructor and the format setters set pattern, and FitLayoutTo sets maxTicks.
// Sub-ticks are turned off.
class DateTimeTicker : public QCPAxisTicker {
public:
    std::string pattern;
    int maxTicks = 5;

protected:
    double getTickStep(const QCPRange& range) override {
        return DateTimeTickStep(range.size(), maxTicks);
    }
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return Q(AxisDateTimeText(pattern, tick));
    }
    QVector<double> createTickVector(double step, const QCPRange& range) override {
        return MultiplesOf(step, range);
    }

public:
    // Ticks at whole multiples of the step (so days start at midnight), plus one beyond
    // each end for the trimming.
    static QVector<double> MultiplesOf(double step, const QCPRange& range) {
        QVector<double> ticks;
        // A step that is zero, negative or NaN fails this test, so the axis gets no ticks at all.
        if (!(step > 0.0)) return ticks;
        // Example: for the range 0.3…2.7 with step 1, first is 0 and last is 3, so the ticks are
        // 0, 1, 2 and 3.
        const double first = std::floor(range.lower / step);
        const double last = std::ceil(range.upper / step);
        // Limits the vector to 2000 ticks. The negated test also rejects an infinite or NaN count.
        if (!(last - first < 2000.0)) return ticks;
        // Each tick is computed as k × step rather than by adding step repeatedly, so rounding
        // errors do not build up along the axis.
        for (double k = first; k <= last; k += 1.0) ticks.push_back(k * step);
        return ticks;
    }
};

// Works like DateTimeTicker, but its labels go through FormatFloatInUserLocale with pattern. It
// reuses MultiplesOf, so value ticks also fall on whole multiples of the step.
class ValueTicker : public QCPAxisTicker {
public:
    std::string pattern;
    int maxTicks = 5;

protected:
    double getTickStep(const QCPRange& range) override {
        return ValueTickStep(range.size(), maxTicks, kValueIncrement);
    }
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return Q(FormatFloatInUserLocale(pattern, tick));
    }
    QVector<double> createTickVector(double step, const QCPRange& range) override {
        return DateTimeTicker::MultiplesOf(step, range);
    }
};

// A drawable range for an axis: ordered, finite, and never empty (a flat series is drawn
// through the middle of the plot).
QCPRange DrawableRange(const ChartAxis& axis, bool dateTime) {
    double lo = axis.min, hi = axis.max;
    // A non-finite min becomes 0, and a non-finite max then takes min's value, which gives an
    // empty span that is widened below.
    if (!std::isfinite(lo)) lo = 0.0;
    if (!std::isfinite(hi)) hi = lo;
    if (lo > hi) std::swap(lo, hi);
    if (dateTime) {
        lo = std::clamp(lo, kFirstDay, kLastDay);
        hi = std::clamp(hi, kFirstDay, kLastDay);
    } else {
        // The ±1e300 limit keeps hi − lo finite, since 1e300 − (−1e300) = 2e300 and does not
        // overflow to infinity.
        lo = std::clamp(lo, -1e300, 1e300);
        hi = std::clamp(hi, -1e300, 1e300);
    }
    const double span = hi - lo;
    const double mid = lo + span / 2;
    // The smallest span allowed is one second (1/86400 day) on the date axis. On a value axis it
    // is 1e-9 of |mid|, but never less than 1e-9.
    const double minSpan = dateTime ? 1.0 / 86400.0 : std::max(std::fabs(mid) * 1e-9, 1e-9);
    if (!(span >= minSpan)) {
        // Example: min = max = 5 gives mid 5 and half 0.05, so the range is 4.95…5.05. A flat
        // value at 0 gives −1…1, and a single instant on the date axis gives that instant ± one
        // hour.
        const double half =
            dateTime ? 1.0 / 24.0 : (mid == 0.0 ? 1.0 : std::max(std::fabs(mid) * 0.01, 1e-5));
        lo = mid - half;
        hi = mid + half;
    }
    return QCPRange(lo, hi);
}

// The points of src from index `from` on, each followed by nothing or, where the next one lies
// farther than maxGap, by a point of value NaN half-way: the plot breaks its line there. The
// point before `from` counts as a neighbour, so appending keeps the breaks.
void AppendLinePoints(QVector<QCPGraphData>& out, const GraphSeries& src, size_t from,
                      double maxGap) {
    // Reserves room for at least the points themselves; break points may add more. Callers pass a
    // from that is no greater than Count().
    out.reserve(out.size() + static_cast<qsizetype>(src.Count() - from));
    for (size_t k = from; k < src.Count(); ++k) {
        // Example: for X values 1, 2 and 5 with maxGap 2, the step from 2 to 5 exceeds 2, so (3.5,
        // NaN) goes in before the point at 5. A maxGap of 0 adds no breaks.
        if (k > 0 && maxGap > 0.0 && src.X(k) - src.X(k - 1) > maxGap)
            out.push_back(QCPGraphData((src.X(k - 1) + src.X(k)) / 2,
                                       std::numeric_limits<double>::quiet_NaN()));
        out.push_back(QCPGraphData(src.X(k), src.Y(k)));
    }
}

// Entries per legend row such that the columns (each as wide as its widest entry) fit the
// width; at least one.
int LegendColumnsFor(const QCPLegend& legend, int width) {
    // The grid's cells in reading order; some may be empty.
    std::vector<int> widths;
    // Cells are filled row by row, so for n columns, column c holds cells c, c+n, c+2n and so on.
    for (int i = 0; i < legend.itemCount(); ++i)
        if (const QCPAbstractLegendItem* item = legend.item(i))
            widths.push_back(item->minimumOuterSizeHint().width());
    const int count = static_cast<int>(widths.size());
    const int avail = width - legend.margins().left() - legend.margins().right();
    // Tries the largest column count first. Example: widths 100, 60 and 80, spacing 10 and avail
    // 200 give 260 for n = 3, then 10 + 100 + 60 = 170 for n = 2, which fits, so the result is 2.
    for (int n = count; n > 1; --n) {
        int total = (n - 1) * legend.columnSpacing();
        for (int c = 0; c < n; ++c) {
            int widest = 0;
            for (int k = c; k < count; k += n) widest = std::max(widest, widths[k]);
            total += widest;
        }
        if (total <= avail) return n;
    }
    return 1;
}

}  // namespace

// QCustomPlot with our own mouse handling and the crosshair and zoom rectangle drawn over
// the finished chart.
class GraphChart::Plot : public QCustomPlot {
public:
    // The owner is also the Qt parent, and these overrides reach its private state through the
    // friend declaration.
    explicit Plot(GraphChart* owner) : QCustomPlot(owner), owner_(owner) {}

    // Holds the press-to-cursor rectangle while a left drag zooms, in plot pixels and not
    // normalised. OnRelease clears it.
    std::optional<QRect> zoomRect;

protected:
    // The base class paints its buffered chart, so the overlays below cost no replot. Moving the
    // crosshair needs only update().
    void paintEvent(QPaintEvent* event) override {
        QCustomPlot::paintEvent(event);
        QPainter p(this);
        if (owner_->crossHair_) {
            const QRect area = axisRect()->rect();
            const QPoint at = *owner_->crossHair_;
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(QPen(FromBgr(owner_->crossHairPen_), 0));
            // The horizontal line runs only from the area's left edge to the cursor, and only
            // while the cursor's row lies inside the area.
            if (at.y() >= area.top() && at.y() <= area.bottom())
                p.drawLine(area.left(), at.y(), std::min(at.x(), area.right()), at.y());
            if (at.x() >= area.left() && at.x() <= area.right())
                p.drawLine(at.x(), area.top(), at.x(), area.bottom());
            // Restores normal composition so the zoom rectangle is not XORed.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (zoomRect) {
            p.setPen(QPen(Qt::black, 2));
            p.setBrush(Qt::NoBrush);
            // The rectangle is normalised because a drag to the left or up gives it a negative
            // width or height.
            p.drawRect(zoomRect->normalized());
        }
    }
    void resizeEvent(QResizeEvent* event) override {
        // Without size (its window minimised) there is no buffer to draw into; the resize
        // that gives it a size again draws it.
        if (event->size().isEmpty()) return;
        QCustomPlot::resizeEvent(event);
        // Marks the chart dirty so that FitLayoutTo recomputes the tick counts and legend columns
        // for the new size.
        owner_->MarkDirty();
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The plot fills the chart with zero margins, so these positions are also widget pixels.
        owner_->OnPress(e->position().toPoint(), e->button(), e->buttons());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        owner_->OnMove(e->position().toPoint(), e->buttons());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        owner_->OnRelease(e->position().toPoint(), e->button());
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    // The wheel event is ignored so that it passes on to the parent widget.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

public:
    // Where the axis rectangle would lie in a chart of this size.
    QRect AxisRectFor(QSize size) {
        // The layout is computed for the given viewport and the axis rectangle is read from it.
        // The original viewport is then put back.
        const QRect old = viewport();
        setViewport(QRect(QPoint(0, 0), size));
        updateLayout();
        const QRect area = axisRect()->rect();
        setViewport(old);
        return area;
    }

private:
    GraphChart* owner_;
};

struct GraphChart::Impl {
    Plot* plot = nullptr;
    QTimer timer;
    // The axes share these tickers through QSharedPointer, so GraphChart can change their pattern
    // and maxTicks between redraws.
    QSharedPointer<DateTimeTicker> bottomTicker{new DateTimeTicker};
    QSharedPointer<ValueTicker> leftTicker{new ValueTicker};
    QSharedPointer<ValueTicker> rightTicker{new ValueTicker};
    // Tracks whether the legend sits in the plot's main layout. The constructor removes it from
    // the inset layout, so it starts outside any layout.
    bool legendInLayout = false;

    // Records what the QCPGraph last received from its series. The ~0 versions make the first
    // DoReplot see a change, and count is the number of source points already handed over.
    struct Synced {
        QCPGraph* graph = nullptr;
        uint64_t layout = ~0ull;
        uint64_t style = ~0ull;
        size_t count = 0;
        bool marks = false;
    };
    // Entry i belongs to data_.series[i]. The vector only grows.
    std::vector<Synced> graphs;

    // Mouse gestures.
    enum class Drag { kNone, kZoom, kScroll } drag = Drag::kNone;
    QPoint pressPos;
    // Snapshot of the axes taken at the press. Scrolling shifts from this snapshot, not from the
    // current axes, so successive moves do not add up their errors.
    ChartAxis pressAxes[3];
};

GraphChart::GraphChart(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {
    setObjectName("chrt_");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Plot* plot = new Plot(this);
    impl_->plot = plot;
    layout->addWidget(plot);
    plot->setMouseTracking(true);
    plot->setBackground(QBrush(Qt::white));
    plot->axisRect()->setBackground(QBrush(Qt::white));
    plot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeScatters | QCP::aeAxes |
                                    QCP::aeGrid);
    plot->setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
    // Graphs enter the legend only through addToLegend in DoReplot, and only while their series is
    // active.
    plot->setAutoAddPlottableToLegend(false);

    QFont bold = plot->font();
    bold.setBold(true);
    bold.setPixelSize(13);

    plot->xAxis->setTicker(impl_->bottomTicker);
    plot->yAxis->setTicker(impl_->leftTicker);
    plot->yAxis2->setTicker(impl_->rightTicker);
    plot->yAxis2->setVisible(true);
    plot->yAxis->setLabelFont(bold);
    plot->yAxis2->setLabelFont(bold);
    for (QCPAxis* a : {plot->xAxis, plot->yAxis, plot->yAxis2}) {
        a->grid()->setVisible(true);
        a->grid()->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0, Qt::DotLine));
    }
    // Only the left value axis draws horizontal grid lines.
    plot->yAxis2->grid()->setVisible(false);
    plot->xAxis2->setVisible(false);

    // The legend sits below the plot, one entry per shown series, in a row.
    plot->axisRect()->insetLayout()->take(plot->legend);
    plot->legend->setFont(bold);
    plot->legend->setIconSize(kLegendSymbolWidth, kLegendSymbolHeight);
    plot->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // A provisional column count; FitLayoutTo sets the real one before each drawing.
    plot->legend->setWrap(6);
    plot->legend->setBorderPen(Qt::NoPen);
    plot->legend->setVisible(true);

    impl_->timer.setSingleShot(true);
    impl_->timer.setInterval(kReplotDelayMs);
    connect(&impl_->timer, &QTimer::timeout, this, [this] { DoReplot(); });

    impl_->bottomTicker->pattern = dateTimeFormat_;
    impl_->leftTicker->pattern = leftFormat_;
    impl_->rightTicker->pattern = rightFormat_;
    MarkDirty();
}

GraphChart::~GraphChart() {
    // The legend goes with the layout that holds it; give it one.
    if (!impl_->legendInLayout) impl_->plot->plotLayout()->addElement(1, 0, impl_->plot->legend);
    for (auto& s : data_.series) s->SetObserver(nullptr);
}

GraphSeries* GraphChart::AddSeries(std::unique_ptr<GraphSeries> series) {
    GraphSeries* s = series.get();
    // Any change to the series schedules a redraw through MarkDirty.
    s->SetObserver([this] { MarkDirty(); });
    data_.series.push_back(std::move(series));
    MarkDirty();
    return s;
}

void GraphChart::MarkDirty() {
    // The timer is not restarted while it runs. A steady stream of points therefore still gets
    // drawn at most 20 ms after the first change.
    if (!impl_->timer.isActive()) impl_->timer.start();
}

bool GraphChart::ReplotPending() const {
    return impl_->timer.isActive();
}

void GraphChart::ReplotNow() {
    DoReplot();
}

void GraphChart::DoReplot() {
    // Stopping the timer first lets ReplotNow cancel a redraw that is already scheduled.
    impl_->timer.stop();
    Plot* plot = impl_->plot;
    ResolveAutomaticAxes(data_);
    if (beforeDraw_) beforeDraw_();

    // Series: create missing graphs, then bring style and points up to date.
    while (impl_->graphs.size() < data_.series.size()) {
        Impl::Synced s;
        // New graphs start on the left axis; the style block below sets their real value axis.
        s.graph = plot->addGraph(plot->xAxis, plot->yAxis);
        s.graph->setAdaptiveSampling(true);
        s.graph->setLineStyle(QCPGraph::lsLine);
        impl_->graphs.push_back(s);
    }
    for (size_t i = 0; i < data_.series.size(); ++i) {
        const GraphSeries& src = *data_.series[i];
        Impl::Synced& dst = impl_->graphs[i];
        QCPGraph* g = dst.graph;
        // Style is refreshed when the series' style version changes or when point marks are
        // switched on or off.
        if (dst.style != src.StyleVersion() || dst.marks != pointMarks_) {
            const QColor colour = FromBgr(src.Colour());
            g->setPen(QPen(colour, std::max(1, src.PenWidth())));
            g->setName(Q(src.Title()));
            g->setVisible(src.Active());
            g->setValueAxis(src.VertAxis() == GraphSeries::kRightAxis ? plot->yAxis2 : plot->yAxis);
            if (src.Active())
                g->addToLegend();
            else
                g->removeFromLegend();
            g->setScatterStyle(pointMarks_ ? QCPScatterStyle(QCPScatterStyle::ssCircle, colour,
                                                             colour, 2 * kPointMarkRadius)
                                           : QCPScatterStyle());
            dst.style = src.StyleVersion();
            dst.marks = pointMarks_;
        }
        // Points are rebuilt in full when the layout version changed or the series shrank.
        // Otherwise only the new tail is added. Example: with 100 points handed over and 103 now,
        // points 100–102 are added, and the gap is checked between 99 and 100.
        if (dst.layout != src.LayoutVersion() || dst.count > src.Count()) {
            QVector<QCPGraphData> points;
            AppendLinePoints(points, src, 0, maxJoinGap_);
            // Passing true tells QCustomPlot the data is already sorted by key, which relies on
            // the series' X values ascending.
            g->data()->set(points, true);
        } else if (dst.count < src.Count()) {
            QVector<QCPGraphData> tail;
            AppendLinePoints(tail, src, dst.count, maxJoinGap_);
            g->data()->add(tail, true);
        }
        dst.layout = src.LayoutVersion();
        dst.count = src.Count();
    }

    // Legend: in the layout only while shown (an invisible element would still take room).
    const bool showLegend = legendVisible_ && plot->legend->itemCount() > 0;
    if (showLegend != impl_->legendInLayout) {
        if (showLegend) {
            plot->plotLayout()->addElement(1, 0, plot->legend);
            // The tiny stretch factor keeps the legend row at its minimum height and leaves the
            // rest to the axis rectangle.
            plot->plotLayout()->setRowStretchFactor(1, 0.001);
        } else {
            plot->plotLayout()->take(plot->legend);
            // Simplify drops the empty row left behind by the legend.
            plot->plotLayout()->simplify();
        }
        impl_->legendInLayout = showLegend;
    }

    // The ranges are taken from data_ on every redraw; zooming and scrolling change only data_.
    plot->xAxis->setRange(DrawableRange(data_.bottom, true));
    plot->yAxis->setRange(DrawableRange(data_.left, false));
    plot->yAxis2->setRange(DrawableRange(data_.right, false));
    plot->yAxis->setLabel(Q(leftTitle_));
    plot->yAxis2->setLabel(Q(rightTitle_));
    // Runs before the replot so that tick counts and legend columns match the current size.
    FitLayoutTo(plot->size());

    // A chart without size (its window minimised) has no buffer to draw into; its next resize
    // redraws it.
    if (plot->width() > 0 && plot->height() > 0) plot->replot(QCustomPlot::rpQueuedRefresh);
    // Counts every DoReplot, including ones that draw nothing because the chart has no size.
    ++replotCount_;
    // The redraw wiped the crosshair.
    crossHair_.reset();
    emit Drawn();
}

void GraphChart::FitLayoutTo(QSize size) {
    if (size.width() <= 0 || size.height() <= 0) return;
    Plot* plot = impl_->plot;
    // Legend entries are never cut: as many per row as fit, the rest in further rows; where
    // not even one fits, the line symbols get shorter first.
    QCPLegend* legend = plot->legend;
    // The full symbol width is restored before measuring, so a previous shrink does not carry over
    // to a wider chart.
    legend->setIconSize(kLegendSymbolWidth, kLegendSymbolHeight);
    int columns = LegendColumnsFor(*legend, size.width());
    if (columns == 1) {
        int widest = 0;
        for (int i = 0; i < legend->itemCount(); ++i)
            if (const QCPAbstractLegendItem* item = legend->item(i))
                widest = std::max(widest, item->minimumOuterSizeHint().width());
        const int over =
            widest - (size.width() - legend->margins().left() - legend->margins().right());
        if (over > 0)
            legend->setIconSize(std::max(kLegendSymbolMinWidth, kLegendSymbolWidth - over),
                                kLegendSymbolHeight);
    }
    if (legend->wrap() != columns) {
        legend->setWrap(columns);
        // Passing true re-sorts the existing entries into the new column count.
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    }
    // As many axis labels as fit with the required separation.
    const QFontMetrics fm(plot->xAxis->tickLabelFont());
    const QRect area = plot->AxisRectFor(size);
    // Falls back to a size estimate when the layout gives a rectangle of 10 px or less.
    const int width = area.width() > 10 ? area.width() : std::max(100, size.width() - 120);
    const int height = area.height() > 10 ? area.height() : std::max(100, size.height() - 60);
    const double mid = (plot->xAxis->range().lower + plot->xAxis->range().upper) / 2;
    impl_->bottomTicker->maxTicks =
        MaxLabelCount(width, fm.horizontalAdvance(Q(AxisDateTimeText(dateTimeFormat_, mid))) + 4,
                      kLabelSeparationPercent);
    // Each vertical label needs twice the font height.
    impl_->leftTicker->maxTicks = MaxLabelCount(height, fm.height() * 2, kLabelSeparationPercent);
    impl_->rightTicker->maxTicks = impl_->leftTicker->maxTicks;
}

void GraphChart::SetMaxJoinGap(double days) {
    // Rejects negative and NaN values. An unchanged value causes no redraw.
    if (!(days >= 0.0) || days == maxJoinGap_) return;
    maxJoinGap_ = days;
    // Every line is laid anew with the new breaks.
    for (Impl::Synced& s : impl_->graphs) s.layout = ~0ull;
    MarkDirty();
}

std::vector<GraphChart::LegendEntry> GraphChart::LegendEntries() const {
    std::vector<LegendEntry> out;
    const QCPLegend* legend = impl_->plot->legend;
    // Returns nothing while the legend is hidden.
    if (!impl_->legendInLayout) return out;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (const QCPAbstractLegendItem* item = legend->item(i))
            out.push_back({item->outerRect(), item->minimumOuterSizeHint().width()});
    return out;
}

std::vector<std::pair<double, double>> GraphChart::DrawnPoints(size_t series) const {
    std::vector<std::pair<double, double>> out;
    if (series >= impl_->graphs.size()) return out;
    const auto data = impl_->graphs[series].graph->data();
    out.reserve(static_cast<size_t>(data->size()));
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        out.emplace_back(it->key, it->value);
    return out;
}

void GraphChart::SetDateTimeFormat(const std::string& format) {
    dateTimeFormat_ = format;
    impl_->bottomTicker->pattern = format;
    MarkDirty();
}

void GraphChart::SetLeftFormat(const std::string& format) {
    leftFormat_ = format;
    impl_->leftTicker->pattern = format;
    MarkDirty();
}

void GraphChart::SetRightFormat(const std::string& format) {
    rightFormat_ = format;
    impl_->rightTicker->pattern = format;
    MarkDirty();
}

void GraphChart::SetLeftTitle(const std::string& title) {
    leftTitle_ = title;
    MarkDirty();
}

void GraphChart::SetRightTitle(const std::string& title) {
    rightTitle_ = title;
    MarkDirty();
}

void GraphChart::SetBackColour(uint32_t bgr) {
    // Only the low 24 bits are kept. The axis rectangle keeps the white brush set in the
    // constructor.
    backColour_ = bgr & 0xFFFFFF;
    impl_->plot->setBackground(QBrush(FromBgr(backColour_)));
    MarkDirty();
}

void GraphChart::SetLegendVisible(bool visible) {
    legendVisible_ = visible;
    MarkDirty();
}

void GraphChart::SetPointMarks(bool on) {
    pointMarks_ = on;
    MarkDirty();
}

void GraphChart::SaveZoomState() {
    // Only the first zoom saves the axes, so UndoZoom after nested zooms returns to the view
    // before any zoom.
    if (zoomed_) return;
    beforeZoom_[0] = data_.bottom;
    beforeZoom_[1] = data_.left;
    beforeZoom_[2] = data_.right;
    zoomed_ = true;
}

void GraphChart::UndoZoom() {
    if (zoomed_) {
        data_.bottom = beforeZoom_[0];
        data_.left = beforeZoom_[1];
        data_.right = beforeZoom_[2];
        zoomed_ = false;
    }
    // Schedules a redraw even when the chart was not zoomed.
    MarkDirty();
}

void GraphChart::ZoomToPixels(const QRect& rect) {
    Plot* plot = impl_->plot;
    const QRect r = rect.normalized();
    SaveZoomState();
    data_.bottom.SetMinMax(plot->xAxis->pixelToCoord(r.left()),
                           plot->xAxis->pixelToCoord(r.right()));
    // Pixel y grows downward, so the rectangle's bottom edge gives the minimum of each value axis.
    data_.left.SetMinMax(plot->yAxis->pixelToCoord(r.bottom()), plot->yAxis->pixelToCoord(r.top()));
    data_.right.SetMinMax(plot->yAxis2->pixelToCoord(r.bottom()),
                          plot->yAxis2->pixelToCoord(r.top()));
    MarkDirty();
    emit ZoomChanged();
}

QRect GraphChart::PlotArea() const {
    return impl_->plot->axisRect()->rect();
}

double GraphChart::XAtPixel(int px) const {
    return impl_->plot->xAxis->pixelToCoord(px);
}

QPoint GraphChart::PixelOf(const GraphSeries& series, size_t index) const {
    const Plot* plot = impl_->plot;
    const QCPAxis* v = series.VertAxis() == GraphSeries::kRightAxis ? plot->yAxis2 : plot->yAxis;
    const double x = plot->xAxis->coordToPixel(series.X(index));
    const double y = v->coordToPixel(series.Y(index));
    // Clamping to ±1e6 before rounding keeps points far off the plot within int range.
    auto px = [](double d) { return static_cast<int>(std::lround(std::clamp(d, -1e6, 1e6))); };
    return QPoint(px(x), px(y));
}

void GraphChart::DrawCrossHair(QPoint at, uint32_t colourBgr) {
    // The colour is XORed with the chart's colour and kept to 24 bits.
    crossHairPen_ = (colourBgr ^ backColour_) & 0xFFFFFF;
    crossHair_ = at;
    // The update repaints the buffer and overlay without a replot.
    impl_->plot->update();
}

void GraphChart::EraseCrossHair() {
    if (!crossHair_) return;
    crossHair_.reset();
    impl_->plot->update();
}

void GraphChart::SavePng(const std::string& path) {
    // Draws pending changes first so that they appear in the picture.
    ReplotNow();
    Plot* plot = impl_->plot;
    // The picture is laid out for its own size; the screen's layout comes back after it.
    FitLayoutTo(QSize(kPictureWidth, kPictureHeight));
    const bool saved = plot->savePng(Q(path), kPictureWidth, kPictureHeight);
    // Lays the chart out again for its screen size.
    FitLayoutTo(plot->size());
    if (!saved)
        Raise<MyException>(
            MY_HERE, Format("Не удалось записать рисунок графика в файл \"%s\"", path.c_str()));
}

void GraphChart::OnPress(QPoint pos, Qt::MouseButton button, Qt::MouseButtons) {
    RunGuarded([&] {
        emit MouseDown(pos, button);
        // Other buttons leave the drag mode as it was.
        impl_->pressPos = pos;
        impl_->pressAxes[0] = data_.bottom;
        impl_->pressAxes[1] = data_.left;
        impl_->pressAxes[2] = data_.right;
        if (button == Qt::LeftButton)
            impl_->drag = Impl::Drag::kZoom;
        else if (button == Qt::RightButton)
            impl_->drag = Impl::Drag::kScroll;
    });
}

void GraphChart::OnMove(QPoint pos, Qt::MouseButtons buttons) {
    RunGuarded([&] {
        Plot* plot = impl_->plot;
        // The zoom rectangle follows the cursor only while the left button is still held.
        if (impl_->drag == Impl::Drag::kZoom && (buttons & Qt::LeftButton)) {
            plot->zoomRect = QRect(impl_->pressPos, pos);
            plot->update();
        } else if (impl_->drag == Impl::Drag::kScroll && (buttons & Qt::RightButton)) {
            const QRect area = PlotArea();
            if (area.width() > 0 && area.height() > 0) {
                const QPoint d = pos - impl_->pressPos;
                auto shift = [](ChartAxis& axis, const ChartAxis& from, double delta) {
                    axis.SetMinMax(from.min + delta, from.max + delta);
                };
                const ChartAxis* a = impl_->pressAxes;
                // Example: in an area 500 px wide showing 10 days, dragging 50 px right shifts the
                // bottom axis by −1 day, so the content follows the mouse. Dragging down raises
                // both value ranges.
                shift(data_.bottom, a[0], -d.x() * (a[0].max - a[0].min) / area.width());
                shift(data_.left, a[1], d.y() * (a[1].max - a[1].min) / area.height());
                shift(data_.right, a[2], d.y() * (a[2].max - a[2].min) / area.height());
                MarkDirty();
            }
        }
        emit MouseMove(pos, buttons);
    });
}

void GraphChart::OnRelease(QPoint pos, Qt::MouseButton button) {
    RunGuarded([&] {
        Plot* plot = impl_->plot;
        const Impl::Drag drag = impl_->drag;
        // The drag mode is cleared before it is acted on, so every release ends the gesture.
        impl_->drag = Impl::Drag::kNone;
        if (plot->zoomRect) {
            plot->zoomRect.reset();
            plot->update();
        }
        if (drag == Impl::Drag::kZoom && button == Qt::LeftButton) {
            const QPoint d = pos - impl_->pressPos;
            // Going more than 4 px left or up undoes the zoom. At least 4 px right and down zooms
            // in. Anything else leaves the zoom unchanged.
            if (d.x() < -kZoomMinPixels || d.y() < -kZoomMinPixels) {
                UndoZoom();
                emit ZoomChanged();
            } else if (d.x() >= kZoomMinPixels && d.y() >= kZoomMinPixels) {
                ZoomToPixels(QRect(impl_->pressPos, pos));
            }
        }
        emit MouseUp(pos, button);
    });
}
