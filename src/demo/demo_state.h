// The program-wide state: one instance for the whole run, all zero at start.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "demo/render/numbers.h"
#include "demo/render/trig_tables.h"
#include "machine/sound_kit.h"

namespace kakka {

struct FrameBuffer;

struct SoundSettings {
  std::string driver_file;           // code page 437, at most 255 characters
  std::uint16_t base_port = 0;       // 0xFFFF asks the driver to detect it
  std::uint8_t irq = 0;              // 0xFF asks the driver to detect it
  std::uint8_t dma = 0;              // 0xFF asks the driver to detect it
  std::uint16_t sample_rate = 0;     // the over-rate (45) until the output starts
  std::uint16_t buffer_size = 0;
  std::int16_t module_handle = 0;    // -1 while no module file is open
  std::uint16_t load_flags = 0;
  std::uint16_t channel_count = 0;
  ModuleHeader module_header{};
};

struct DemoState {
  FrameBuffer* frame_buffer = nullptr;
  Int16 tick = 0;
  Int16 loop_i = 0;
  Int16 loop_j = 0;
  Int16 offset_a = 0;
  Int16 offset_b = 0;
  Int16 pattern_row = 0;
  double phase_a = 0.0;
  SineTable sine_table{};
  CosineTable cosine_table{};
  SoundSettings sound{};
  std::uint32_t random_state = 0;  // the run's one pseudo-random generator
};

}  // namespace kakka
