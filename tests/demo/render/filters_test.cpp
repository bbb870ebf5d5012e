/*
 * Checks the in-place blur and spread passes from three sides. Worked pictures start from one
 * bright pixel and compare the smeared bytes with values that can be traced by hand. Pairs of
 * shift sources run over equal random stores to show where the divided shift changes. Last, each
 * pass is compared byte for byte with its counterpart in the literal namespace. The tests look at
 * the whole 65536-byte store, so a stray write past the 320 by 200 picture shows up as well.
 */
#include "demo/render/filters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "support/literal_render.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/render_fixture.h"

namespace kakka {
namespace {

using test::count_non_zero;
using test::fill_random;
using test::make_buffer;
using test::pixel;

// Consecutive pixels of one row, from `first_column` on.
struct Run {
  int row;
  int first_column;
  std::vector<int> values;
};

// Failures are non-fatal, so the remaining pixels still report, each with its row and column. Only
// the listed pixels are compared; callers add a count of lit pixels to catch strays elsewhere.
void expect_runs(FrameBuffer& buffer, const std::vector<Run>& runs) {
  for (const Run& run : runs)
    for (std::size_t i = 0; i < run.values.size(); ++i) {
      const int column = run.first_column + static_cast<int>(i);
      EXPECT_EQ(pixel(buffer, column, run.row), run.values[i])
          << "row " << run.row << ", column " << column;
    }
}

// A single bright pixel on an otherwise black store.
std::unique_ptr<FrameBuffer> one_pixel(std::uint8_t value) {
  auto buffer = make_buffer();
  pixel(*buffer, 100, 100) = value;
  return buffer;
}

TEST(Filters, LeaveAnAllZeroStoreZero) {
  auto buffer = make_buffer();
  spread_filter_a(*buffer, 3, -2, 0);
  spread_filter_b(*buffer, 0);
  box_blur(*buffer, 40);
  EXPECT_EQ(count_non_zero(*buffer), 0);
}

TEST(BoxBlur, ShiftZeroSmearsInPlaceAsOnePass) {
  auto buffer = one_pixel(180);
  box_blur(*buffer, 0);
  EXPECT_EQ(count_non_zero(*buffer), 17);
  // Each byte is a ninth of a three by three sum, and the pass reads what it has already written.
  // Row 99 gives 180 div 9 = 20, then (20 + 180) div 9 = 22, then (22 + 180) div 9 = 22, then 22
  // div 9 = 2. The runs hold 4 + 5 + 5 + 3 = 17 pixels, so with the count they pin the whole
  // store.
  expect_runs(*buffer, {{99, 99, {20, 22, 22, 2}},
                        {100, 98, {2, 24, 29, 8, 3}},
                        {101, 98, {2, 6, 7, 5, 1}},
                        {102, 99, {1, 2, 1}}});
}

TEST(BoxBlur, ShiftFourMovesEveryWriteFourBytesOn) {
  auto buffer = one_pixel(180);
  box_blur(*buffer, 40);
  EXPECT_EQ(count_non_zero(*buffer), 29);
  // 40 div 9 gives the shift 4, so the step at column 96 writes its black result over the bright
  // pixel before the later steps of row 100 can read it.
  EXPECT_EQ(pixel(*buffer, 100, 100), 0);
  // The three 20s of row 99 land at columns 103 to 105 and are read again by the steps at 102 to
  // 106, which yield 20 div 9 = 2, 40 div 9 = 4, 60 div 9 = 6, 42 div 9 = 4 and 26 div 9 = 2.
  expect_runs(*buffer, {{99, 103, {20, 20, 20, 2, 4, 6, 4, 2, 1, 1, 1}},
                        {100, 106, {2, 4, 6, 4, 3, 2, 3, 2, 1, 1, 1}},
                        {101, 111, {1, 1, 1, 1, 1, 1, 1}}});
}

TEST(BoxBlur, ShiftTwentyEightLeavesFadingCopiesToTheRight) {
  auto buffer = one_pixel(180);
  box_blur(*buffer, 255);
  EXPECT_EQ(count_non_zero(*buffer), 26);
  expect_runs(*buffer, {{99, 127, {20, 20, 20}}});
  // Every lit pixel lies in one of the four groups.
  struct Group {
    int first_column, last_column, first_row, last_row;
  };
  // 255 div 9 = 28, so a group sits 28 columns beyond the steps that read the one before it: the
  // 20s at 127 to 129 are seen by the steps at 126 to 130, which write 154 to 158.
  const Group groups[] = {
      {127, 129, 99, 99}, {154, 158, 99, 100}, {182, 186, 99, 101}, {212, 212, 100, 101}};
  for (int index = 0; index < 65536; ++index) {
    if (buffer->store[static_cast<std::size_t>(index)] == 0) continue;
    const int row = index / 320, column = index % 320;
    bool inside = false;
    for (const Group& g : groups)
      inside = inside || (column >= g.first_column && column <= g.last_column &&
                          row >= g.first_row && row <= g.last_row);
    EXPECT_TRUE(inside) << "row " << row << ", column " << column;
  }
}

TEST(SpreadFilterB, OnePixelLeavesAPlumeBelowIt) {
  auto buffer = one_pixel(200);
  spread_filter_b(*buffer, 0);
  EXPECT_EQ(count_non_zero(*buffer), 523);
  // This pass divides its nine-tap sum by 4, so light grows as it travels. Row 99 starts with 200
  // div 4 = 50, (50 + 200) div 4 = 62 and (62 + 200) div 4 = 65; row 100 reaches (50 + 62 + 65 +
  // 81 + 200) div 4 = 114.
  expect_runs(*buffer,
              {{99, 99, {50, 62, 65, 16, 4, 1}}, {100, 98, {12, 81, 114, 64, 37, 14, 4, 1}}});
  // The start values lie outside the possible rows and columns, so the first lit pixel replaces
  // all four.
  int top = 1000, bottom = -1, left = 1000, right = -1;
  for (int index = 0; index < 65536; ++index) {
    if (buffer->store[static_cast<std::size_t>(index)] == 0) continue;
    top = std::min(top, index / 320);
    bottom = std::max(bottom, index / 320);
    left = std::min(left, index % 320);
    right = std::max(right, index % 320);
  }
  EXPECT_EQ(top, 99);
  EXPECT_EQ(bottom, 136);
  EXPECT_EQ(left, 96);
  EXPECT_EQ(right, 115);
}

TEST(SpreadFilters, NineTapsOf255StoreTheLowByteOfTheQuarter) {
  // Step 0 of a pass over a store of 255 everywhere reads nine taps of 255 and writes
  // 2295 div 4 = 573, stored as 61, at index 320, which no later step writes.
  auto buffer = make_buffer();
  buffer->store.fill(255);
  spread_filter_b(*buffer, 0);
  EXPECT_EQ(buffer->store[320], 61);
  buffer->store.fill(255);
  // On a uniform store the displacements do not matter to step 0: whichever bytes its taps reach
  // hold 255.
  spread_filter_a(*buffer, -4, 5, 0);
  EXPECT_EQ(buffer->store[320], 61);
}

// Two shift sources that give the same shift give the same bytes, and neighbouring
// shifts do not: the quotient truncates toward zero.
struct ShiftPair {
  Int16 first;
  Int16 second;
  bool same_shift;
  friend std::ostream& operator<<(std::ostream& out, const ShiftPair& p) {
    return out << p.first << " and " << p.second;
  }
};

class SpreadShift : public ::testing::TestWithParam<ShiftPair> {};
class BoxShift : public ::testing::TestWithParam<ShiftPair> {};

template <typename Pass>
bool same_result(Int16 first, Int16 second, Pass pass) {
  // Both stores start from the same seed, so differing results can only come from the shift
  // source.
  auto a = make_buffer(), b = make_buffer();
  fill_random(*a, 7);
  fill_random(*b, 7);
  pass(*a, first);
  pass(*b, second);
  return a->store == b->store;
}

TEST_P(SpreadShift, DividesBy1222TowardZero) {
  const ShiftPair pair = GetParam();
  EXPECT_EQ(
      same_result(pair.first, pair.second, [](FrameBuffer& f, Int16 s) { spread_filter_b(f, s); }),
      pair.same_shift);
  EXPECT_EQ(same_result(pair.first, pair.second,
                        [](FrameBuffer& f, Int16 s) { spread_filter_a(f, 2, -3, s); }),
            pair.same_shift);
}

// 1221 div 1222 = 0 and 1222 div 1222 = 1 mark one edge; 2443 still gives 1, being one short of
// 2444. The negative pairs tell truncation from flooring: -1221 must give 0, where flooring would
// give -1.
INSTANTIATE_TEST_SUITE_P(Sources, SpreadShift,
                         ::testing::Values(ShiftPair{0, 1221, true}, ShiftPair{1221, 1222, false},
                                           ShiftPair{1222, 2443, true}, ShiftPair{-1221, 0, true},
                                           ShiftPair{-1222, -2443, true},
                                           ShiftPair{-1222, -1221, false}));

TEST_P(BoxShift, DividesByNineTowardZero) {
  const ShiftPair pair = GetParam();
  EXPECT_EQ(same_result(pair.first, pair.second, [](FrameBuffer& f, Int16 s) { box_blur(f, s); }),
            pair.same_shift);
}

INSTANTIATE_TEST_SUITE_P(Sources, BoxShift,
                         ::testing::Values(ShiftPair{0, 8, true}, ShiftPair{8, 9, false},
                                           ShiftPair{9, 17, true}, ShiftPair{-8, 0, true},
                                           ShiftPair{-9, -17, true}, ShiftPair{-9, -8, false}));

// The fast passes give the bytes of the plain ascending loop, on random stores whose
// bytes past the frame buffer proper are random too.
struct SpreadCase {
  Int16 displacement_a;
  Int16 displacement_b;
  Int16 shift_source;
  friend std::ostream& operator<<(std::ostream& out, const SpreadCase& c) {
    return out << "displacements " << c.displacement_a << ", " << c.displacement_b
               << ", shift source " << c.shift_source;
  }
};

class SpreadAgainstLiteral : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadAgainstLiteral, GivesTheSameBytes) {
  const SpreadCase c = GetParam();
  auto fast = make_buffer(), literal = make_buffer();
  for (std::uint32_t seed : {1u, 2u}) {
    fill_random(*fast, seed);
    fill_random(*literal, seed);
    spread_filter_a(*fast, c.displacement_a, c.displacement_b, c.shift_source);
    literal::spread_filter_a(*literal, c.displacement_a, c.displacement_b, c.shift_source);
    ASSERT_EQ(fast->store, literal->store) << "spread_filter_a, seed " << seed;
    // spread_filter_b takes no displacements, so it is compared only in the cases where both are
    // 0.
    if (c.displacement_a != 0 || c.displacement_b != 0) continue;
    fill_random(*fast, seed);
    fill_random(*literal, seed);
    spread_filter_b(*fast, c.shift_source);
    literal::spread_filter_b(*literal, c.shift_source);
    ASSERT_EQ(fast->store, literal->store) << "spread_filter_b, seed " << seed;
  }
}

// The first grid gives 5 x 5 x 11 = 275 cases and the second 9 x 3 x 3 = 81, so 356 in all.
std::vector<SpreadCase> spread_cases() {
  std::vector<SpreadCase> cases;
  const Int16 sources[] = {0, 255, 1221, 1222, 2444, 3666, 12220, 32767, -1222, -2444, -32768};
  for (Int16 a : {-6, -1, 0, 1, 6})
    for (Int16 b : {-6, -1, 0, 1, 6})
      for (Int16 source : sources) cases.push_back({a, b, source});
  // Displacements far beyond what the scenes pass, which wrap or reach other rows.
  for (Int16 a : {-32768, -640, -320, -65, -64, 64, 319, 641, 32767})
    for (Int16 b : {-320, 0, 320})
      for (Int16 source : {0, 1222, -1222}) cases.push_back({a, b, source});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Parameters, SpreadAgainstLiteral, ::testing::ValuesIn(spread_cases()));

class BoxAgainstLiteral : public ::testing::TestWithParam<Int16> {};

TEST_P(BoxAgainstLiteral, GivesTheSameBytes) {
  auto fast = make_buffer(), literal = make_buffer();
  for (std::uint32_t seed : {3u, 4u}) {
    fill_random(*fast, seed);
    fill_random(*literal, seed);
    box_blur(*fast, GetParam());
    literal::box_blur(*literal, GetParam());
    ASSERT_EQ(fast->store, literal->store) << "seed " << seed;
  }
}

// The list takes both sides of a step, such as 152 (shift 16) and 153 (shift 17), and whole rows:
// 5760 div 9 = 640 moves the writes by exactly two.
INSTANTIATE_TEST_SUITE_P(ShiftSources, BoxAgainstLiteral,
                         ::testing::Values(0, 8, 9, 18, 20, 27, 36, 40, 144, 152, 153, 162, 255,
                                           1000, 2700, 2709, 5760, 32767, -9, -18, -40, -255, -567,
                                           -576, -2000, -32768));

}  // namespace
}  // namespace kakka
