// A small valid module for the writer's tests: three channels, two samples (one
// looped), two patterns, three orders.
#pragma once

#include "gdm/module.h"

namespace kakka::testing {

gdm::Module small_module();

}  // namespace kakka::testing
