// The window's clocks, one over the other: until the hand-over of a show started at a later
// scene, the skip's own virtual clock (show/scene_skip.h); from it on, real time on the
// host's time source, which the viewer's pause holds together with the song.
#pragma once

#include <atomic>

#include "hosts/window/real_clock.h"
#include "hosts/window/scene_start.h"
#include "kit/device/device_sink.h"
#include "show/scene_skip.h"

namespace kakka {

class ShowInterruption;

struct ShowClocks {
  ShowClocks(TimeSource& host, ShowInterruption& interruption, int first_scene)
      : time(host, interruption),
        real(time, interruption),
        skip(first_scene),
        clock(real, skip, interruption),
        skipping(skip.skipping()) {
    skip.on_handover([this](std::int64_t) { skipping = false; });
  }
  ShowClocks(const ShowClocks&) = delete;
  ShowClocks& operator=(const ShowClocks&) = delete;

  // Pauses or resumes the show and its sound; whether it is paused now. A pause key while
  // the show skips is ignored: the skip takes under a second, and what it would hold is
  // neither seen nor heard yet. From the window's thread.
  bool toggle_pause() {
    if (skipping) return time.paused();
    const bool paused = time.toggle_pause();
    if (sound != nullptr) sound->set_paused(paused);
    return paused;
  }
  // A show over: its time runs again (the sound of a show that goes on is resumed by
  // start_again).
  void show_over() { time.resume(); }
  // For a loop's next show: skipping again, and nothing held.
  void start_again() {
    skip.start_again();
    skipping = skip.skipping();
    if (sound != nullptr) sound->set_paused(false);
  }

  PausableTimeSource time;  // under the frame pacer and the real delays
  RealClock real;
  SceneSkip skip;
  SkippingClock clock;          // the demo's
  DeviceSink* sound = nullptr;  // the kit's, once made
  std::atomic<bool> skipping;   // read by the window's thread
};

}  // namespace kakka
