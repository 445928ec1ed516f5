#pragma once

#include <string>

// Texts and tick steps of the chart's axes: X as date-times (day counts), Y as numbers.

// FormatDateTime for any axis value: a value outside the calendar (years 1 … 9999) or not a
// number is written as a plain number instead.
std::string AxisDateTimeText(const std::string& pattern, double dayCount);
// The text of an X range editor: "0" for 0, else AxisDateTimeText.
std::string EditorDateTimeText(const std::string& pattern, double dayCount);

// How many labels fit an axis of axisPixels when each takes labelPixels and the gap between
// two labels is at least separationPercent of a label (at least 1).
int MaxLabelCount(int axisPixels, int labelPixels, int separationPercent);

// A readable date-time step in days (milliseconds … seconds, minutes, hours, days, months,
// years) giving at most maxTicks ticks over rangeDays.
double DateTimeTickStep(double rangeDays, int maxTicks);
// A step of 1, 2 or 5 times a power of ten, at least minStep, giving at most maxTicks ticks.
double ValueTickStep(double range, int maxTicks, double minStep);

// A time difference (days) as the delta cursor shows it: "ч:мм:сс" ("1:05:00"), with the whole
// days in front when it is longer ("2 д 3:04:05"); a negative one starts with "-". Whole seconds.
std::string DeltaTimeText(double days);
