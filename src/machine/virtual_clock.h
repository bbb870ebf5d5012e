// Virtual time for headless runs. One unit is 1/70000 s, so that both a display refresh
// (1/70 s = 1000 units) and a millisecond (70 units) are whole numbers and nothing drifts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/clock.h"

namespace kakka {

class VirtualClock : public Clock {
 public:
  static constexpr std::int64_t kUnitsPerSecond = 70000;
  static constexpr std::int64_t kUnitsPerMillisecond = 70;
  static constexpr std::int64_t kUnitsPerRefresh = 1000;

  // Called with (from, to) just before the time moves from `from` to `to`, while the
  // world still looks as it did at `from`.
  using Listener = std::function<void(std::int64_t from, std::int64_t to)>;

  std::int64_t now() const { return now_; }
  double now_ms() const { return static_cast<double>(now_) / kUnitsPerMillisecond; }

  void advance(std::int64_t units) {
    if (units <= 0) return;
    for (auto& listener : listeners_) listener(now_, now_ + units);
    now_ += units;
  }
  void advance_refresh() { advance(kUnitsPerRefresh); }
  void delay_ms(std::uint16_t milliseconds) override {
    advance(std::int64_t{milliseconds} * kUnitsPerMillisecond);
  }

  void add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  std::int64_t now_ = 0;
  std::vector<Listener> listeners_;
};

}  // namespace kakka
