// The headless capture: every frame of the show as a PNG file and a timeline of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/silent_kit.h"

namespace kakka {

struct CaptureSettings {
  std::filesystem::path directory;  // gets frames/000001.png, ... and timeline.tsv
  std::optional<int> card;          // the menu key; asked on the terminal when absent
  // Virtual time per song order of the silent stand-in kit.
  std::int64_t order_step = SilentKit::kDefaultOrderStep;
  unsigned encoder_threads = 0;  // 0: one fewer than the machine has cores
};

// Runs the show once into the directory; returns the program's exit code, or 1 when the
// capture itself could not be written.
int capture_show(const CaptureSettings& settings);

}  // namespace kakka
