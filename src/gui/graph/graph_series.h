#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/series_figures.h"

// One line series of a graph: plain data, no drawing. Points are kept sorted by ascending X
// (a point with an X already present goes after the others with that X), which the line
// drawing and the nearest-point search rely on.
class GraphSeries {
public:
    static constexpr int kLeftAxis = 0;
    static constexpr int kRightAxis = 1;
    static constexpr int kTopAxis = 0;
    static constexpr int kBottomAxis = 1;
    // The chart component's default value format of a series' Y texts.
    static constexpr const char* kDefaultValueFormat = "#,##0.###";

    explicit GraphSeries(std::string title = "");

    const std::string& Title() const { return title_; }
    void SetTitle(std::string title);
    // Blue-green-red colour value.
    uint32_t Colour() const { return colour_; }
    void SetColour(uint32_t colour);
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int width);
    bool Active() const { return active_; }
    void SetActive(bool active);
    int VertAxis() const { return vertAxis_; }
    void SetVertAxis(int axis);
    int HorizAxis() const { return horizAxis_; }
    void SetHorizAxis(int axis);
    const std::string& ValueFormat() const { return valueFormat_; }
    void SetValueFormat(std::string format);
    // What the series' figures take besides its points, and where its threshold lines lie (a
    // channel's cell); other series keep the default: no thresholds, no exposure figures.
    const Zelmar::FigureRules& Rules() const { return rules_; }
    void SetRules(const Zelmar::FigureRules& rules);

    size_t Count() const { return xs_.size(); }
    bool Empty() const { return xs_.empty(); }
    double X(size_t i) const { return xs_[i]; }
    double Y(size_t i) const { return ys_[i]; }
    const std::vector<double>& Xs() const { return xs_; }
    const std::vector<double>& Ys() const { return ys_; }

    // Inserts in X order; returns the new point's index. Appending in order costs O(1).
    size_t AddXY(double x, double y);
    void Reserve(size_t n);
    void Clear();
    // Removes every point for which drop(x, y) is true; returns how many went.
    size_t DeleteIf(const std::function<bool(double x, double y)>& drop);

    // Changes when points go or move; appending leaves it and only grows Count().
    uint64_t LayoutVersion() const { return layoutVersion_; }
    // Changes with any change of title, colour, width, flags or axes.
    uint64_t StyleVersion() const { return styleVersion_; }

    // Called after every change (points or style); the chart marks itself dirty.
    void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void StyleChanged();
    void Notify() const {
        if (observer_) observer_();
    }

    std::string title_;
    uint32_t colour_ = 0xFF0000;
    int penWidth_ = 1;
    bool active_ = true;
    int vertAxis_ = kLeftAxis;
    int horizAxis_ = kBottomAxis;
    std::string valueFormat_ = kDefaultValueFormat;
    Zelmar::FigureRules rules_;
    std::vector<double> xs_;
    std::vector<double> ys_;
    uint64_t layoutVersion_ = 0;
    uint64_t styleVersion_ = 0;
    std::function<void()> observer_;
};
