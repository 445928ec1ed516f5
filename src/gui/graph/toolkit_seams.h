#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "frame/date_time.h"

class QMenu;

// The few services of the window toolkit that the graph frame uses, in one place.
namespace graph_toolkit {

QColor ColourFromBgr(uint32_t bgr);
uint32_t BgrFromColour(const QColor& colour);

// Runs a user command; a failure goes to the application's exception display instead of
// unwinding through Qt's event loop.
void RunGuarded(const std::function<void()>& command) noexcept;

// Enter (true) and leave (false) notifications of a control.
void SubscribeMouseEnterLeave(QWidget* control, std::function<void(QWidget*, bool)> handler);

// Shows a menu at the mouse cursor and returns when it closes.
void PopupAtCursor(QMenu* menu);

// The values the graph settings dialog edits.
struct GraphSettingsValues {
    uint32_t colour = 0xFFFFFF;
    std::string leftTitle;
    std::string leftFormat;
    std::string rightTitle;
    std::string rightFormat;
    std::string dateTimeFormat;
};
// The graph settings dialog; true when the user confirmed (values then hold the new ones).
bool EditGraphSettings(GraphSettingsValues& values);

// The date-time range dialog; true when the user confirmed.
bool AskDateTimeRange(TDateTime& from, TDateTime& to);

}  // namespace graph_toolkit
