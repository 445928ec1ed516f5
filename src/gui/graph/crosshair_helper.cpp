/*
 * Snaps the crosshair to the series point nearest the mouse's X through NearestPointIndex, and
 * erases it, calling the frame's callback, when no point pair surrounds that X.
 */
#include "graph/crosshair_helper.h"

#include "graph/chart_helpers.h"
#include "graph/graph_chart.h"

int CrossHairHelper::DrawAt(int mouseX, int /*mouseY*/) {
    if (!series_) return -1;
    const int index = NearestPointIndex(*series_, chart_->XAtPixel(mouseX));
    // The mouse is outside the series' X span, or the series has fewer than two points, so any
    // crosshair still drawn is erased.
    if (index < 0) {
        chart_->EraseCrossHair();
        return -1;
    }
    chart_->DrawCrossHair(chart_->PixelOf(*series_, static_cast<size_t>(index)), colour_);
    return index;
}

void CrossHairHelper::Erase() {
    chart_->EraseCrossHair();
    if (onErase_) onErase_();
}
