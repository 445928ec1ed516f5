#pragma once

#include <string>

// The desktop program: the application object, the hooks of the core on Qt, the control system
// and the transfer manager, the main window and its message loop, in the start-up order of the
// core (RunApplication), and the shutdown that writes the settings and the log. SIGINT and
// SIGTERM close the main window, so the shutdown runs as after a close by the user. Returns the
// process's exit code.
int RunDesktopProgram(int argc, char** argv);

// Whether a window system can be reached (Qt's platform named, or an X11 or Wayland display);
// "" when it can, else the reason in the user's words.
std::string NoDisplayReason();
