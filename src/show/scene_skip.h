// A show started at a later scene: the program runs from its start as always, but until
// the running order hands over to that scene it runs unseen and unheard, on a virtual
// clock that its frame copies and waits move (one refresh per copy, a wait by its
// milliseconds, as the headless run counts them) and that the host, not the real time,
// keeps. At the hand-over the host takes the show up in real time from that moment: the
// picture as it stands, the song from the sample a whole run plays there.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "machine/virtual_clock.h"

namespace kakka {

class SceneSkip {
 public:
  // `first_scene` 1 (or less) skips nothing.
  explicit SceneSkip(int first_scene = 1) : first_scene_(first_scene), skipping_(first_scene > 1) {}

  bool skipping() const { return skipping_; }
  // For another run of the program (a loop): skipping again from time 0.
  void start_again() {
    skipping_ = first_scene_ > 1;
    clock_ = VirtualClock{};
  }
  // The unseen run's time, in VirtualClock units from the program's start; it stands
  // still from the hand-over on.
  std::int64_t time() const { return clock_.now(); }

  void frame_copied() {
    if (skipping_) clock_.advance_refresh();
  }
  void waited(std::uint16_t milliseconds) {
    if (skipping_) clock_.delay_ms(milliseconds);
  }
  // Told as the running order hands over to each scene: at the first scene shown, the
  // skipping ends and each hand-over listener is told its time, in the order added.
  void scene_begins(int scene) {
    if (!skipping_ || scene < first_scene_) return;
    skipping_ = false;
    for (const auto& listener : handover_) listener(clock_.now());
  }
  void on_handover(std::function<void(std::int64_t time)> listener) {
    handover_.push_back(std::move(listener));
  }

 private:
  int first_scene_;
  bool skipping_;
  VirtualClock clock_;
  std::vector<std::function<void(std::int64_t)>> handover_;
};

}  // namespace kakka
