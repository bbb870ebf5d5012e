// The one way a show ends early: the first request wins, it throws once, and it is seen
// from another thread's cell or from a check of the host's own.
#include "show/show_interruption.h"

#include <gtest/gtest.h>

namespace kakka {
namespace {

TEST(ShowInterruption, TheFirstRequestWinsAndThrowsOnce) {
  ShowInterruption interruption;
  EXPECT_NO_THROW(interruption.throw_if_requested());
  interruption.request(0);    // window closed
  interruption.request(130);  // Ctrl+C afterwards changes nothing
  try {
    interruption.throw_if_requested();
    FAIL() << "no ShowInterrupted";
  } catch (const ShowInterrupted& interrupted) {
    EXPECT_EQ(interrupted.exit_code, 0);
  }
  // The shutdown that follows runs through the same calls undisturbed.
  EXPECT_NO_THROW(interruption.throw_if_requested());
  EXPECT_TRUE(interruption.requested());
}

TEST(ShowInterruption, SeesWhatTheHostsCheckAndAnotherThreadsCellAsk) {
  int signalled = 0;
  ShowInterruption interruption([&signalled] { return signalled; });
  const auto cell = ShowInterruption::make_cell();
  interruption.watch(cell);
  EXPECT_FALSE(interruption.requested());
  signalled = 143;
  cell->store(0);  // both at once: the check is asked first
  EXPECT_TRUE(interruption.requested());
  EXPECT_THROW(interruption.throw_if_requested(), ShowInterrupted);
  ShowInterruption watched;
  watched.watch(cell);
  try {
    watched.throw_if_requested();
    FAIL() << "no ShowInterrupted";
  } catch (const ShowInterrupted& interrupted) {
    EXPECT_EQ(interrupted.exit_code, 0);
  }
}

}  // namespace
}  // namespace kakka
