#include "machine/gentle_scanout.h"

#include <algorithm>
#include <cmath>

#include "machine/display.h"

namespace kakka {

namespace {

// A colour that is made no saturated red gets below this ratio, a little under the
// threshold, so that it stays none however its components are rounded on the way out.
constexpr double kDesaturatedRatio = 0.78;
constexpr double kSaturatedRatio = 0.8;

// The light of each 6-bit level as the display shows it: expanded to 8 bits, then the
// sRGB curve undone.
const std::array<double, 64>& linear_levels() {
  static const std::array<double, 64> levels = [] {
    std::array<double, 64> values{};
    for (std::size_t v = 0; v < values.size(); ++v) {
      const double s = expand_component(static_cast<std::uint8_t>(v)) / 255.0;
      values[v] = s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    }
    return values;
  }();
  return levels;
}

double red_ratio(const Rgb6& colour) {
  const auto& light = linear_levels();
  const double red = light[colour.red & 0x3F];
  const double sum = red + light[colour.green & 0x3F] + light[colour.blue & 0x3F];
  return sum > 0 ? red / sum : 0;
}

// The 6-bit level whose light is nearest to `light`.
std::uint8_t nearest_level(double light) {
  const auto& levels = linear_levels();
  const auto above = std::lower_bound(levels.begin(), levels.end(), light);
  if (above == levels.begin()) return 0;
  if (above == levels.end()) return 63;
  const auto below = above - 1;
  const auto nearest = (light - *below <= *above - light) ? below : above;
  return static_cast<std::uint8_t>(nearest - levels.begin());
}

// Part `fraction` of the way from `from` to `to`, in linear light.
Rgb6 blend(const Rgb6& from, const Rgb6& to, double fraction) {
  const auto& light = linear_levels();
  auto mix = [&](std::uint8_t a, std::uint8_t b) {
    return nearest_level(light[a & 0x3F] + (light[b & 0x3F] - light[a & 0x3F]) * fraction);
  };
  return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

}  // namespace

bool is_saturated_red(const Rgb6& colour) { return red_ratio(colour) >= kSaturatedRatio; }

Rgb6 without_saturated_red(Rgb6 colour) {
  colour = {static_cast<std::uint8_t>(colour.red & 0x3F),
            static_cast<std::uint8_t>(colour.green & 0x3F),
            static_cast<std::uint8_t>(colour.blue & 0x3F)};
  if (!is_saturated_red(colour)) return colour;
  // The lower of green and blue goes up first, which keeps the hue nearest to red.
  while (red_ratio(colour) >= kDesaturatedRatio && (colour.green < 63 || colour.blue < 63)) {
    if (colour.blue < colour.green || colour.green == 63) {
      ++colour.blue;
    } else {
      ++colour.green;
    }
  }
  return colour;
}

GentleScanout::GentleScanout(const GentleSettings& settings) : settings_(settings) {}

Rgb6 GentleScanout::wanted(const Entry& entry, double seconds, bool red_may_change) const {
  const bool steady = seconds - entry.changed_at >= settings_.red_steady_seconds;
  const Rgb6 candidate = steady ? entry.requested : without_saturated_red(entry.requested);
  if (is_saturated_red(candidate) == is_saturated_red(entry.to) || red_may_change) {
    return candidate;
  }
  // Not yet: a red that shows stays as it is, a red that would show waits as none.
  return is_saturated_red(entry.to) ? entry.to : without_saturated_red(candidate);
}

void GentleScanout::start_move(double seconds) {
  const bool red_may_change = seconds - red_changed_ >= settings_.red_interval_seconds;
  bool moves = false;
  bool red_changes = false;
  std::array<Rgb6, 256> targets{};
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    entry.from = entry.to;  // the last move has ended
    targets[i] = wanted(entry, seconds, red_may_change);
    moves = moves || !(targets[i] == entry.to);
    red_changes = red_changes || is_saturated_red(targets[i]) != is_saturated_red(entry.to);
  }
  if (!moves) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].to = targets[i];
  move_started_ = seconds;
  if (red_changes) red_changed_ = seconds;
}

void GentleScanout::leave_red_at_once(double seconds) {
  // A red that the demo takes away goes with the picture, most often at a scene's first
  // frame, rather than a move later as a red transition of its own.
  if (seconds - red_changed_ < settings_.red_interval_seconds) return;
  bool cut = false;
  for (Entry& entry : entries_) {
    if (entry.requested == entry.to || !is_saturated_red(entry.to)) continue;
    const Rgb6 next = wanted(entry, seconds, /*red_may_change=*/true);
    if (is_saturated_red(next)) continue;
    entry.from = entry.to = next;
    cut = true;
  }
  if (cut) red_changed_ = seconds;
}

bool GentleScanout::settled() const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!(shown_[i] == entries_[i].requested)) return false;
  }
  return true;
}

const Palette& GentleScanout::palette_at(double seconds, const Palette& requested) {
  if (!started_) {
    started_ = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].requested = entries_[i].from = entries_[i].to = requested[i];
    }
    shown_ = requested;
    move_started_ = seconds - settings_.change_interval_seconds;
    return shown_;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!(requested[i] == entries_[i].requested)) {
      entries_[i].requested = requested[i];
      entries_[i].changed_at = seconds;
    }
  }
  leave_red_at_once(seconds);
  const bool all_reached = std::all_of(entries_.begin(), entries_.end(),
                                       [](const Entry& e) { return e.requested == e.to; });
  if (!all_reached && seconds - move_started_ >= settings_.change_interval_seconds) {
    start_move(seconds);
  }

  const double fraction =
      std::clamp((seconds - move_started_) / settings_.change_interval_seconds, 0.0, 1.0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.from == entry.to || fraction >= 1.0) {
      shown_[i] = entry.to;
      continue;
    }
    const bool red_from = is_saturated_red(entry.from);
    const bool red_to = is_saturated_red(entry.to);
    if (red_from != red_to) {
      shown_[i] = entry.to;  // a change of red is a cut
      continue;
    }
    const Rgb6 between = blend(entry.from, entry.to, fraction);
    shown_[i] = (red_from || red_to) ? between : without_saturated_red(between);
  }
  return shown_;
}

}  // namespace kakka
