/*
 * Counts the processors in the calling thread's affinity mask, or gives 1 on failure.
 */
#include "hosts/record/video/cores.h"

#include <sched.h>

#include <algorithm>

namespace kakka {

int usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

}  // namespace kakka
