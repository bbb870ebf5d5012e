#include "demo/scenes/random_below.h"

#include "demo/demo_state.h"

namespace kakka {

// A 32-bit linear congruential generator (state * 0x08088405 + 1 modulo 2^32), stepped
// once per draw; the draw is the high half of state * n. It starts well from the zero
// state, needs no seeding, and its high bits spread evenly over 0..n-1.
std::uint16_t random_below(DemoState& state, std::uint16_t n) {
  state.random_state = state.random_state * 0x08088405u + 1u;
  return static_cast<std::uint16_t>((std::uint64_t{state.random_state} * n) >> 32);
}

}  // namespace kakka
