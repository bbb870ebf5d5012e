// How many processor cores the encoders may keep busy.
#pragma once

namespace kakka {

// The cores this process may run on (its CPU affinity, as taskset or a container sets it),
// at least 1 even when the system cannot tell.
int usable_cores();

}  // namespace kakka
