// Turns the bytes of a module file into a module the decoder plays and the kit's
// ModuleHeader, or a module-load code (table in gdm_check.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "machine/sound_kit.h"

namespace openmpt {
class module;
}

namespace kakka {

struct LoadedModule {
  ModuleLoad code = ModuleLoad::ok;
  std::unique_ptr<openmpt::module> module;  // set when the code is ok
};

// Fills `header` only on success.
LoadedModule load_gdm_module(std::span<const std::uint8_t> file, ModuleHeader& header);

}  // namespace kakka
