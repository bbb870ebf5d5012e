/*
 * Gives the shared declaration an empty body, so callers need no platform check.
 */
#include "hosts/window/quiet_window_system.h"

namespace kakka {

void quiet_window_system() {}

}  // namespace kakka
