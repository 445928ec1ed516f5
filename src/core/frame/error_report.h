#pragma once

#include <string>

#include "frame/my_exception.h"

// Only inside a catch(...) handler, where the failure cannot be passed on (destructors,
// shutdown steps): prints the exception chain in red on the console (with the places in the
// source) and, with withBox, shows its messages in an owner-less box captioned "ЗЕЛМАР". Never
// throws.
void ReportCurrentException(const FileLine& where, bool withBox) noexcept;

// For a failure nobody can be handed (a call sent from the worker failed on the UI thread, and
// the worker blocked in it cannot be unwound): the text in red on the console, an owner-less
// error box with caption and taskbar title, the run's log dumped (it is what a service engineer
// sends in), then the process ends with exit code 1.
[[noreturn]] void EndProcessWithReport(const std::string& text, const std::string& caption,
                                       const std::string& taskbarTitle) noexcept;
