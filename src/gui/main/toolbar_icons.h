#pragma once

#include <QPixmap>

// The pictures of the main window's toolbar, drawn here rather than loaded from files: 40 × 41
// pixels each, on a transparent ground, so they read at a glance on the light toolbar.
namespace toolbar_icons {
constexpr int kWidth = 40;
constexpr int kHeight = 41;

QPixmap Connect();   // polling stopped: a green "start" arrow in a ring
QPixmap Stop();      // polling runs: a red "stop" square in a ring
QPixmap Settings();  // link settings: a gear over a plug cable
QPixmap Report();    // report: a spreadsheet page with a curve
}  // namespace toolbar_icons
