#include "hosts/record/video/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace kakka {
namespace {

// The encoders count the cores this process may run on, not the machine's: a process held
// to two cores (taskset -c, a container's limit) gets two.
TEST(UsableCores, FollowTheAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  const int allowed = CPU_COUNT(&before);
  EXPECT_EQ(usable_cores(), allowed);
  if (allowed < 2) GTEST_SKIP() << "this process may run on one core only";
  cpu_set_t two;
  CPU_ZERO(&two);
  int taken = 0;
  for (int core = 0; core < CPU_SETSIZE && taken < 2; ++core) {
    if (CPU_ISSET(core, &before)) {
      CPU_SET(core, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const int counted = usable_cores();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(counted, 2);
}

}  // namespace
}  // namespace kakka
