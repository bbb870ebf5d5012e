/*
 * Judges from environment variables alone whether a window may open, and reports a failure on
 * standard error.
 */
#include "hosts/window/window_system.h"

#include <cstdio>
#include <cstdlib>

namespace kakka {

std::optional<std::string> window_system_missing() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    // Set but empty counts as unset; one non-empty value is enough, even if its display is
    // unreachable.
    if (value != nullptr && *value != '\0') return std::nullopt;
  }
  return "no display found; neither DISPLAY nor WAYLAND_DISPLAY leads to one";
}

void tell_window_failure(const std::string& reason) {
  // The reason lands inside parentheses, hence its wording without a full stop.
  std::fprintf(stderr,
               "kakkademo: cannot open a window for the show (%s).\n"
               "Run it on a desktop, or record it without a window: kakkademo --capture DIR\n",
               reason.c_str());
}

}  // namespace kakka
