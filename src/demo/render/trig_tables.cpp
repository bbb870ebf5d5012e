/*
 * Fills the state's two tables from floating-point sine and cosine so that lookups need only
 * integer work; build_trig_tables must run first, as both tables start out zero.
 */
#include "demo/render/trig_tables.h"

#include <cmath>

#include "demo/demo_state.h"

namespace kakka {

namespace {
constexpr double kIndexStep = 0.0495;  // radians per table index

// The remainder keeps the dividend's sign, so the index stays within -127..127: angle 0 gives
// -127, angle 255 gives 0.
int table_index(Int16 angle) {
  return rem_trunc(wrap16(std::int32_t{angle} - 127), 128);
}
}  // namespace

void build_trig_tables(DemoState& state) {
  for (int i = -128; i <= 127; ++i)
    state.sine_table.values[static_cast<std::size_t>(i + 128)] =
        static_cast<std::int8_t>(round_half_away(std::sin(i * kIndexStep) * 127));
  for (int i = -128; i <= 127; ++i)
    state.cosine_table.values[static_cast<std::size_t>(i + 128)] =
        static_cast<std::int8_t>(round_half_away(std::cos(i * kIndexStep) * 127));
}

Int16 sine_lookup(const DemoState& state, Int16 angle) {
  return static_cast<Int16>(div_trunc(state.sine_table.at(table_index(angle)), 5));
}

Int16 cosine_lookup(const DemoState& state, Int16 angle) {
  return static_cast<Int16>(div_trunc(state.cosine_table.at(table_index(angle)), 5));
}

}  // namespace kakka
