#pragma once

#include <QFontMetrics>
#include <QString>

#include "frame/text_utils.h"

// The core's text shortening with widths measured in a real font.
TextWidthFn QtTextWidth(const QFontMetrics& metrics);
// Shortens text with "..." so that it fits width pixels in the metrics' font (the rule of the
// core's FitTextToWidth: unchanged when narrower than width).
QString FitTextToWidth(const QString& text, const QFontMetrics& metrics, int width);
