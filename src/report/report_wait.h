#pragma once

#include "transfer/wait_window.h"

// Gets a freshly shown wait window on the screen before the report takes the UI thread. A
// new window is only drawn after the window system has exposed it, and that arrives as an
// event; so the window-system events are served here, with the events the program posted to
// itself, and nothing else: no user input, no socket notifier (the worker's calls come that
// way), no timer. Does nothing for a wait window that is not a widget.
void PaintWaitWindowNow(WaitWindow& wait);
