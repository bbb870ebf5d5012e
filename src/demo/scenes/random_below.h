// The run's one pseudo-random generator. Its state lives in DemoState and starts at
// zero, so every run draws the same sequence; nothing seeds it from a clock.
#pragma once

#include <cstdint>

namespace kakka {

struct DemoState;

// An integer from 0 to n - 1 (0 when n is 0).
std::uint16_t random_below(DemoState& state, std::uint16_t n);

}  // namespace kakka
