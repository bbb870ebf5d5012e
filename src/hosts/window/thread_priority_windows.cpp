/*
 * Affects only the calling thread; the result is ignored, so a refusal passes silently.
 */
#include "hosts/window/thread_priority.h"

#include <windows.h>

namespace kakka {

void lower_this_thread_priority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kakka
