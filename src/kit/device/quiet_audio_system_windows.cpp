/*
 * Supplies an empty body, so callers need no platform test.
 */
#include "kit/device/quiet_audio_system.h"

namespace kakka {

void quiet_audio_system() {}

}  // namespace kakka
