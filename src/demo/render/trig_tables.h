// Integer sine and cosine tables, indexed -128..127, and their lookups.
#pragma once

#include <array>
#include <cstdint>

#include "demo/render/numbers.h"

namespace kakka {

struct DemoState;

// Element i (-128..127) is kept at position i + 128.
struct SineTable {
  std::array<std::int8_t, 256> values{};
  std::int8_t at(int i) const { return values[static_cast<std::size_t>(i + 128)]; }
};
struct CosineTable {
  std::array<std::int8_t, 256> values{};
  std::int8_t at(int i) const { return values[static_cast<std::size_t>(i + 128)]; }
};

// SineTable[i] = round(sin(i * 0.0495) * 127), then CosineTable likewise with cos.
void build_trig_tables(DemoState& state);
// Table value at ((a - 127) rem 128), divided by 5 truncating: -25..25.
Int16 sine_lookup(const DemoState& state, Int16 angle);
Int16 cosine_lookup(const DemoState& state, Int16 angle);

}  // namespace kakka
