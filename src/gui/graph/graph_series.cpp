/*
 * Keeps a series' points as two parallel vectors sorted by X, together with its style fields, and
 * calls one observer after each change. The style setters that bump the style version return early
 * when the value is unchanged, so repeated calls cause no redraw. Point changes bump the layout
 * version only when existing indices shift or points go, so a chart can tell a cheap append from a
 * full relayout.
 */
#include "graph/graph_series.h"

#include <algorithm>

GraphSeries::GraphSeries(std::string title) : title_(std::move(title)) {}

// The version is bumped before the observer runs, so an observer that reads StyleVersion() already
// sees the new value.
void GraphSeries::StyleChanged() {
    ++styleVersion_;
    Notify();
}

void GraphSeries::SetTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    StyleChanged();
}

void GraphSeries::SetColour(uint32_t colour) {
    // Only the low 24 bits (the blue, green and red bytes) are kept, so colours that differ only
    // in the top byte compare equal and notify nothing.
    colour &= 0xFFFFFF;
    if (colour == colour_) return;
    colour_ = colour;
    StyleChanged();
}

void GraphSeries::SetPenWidth(int width) {
    if (width == penWidth_) return;
    penWidth_ = width;
    StyleChanged();
}

void GraphSeries::SetActive(bool active) {
    if (active == active_) return;
    active_ = active;
    StyleChanged();
}

void GraphSeries::SetVertAxis(int axis) {
    if (axis == vertAxis_) return;
    vertAxis_ = axis;
    StyleChanged();
}

void GraphSeries::SetHorizAxis(int axis) {
    if (axis == horizAxis_) return;
    horizAxis_ = axis;
    StyleChanged();
}

void GraphSeries::SetValueFormat(std::string format) {
    valueFormat_ = std::move(format);
}

void GraphSeries::SetRules(const Zelmar::FigureRules& rules) {
    if (rules == rules_) return;
    rules_ = rules;
    StyleChanged();
}

size_t GraphSeries::AddXY(double x, double y) {
    size_t at = xs_.size();
    // An X not below the last one appends and keeps every existing index; a smaller X goes after
    // any equal X (upper_bound) and shifts later points, so the layout version moves. Example: xs
    // 1, 3, 5 and x = 3 give at = 2.
    if (!xs_.empty() && x < xs_.back()) {
        at = static_cast<size_t>(std::upper_bound(xs_.begin(), xs_.end(), x) - xs_.begin());
        ++layoutVersion_;
    }
    xs_.insert(xs_.begin() + static_cast<ptrdiff_t>(at), x);
    ys_.insert(ys_.begin() + static_cast<ptrdiff_t>(at), y);
    Notify();
    return at;
}

void GraphSeries::Reserve(size_t n) {
    xs_.reserve(n);
    ys_.reserve(n);
}

void GraphSeries::Clear() {
    if (xs_.empty()) return;
    xs_.clear();
    ys_.clear();
    ++layoutVersion_;
    Notify();
}

size_t GraphSeries::DeleteIf(const std::function<bool(double x, double y)>& drop) {
    size_t out = 0;
    // Compacts in place and keeps the survivors' order, so X stays sorted; when nothing is
    // dropped, neither version nor observer is touched.
    for (size_t i = 0; i < xs_.size(); ++i) {
        if (drop(xs_[i], ys_[i])) continue;
        xs_[out] = xs_[i];
        ys_[out] = ys_[i];
        ++out;
    }
    const size_t removed = xs_.size() - out;
    if (removed == 0) return 0;
    xs_.resize(out);
    ys_.resize(out);
    ++layoutVersion_;
    Notify();
    return removed;
}
