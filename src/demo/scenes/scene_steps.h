// What every scene shares: the end test against the song position, and the loops whose
// index lives in a DemoState counter (which keeps the last value, as later steps expect).
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace kakka {

// The song-position query that closes a frame of scenes 2 to 7: only equality ends a scene.
inline bool song_reached(Machine& machine, std::uint8_t awaited_order) {
  return machine.kit.music_order(0xFF) == awaited_order;
}

}  // namespace kakka
