// Keeps the window system's own complaints off standard error while SDL probes for a
// display.
#pragma once

namespace kakka {

// Once per process; safe to call again. On Linux the Wayland client library writes its
// complaints (no compositor, no XDG_RUNTIME_DIR) straight to standard error, whichever
// display is found at last: its log handler becomes one that says nothing. Windows'
// window system says nothing there, so nothing is done.
void quiet_window_system();

}  // namespace kakka
