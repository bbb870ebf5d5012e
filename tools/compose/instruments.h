// The song's instruments, every one made here from waveforms and noise.
#pragma once

#include <vector>

#include "gdm/module.h"

namespace kakka::compose {

// Sample numbers as the patterns name them (1-based).
enum Instrument : int {
  kLead = 1,  // 25 % pulse, the carol's voice
  kBell,      // FM bell, rings out
  kBass,      // soft sawtooth
  kPadMajor,  // slow major triad, chorused
  kPadMinor,  // slow minor triad, chorused
  kChip,      // square for arpeggios
  kFlute,     // near-sine for the quiet section
  kKick,
  kSnare,
  kHat,
  kCrash,
  kInstrumentCount = kCrash,
};

std::vector<gdm::Sample> make_instruments();

}  // namespace kakka::compose
