#include "kit/order_timeline.h"

#include <gtest/gtest.h>

namespace kakka {
namespace {

// Marks are forgotten only up to the one in force: a question about the frame that led to
// the forgetting, or any later one, still finds its order, never the 0 of "before the
// first mark".
TEST(OrderTimeline, ForgettingKeepsTheOrderInForce) {
  OrderTimeline timeline;
  timeline.mark(0, 0);
  timeline.mark(1000, 1);
  timeline.mark(2000, 2);
  timeline.mark(3000, 3);
  struct Case {
    std::uint64_t forget_before;
    std::uint64_t asked;
    std::uint8_t order;
  };
  const Case kCases[] = {
      {999, 999, 0},   {1000, 1000, 1}, {1500, 1500, 1}, {1500, 1999, 1},
      {2500, 2500, 2}, {2500, 2999, 2}, {2999, 3000, 3}, {9000, 9000, 3},
  };
  for (const Case& c : kCases) {
    timeline.forget_before(c.forget_before);
    EXPECT_EQ(timeline.order_at(c.asked), c.order)
        << "forgotten before " << c.forget_before << ", asked " << c.asked;
  }
  ASSERT_EQ(timeline.marks().size(), 1u);
  EXPECT_EQ(timeline.marks().front().order, 3);
}

}  // namespace
}  // namespace kakka
