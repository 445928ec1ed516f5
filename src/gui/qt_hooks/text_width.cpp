/*
 * Lets the core's shortening measure widths in a Qt font. The lambda holds its own copy of the
 * metrics, so it outlives the caller's.
 */
#include "qt_hooks/text_width.h"

TextWidthFn QtTextWidth(const QFontMetrics& metrics) {
    return [metrics](const std::string& s) {
        return metrics.horizontalAdvance(QString::fromStdString(s));
    };
}

QString FitTextToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) < width) return text;
    return QString::fromStdString(FitTextToWidth(text.toStdString(), QtTextWidth(metrics), width));
}
