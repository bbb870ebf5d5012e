// Everything the PC and the sound kit provide, as the demo's procedures reach it.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/program_exit.h"
#include "sound/sound_kit.h"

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
