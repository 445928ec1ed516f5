#pragma once

#include <cstdint>
#include <functional>

class GraphChart;
class GraphSeries;

// The crosshair of a graph frame: it snaps to the point of its series nearest to the mouse.
class CrossHairHelper {
public:
    explicit CrossHairHelper(GraphChart* chart) : chart_(chart) {}

    void SetColour(uint32_t colourBgr) { colour_ = colourBgr; }
    uint32_t Colour() const { return colour_; }
    void SetSeries(const GraphSeries* series) { series_ = series; }
    const GraphSeries* Series() const { return series_; }
    // Draws the crosshair through the point nearest to the mouse's X (the one drawn before
    // goes); returns that point's index, or -1 when there is none (nothing is drawn then).
    int DrawAt(int mouseX, int mouseY);
    // Erases the crosshair and lets the frame reset its captions.
    void Erase();
    void SetOnErase(std::function<void()> callback) { onErase_ = std::move(callback); }

private:
    GraphChart* chart_;
    const GraphSeries* series_ = nullptr;
    uint32_t colour_ = 0xFF0000;  // blue
    std::function<void()> onErase_;
};
