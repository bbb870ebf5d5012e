#include <gtest/gtest.h>

#include "app/demo_state.h"
#include "render/trig_tables.h"

namespace kakka {
namespace {

TEST(TrigTablesSmoke, BuildsTheZeroIndex) {
  DemoState state;
  build_trig_tables(state);
  EXPECT_EQ(cosine_lookup(state, 127), 25);
}

}  // namespace
}  // namespace kakka
