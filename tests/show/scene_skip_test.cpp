// The skip to a later scene: its own clock, moved by copies and waits until the hand-over.
#include "show/scene_skip.h"

#include <gtest/gtest.h>

#include <vector>

namespace kakka {
namespace {

TEST(SceneSkip, SceneOneSkipsNothing) {
  SceneSkip skip(1);
  EXPECT_FALSE(skip.skipping());
  skip.frame_copied();
  skip.waited(5);
  EXPECT_EQ(skip.time(), 0);
}

TEST(SceneSkip, CopiesAndWaitsMoveItsClockUntilTheHandOverToTheScene) {
  SceneSkip skip(3);
  std::vector<std::int64_t> told;
  skip.on_handover([&](std::int64_t time) { told.push_back(time); });
  skip.on_handover([&](std::int64_t time) { told.push_back(-time); });
  skip.scene_begins(1);
  skip.frame_copied();
  skip.frame_copied();
  skip.scene_begins(2);
  skip.waited(5);
  EXPECT_TRUE(skip.skipping());
  EXPECT_TRUE(told.empty());
  const std::int64_t at = 2 * VirtualClock::kUnitsPerRefresh + 5 * VirtualClock::kUnitsPerMillisecond;
  EXPECT_EQ(skip.time(), at);
  skip.scene_begins(3);
  EXPECT_FALSE(skip.skipping());
  EXPECT_EQ(told, (std::vector<std::int64_t>{at, -at}));  // each listener, in order, once
  skip.frame_copied();
  skip.waited(7);
  skip.scene_begins(4);
  EXPECT_EQ(skip.time(), at);  // it stands still from the hand-over on
  EXPECT_EQ(told.size(), 2u);
}

TEST(SceneSkip, StartsAgainFromTimeZeroForAnotherRun) {
  SceneSkip skip(2);
  int handovers = 0;
  skip.on_handover([&](std::int64_t) { ++handovers; });
  skip.frame_copied();
  skip.scene_begins(2);
  skip.start_again();
  EXPECT_TRUE(skip.skipping());
  EXPECT_EQ(skip.time(), 0);
  skip.waited(1);
  skip.scene_begins(2);
  EXPECT_EQ(handovers, 2);
  EXPECT_EQ(skip.time(), VirtualClock::kUnitsPerMillisecond);
}

}  // namespace
}  // namespace kakka
