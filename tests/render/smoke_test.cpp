/*
 * Builds the trig tables in a fresh state, then checks one cosine lookup and a scripted kit's
 * default music order.
 */
#include <gtest/gtest.h>

#include "app/demo_state.h"
#include "platform/test_doubles.h"
#include "render/trig_tables.h"

namespace kakka {
namespace {

TEST(TrigTablesSmoke, BuildsTheZeroIndex) {
  DemoState state;
  build_trig_tables(state);
  EXPECT_EQ(cosine_lookup(state, 127), 25);
  testing::ScriptedKit kit;
  EXPECT_EQ(kit.music_order(0xFF), 0);
}

}  // namespace
}  // namespace kakka
