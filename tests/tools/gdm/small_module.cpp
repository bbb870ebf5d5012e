/*
 * Builds by hand the module that the writer tests encode and read back. Their expected values
 * repeat its numbers, so a change here must be carried over to them.
 */
#include "small_module.h"

namespace kakka::testing {

using gdm::Cell;
using gdm::Command;
using gdm::Effect;
using gdm::Pitch;

gdm::Module small_module() {
  gdm::Module m;
  m.title = "writer test";
  m.channel_pans = {2, 13, 8};
  m.speed = 6;
  m.tempo = 125;

  gdm::Sample square;
  square.name = "square";
  // Half the wave lies 64 above 0x80 and half 64 below.
  for (int i = 0; i < 64; ++i) square.data.push_back(i < 32 ? 0xC0 : 0x40);
  square.loop_start = 16;
  square.volume = 50;
  gdm::Sample thump;
  thump.name = "thump";
  thump.data.assign(1000, 0xA0);
  thump.c4_rate = 16000;
  m.samples = {square, thump};

  gdm::Pattern first;
  // Samples are numbered from 1 in a cell; 0 means none, as in the note cut on row 8.
  first.events = {
      {0, 0, Cell{Pitch{4, 0}, 1, Effect{Command::kVibrato, 0x42}, std::nullopt}},
      {0, 2, Cell{Pitch{2, 9}, 2, std::nullopt, 40}},
      {4, 1, Cell{Pitch{7, 11}, 1, Effect{Command::kArpeggio, 0x47}, 20}},
      {8, 0, Cell{std::nullopt, 0, Effect{Command::kNoteCut, 3}, std::nullopt}},
      {63, 2, Cell{Pitch{0, 0}, 2, std::nullopt, std::nullopt}},
  };
  gdm::Pattern short_one;
  short_one.rows = 16;
  // Row 15 has no effect of its own, and the writer puts the pattern break there.
  short_one.events = {
      {0, 1, Cell{Pitch{5, 4}, 2, Effect{Command::kSetTempo, 150}, std::nullopt}},
      {15, 0, Cell{Pitch{3, 7}, 1, std::nullopt, std::nullopt}},
  };
  m.patterns = {first, short_one};
  m.orders = {0, 1, 0};
  return m;
}

}  // namespace kakka::testing
