/*
 * Counts the set bits of the process's affinity mask: 0b1011 gives 3, a failed query or empty mask
 * 1.
 */
#include "hosts/record/video/cores.h"

#include <windows.h>

#include <algorithm>
#include <bit>

namespace kakka {

int usable_cores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  return std::max(1, std::popcount(static_cast<unsigned long long>(process_mask)));
}

}  // namespace kakka
