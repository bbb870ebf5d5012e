// The demo's song, "kakka.gdm", and its short fixture twin.
#pragma once

#include "gdm/module.h"

namespace kakka::compose {

// Channel roles; the pan map follows them.
enum Channel : int {
  kLeadChannel = 0,
  kCounterChannel,  // echo, bell doubling or counter-line
  kBassChannel,
  kChipChannel,  // arpeggio chords
  kPadChannel,
  kKickChannel,
  kSnareChannel,
  kHatChannel,  // hi-hat, crash and the tempo changes
  kChannelCount,
};

// The show waits for these orders: the break starts at order 2, the three
// sections at 3, 7 and 11, the ending at 15, and the show stops as 16 begins.
inline constexpr int kBreakOrder = 2;
inline constexpr int kFirstSectionOrder = 3;
inline constexpr int kEndingOrder = 15;
inline constexpr int kFinalOrder = 16;
inline constexpr int kOrderCount = 17;

gdm::Module compose_song();

// The same 17 orders with each pattern cut to its first few rows: the whole
// song in under five seconds, for tests of order changes.
gdm::Module compose_fixture();

}  // namespace kakka::compose
