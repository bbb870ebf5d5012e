/*
 * Tests the sine and cosine tables, indexed from -128 to 127, and the lookups that read them. The
 * tables are built into a new DemoState before any lookup, since the lookups read what that state
 * holds. Table values are checked at chosen indices, lookups at angles where remainder, wrap and
 * division matter, and finally the range of results over every 16-bit angle.
 */
#include "demo/render/trig_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "demo/demo_state.h"

namespace kakka {
namespace {

struct TableEntry {
  int index;
  int sine;
  int cosine;
};

class TrigTables : public ::testing::TestWithParam<TableEntry> {
 protected:
  void SetUp() override { build_trig_tables(state); }
  DemoState state;
};

TEST_P(TrigTables, HoldTheRoundedValues) {
  const TableEntry e = GetParam();
  EXPECT_EQ(state.sine_table.at(e.index), e.sine);
  EXPECT_EQ(state.cosine_table.at(e.index), e.cosine);
}

// One cycle spans 127 entries, so indices -127, 0 and 127 agree on sine 0 and cosine 127.
INSTANTIATE_TEST_SUITE_P(CheckValues, TrigTables,
                         ::testing::Values(TableEntry{-128, -7, 127}, TableEntry{-127, 0, 127},
                                           TableEntry{-64, 3, -127}, TableEntry{-32, -127, -2},
                                           TableEntry{0, 0, 127}, TableEntry{1, 6, 127},
                                           TableEntry{32, 127, -2}, TableEntry{63, 3, -127},
                                           TableEntry{64, -3, -127}, TableEntry{127, 0, 127}));

struct Lookup {
  Int16 angle;
  Int16 sine;    // kSkip where the case is about the cosine only
  Int16 cosine;  // likewise
};
// 99 cannot clash with a real expectation, because lookups stay within 25 either way.
constexpr Int16 kSkip = 99;

class TrigLookups : public ::testing::TestWithParam<Lookup> {
 protected:
  void SetUp() override { build_trig_tables(state); }
  DemoState state;
};

TEST_P(TrigLookups, TakeTheTruncatedRemainderAndDivideTowardZero) {
  const Lookup c = GetParam();
  if (c.sine != kSkip) {
    EXPECT_EQ(sine_lookup(state, c.angle), c.sine);
  }
  if (c.cosine != kSkip) {
    EXPECT_EQ(cosine_lookup(state, c.angle), c.cosine);
  }
}

// The index is the remainder of d = angle - 127 by 128, taking the sign of d, and the entry is
// then divided by 5. Angle 95 gives d = -32, entry -127 and result -25, where flooring would give
// -26.
INSTANTIATE_TEST_SUITE_P(Angles, TrigLookups,
                         ::testing::Values(Lookup{127, 0, 25},       // index 0
                                           Lookup{159, 25, kSkip},   // index 32, value 127
                                           Lookup{95, -25, kSkip},   // index -32: -127 div 5 is -25
                                           Lookup{126, -1, kSkip},   // index -1: -6 div 5 is -1
                                           Lookup{-1, 0, kSkip},     // d = -128, remainder 0
                                           Lookup{0, 0, kSkip},      // index -127
                                           Lookup{191, kSkip, -25},  // index 64, value -127
                                           Lookup{-32768, 1,
                                                  kSkip},     // d wraps to 32641, remainder 1
                                           Lookup{1, 1, 25},  // index -126
                                           Lookup{-1, kSkip, 25}));  // index 0

TEST(TrigLookupRange, StaysWithin25) {
  DemoState state;
  build_trig_tables(state);
  // The counter is an int because a 16-bit one could never exceed 32767 and end the loop.
  for (int a = -32768; a <= 32767; ++a) {
    const Int16 angle = static_cast<Int16>(a);
    ASSERT_LE(std::abs(sine_lookup(state, angle)), 25);
    ASSERT_LE(std::abs(cosine_lookup(state, angle)), 25);
  }
}

}  // namespace
}  // namespace kakka
