// Everything the PC and the sound kit provide, as the demo's procedures reach it.
#pragma once

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "machine/program_exit.h"
#include "machine/sound_kit.h"

namespace kakka {

struct Machine {
  Display& display;
  Console& console;
  Clock& clock;
  Heap& heap;
  ProgramExit& program_exit;
  SoundKit& kit;
};

}  // namespace kakka
