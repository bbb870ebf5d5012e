#include "picture/gentle_scanout.h"

#include <algorithm>
#include <cmath>

#include "picture/colours.h"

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

bool is_saturated_red(const Rgb6& colour, double margin) {
  return red_ratio(colour) >= kSaturatedRatio - margin;
}

Rgb6 without_saturated_red(Rgb6 colour, double margin) {
  colour = {static_cast<std::uint8_t>(colour.red & 0x3F),
            static_cast<std::uint8_t>(colour.green & 0x3F),
            static_cast<std::uint8_t>(colour.blue & 0x3F)};
  if (!is_saturated_red(colour, margin)) return colour;
  // The lower of green and blue goes up first, which keeps the hue nearest to red.
  while (red_ratio(colour) >= kDesaturatedRatio - margin &&
         (colour.green < 63 || colour.blue < 63)) {
    if (colour.blue < colour.green || colour.green == 63) {
      ++colour.blue;
    } else {
      ++colour.green;
    }
  }
  return colour;
}

GentleScanout::GentleScanout(const GentleSettings& settings) : settings_(settings) {}

bool GentleScanout::settled() const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!(shown_[i] == entries_[i].wanted)) return false;
  }
  return true;
}

const Palette& GentleScanout::palette_at(double seconds, const Palette& requested) {
  // Only a colour that changed needs its red looked at.
  bool all_reached = true;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (!started_ || !(requested[i] == entry.requested)) {
      entry.requested = requested[i];
      entry.wanted = without_saturated_red(requested[i], settings_.red_margin);
    }
    all_reached = all_reached && entry.wanted == entry.to;
  }
  if (!started_) {
    started_ = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].from = entries_[i].to = shown_[i] = entries_[i].wanted;
    }
    move_started_ = seconds - settings_.change_interval_seconds;
    return shown_;
  }
  if (!all_reached && seconds - move_started_ >= settings_.change_interval_seconds) {
    // The last move has ended: the next one starts from where it ended, for all at once.
    for (Entry& entry : entries_) {
      entry.from = entry.to;
      entry.to = entry.wanted;
    }
    move_started_ = seconds;
  }

  const double fraction =
      std::clamp((seconds - move_started_) / settings_.change_interval_seconds, 0.0, 1.0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.from == entry.to || fraction >= 1.0) {
      shown_[i] = entry.to;
      continue;
    }
    // Both ends are no red, nor is any colour on the way; rounding to levels may make one.
    shown_[i] = without_saturated_red(blend(entry.from, entry.to, fraction), settings_.red_margin);
  }
  return shown_;
}

}  // namespace kakka
