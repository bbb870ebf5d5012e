// Whether the show can have a window here, asked before the menu, and how a window that
// cannot open is told.
#pragma once

#include <optional>
#include <string>

namespace kakka {

// Why no window can open, told before SDL is asked; nothing when one may. On Linux SDL
// finds a window system only through DISPLAY, WAYLAND_DISPLAY or a video driver named by
// hand (SDL_VIDEODRIVER): without one there is no desktop to show it on. Windows has its
// window system always, and no such variable: there SDL's video, started as the window
// opens, is the check, and its error the reason.
std::optional<std::string> window_system_missing();

// Tells the viewer that no window could open for the show (`reason`), and what to do
// instead: on standard error; on Windows, when standard error reaches no one (a program
// started from the desktop has no console), in a message box as well, until it is closed.
void tell_window_failure(const std::string& reason);

}  // namespace kakka
