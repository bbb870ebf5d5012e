// The headless capture: every frame of the show as a PNG file and a timeline of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "hosts/record/show_kit.h"
#include "machine/console.h"

namespace kakka {

struct CaptureSettings {
  std::filesystem::path directory;  // gets frames/000001.png, ... and timeline.tsv
  Console* console = nullptr;       // the menu's text screen and key; required
  // Asked between frames whether to end the show early (Ctrl+C, kill): the exit code to
  // end with, or 0. Never when empty.
  std::function<int()> interrupted;
  ShowKitFactory make_kit;       // required
  unsigned encoder_threads = 0;  // 0: one fewer than the machine has cores
  // The scene (1 to 7) the capture starts at; the scenes before it run unseen and
  // unheard. Its frames, timeline and sound are then those of the whole capture from the
  // moment the running order hands over to that scene, counted from there
  // (HeadlessShow::start_at_scene).
  int first_scene = 1;
};

// Runs the show once into the directory; returns the program's exit code, or 1 when the
// capture itself could not be written or nothing was recorded (the directory is then left
// as it was found). A directory that holds a capture already is refused.
int capture_show(const CaptureSettings& settings);

}  // namespace kakka
