#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/chart_helpers.h"

// The chart of a graph frame: line series over a date-time bottom axis (day counts) and two
// value axes. It draws the series of its ChartData (the data stays plain, see chart_helpers.h);
// a change of the data marks the chart dirty and a short timer redraws it once, however many
// points arrived meanwhile. The user zooms by dragging a rectangle with the left button
// (dragging it to the left or up undoes the zoom) and scrolls by dragging with the right button.
// The crosshair is drawn over the finished chart in XOR, so moving it costs no redraw.
class GraphChart : public QWidget {
    Q_OBJECT
public:
    explicit GraphChart(QWidget* parent = nullptr);
    ~GraphChart() override;

    ChartData& Data() { return data_; }
    const ChartData& Data() const { return data_; }
    // Takes the series into the chart (after the others) and watches it.
    GraphSeries* AddSeries(std::unique_ptr<GraphSeries> series);

    // Schedules one redraw; ReplotNow draws at once (and cancels the scheduled one).
    void MarkDirty();
    void ReplotNow();
    bool ReplotPending() const;
    uint64_t ReplotCount() const { return replotCount_; }
    // Runs before every redraw, after the automatic limits took the data's extents.
    void SetBeforeDraw(std::function<void()> hook) { beforeDraw_ = std::move(hook); }

    std::string DateTimeFormat() const { return dateTimeFormat_; }
    void SetDateTimeFormat(const std::string& format);
    std::string LeftFormat() const { return leftFormat_; }
    void SetLeftFormat(const std::string& format);
    std::string RightFormat() const { return rightFormat_; }
    void SetRightFormat(const std::string& format);
    std::string LeftTitle() const { return leftTitle_; }
    void SetLeftTitle(const std::string& title);
    std::string RightTitle() const { return rightTitle_; }
    void SetRightTitle(const std::string& title);
    // The chart's colour (blue-green-red); the plot area itself stays white.
    uint32_t BackColour() const { return backColour_; }
    void SetBackColour(uint32_t bgr);
    bool LegendVisible() const { return legendVisible_; }
    void SetLegendVisible(bool visible);
    bool PointMarks() const { return pointMarks_; }
    void SetPointMarks(bool on);
    // The longest X step (days) a line joins: two neighbouring points farther apart are drawn
    // with a gap between them (records missing there). 0 joins every point.
    double MaxJoinGap() const { return maxJoinGap_; }
    void SetMaxJoinGap(double days);
    // The legend's entries as last laid out: where each lies (widget pixels) and how wide its
    // symbol and whole title need it to be.
    struct LegendEntry {
        QRect rect;
        int neededWidth = 0;
    };
    std::vector<LegendEntry> LegendEntries() const;
    // What the last drawing gave the plot of series i: its points in order, with a point of
    // value NaN wherever the line breaks.
    std::vector<std::pair<double, double>> DrawnPoints(size_t series) const;

    bool Zoomed() const { return zoomed_; }
    // Gives the axes back the state they had before the first zoom.
    void UndoZoom();
    // Zooms into a rectangle of widget pixels, as a drag does.
    void ZoomToPixels(const QRect& rect);

    // Geometry of the last drawing (widget pixels).
    QRect PlotArea() const;
    double XAtPixel(int px) const;
    QPoint PixelOf(const GraphSeries& series, size_t index) const;

    // The crosshair through a pixel: a horizontal line from the plot's left edge to it and a
    // vertical line over the plot's height, drawn 1 px in XOR with colour ^ BackColour().
    void DrawCrossHair(QPoint at, uint32_t colourBgr);
    void EraseCrossHair();
    std::optional<QPoint> CrossHairPosition() const { return crossHair_; }
    // The pen colour the crosshair is drawn with (blue-green-red).
    uint32_t CrossHairPen() const { return crossHairPen_; }

    // The size of the chart's pictures (the report's): one readable size, whatever the size
    // or state of the window on screen.
    static constexpr int kPictureWidth = 960;
    static constexpr int kPictureHeight = 480;
    // Writes the chart as a PNG picture of kPictureWidth × kPictureHeight, its labels and
    // legend laid out for that size (the crosshair left out). Raises MyException when the file
    // cannot be written.
    void SavePng(const std::string& path);

signals:
    void Drawn();
    void MouseDown(QPoint pos, Qt::MouseButton button);
    void MouseUp(QPoint pos, Qt::MouseButton button);
    void MouseMove(QPoint pos, Qt::MouseButtons buttons);
    void ZoomChanged();

private:
    class Plot;
    struct Impl;
    friend class Plot;

    void DoReplot();
    // Labels per axis and legend rows for a chart of this size (widget pixels).
    void FitLayoutTo(QSize size);
    void OnPress(QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons);
    void OnMove(QPoint pos, Qt::MouseButtons buttons);
    void OnRelease(QPoint pos, Qt::MouseButton button);
    void SaveZoomState();

    ChartData data_;
    std::unique_ptr<Impl> impl_;
    std::function<void()> beforeDraw_;
    std::string dateTimeFormat_ = "h:n:s";
    std::string leftFormat_ = "#0.#######";
    std::string rightFormat_ = "#0.#######";
    std::string leftTitle_;
    std::string rightTitle_;
    uint32_t backColour_ = 0xFFFFFF;
    bool legendVisible_ = false;
    bool pointMarks_ = false;
    double maxJoinGap_ = 0.0;
    bool zoomed_ = false;
    ChartAxis beforeZoom_[3];
    std::optional<QPoint> crossHair_;
    uint32_t crossHairPen_ = 0;
    uint64_t replotCount_ = 0;
};
