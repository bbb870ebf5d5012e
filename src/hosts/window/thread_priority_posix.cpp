#include "hosts/window/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace kakka {

namespace {
constexpr int kLowerNiceness = 5;
}  // namespace

void lower_this_thread_priority() {
  // On Linux a thread's niceness is its own, set through its thread id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowerNiceness);
}

}  // namespace kakka
