// The kit's load codes as GoogleTest prints them: their numbers.
#pragma once

#include <ostream>

#include "machine/sound_kit.h"

namespace kakka {

inline void PrintTo(DriverLoad code, std::ostream* out) {
  *out << "DriverLoad " << static_cast<int>(code);
}
inline void PrintTo(ModuleLoad code, std::ostream* out) {
  *out << "ModuleLoad " << static_cast<int>(code);
}

}  // namespace kakka
