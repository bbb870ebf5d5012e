/*
 * Reduces each picture to a mean luminance and a mean red intensity, then counts how often each of
 * the two swings far enough within a sliding time window. The measure functions do the reduction,
 * a SwingTracker per quantity decides when a new value completes a transition, and a WindowCount
 * per quantity records the time of each one. Both trackers depend on what came before, so pictures
 * must arrive in display order with times that never go back.
 */
#include "flash_counter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "machine/display.h"

namespace kakka::flash {

namespace {

// Built once, on the first call, so that std::pow does not run for each pixel.
const std::array<double, 256>& linear_table() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
      const double s = static_cast<double>(c) / 255.0;
      values[c] = s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    }
    return values;
  }();
  return table;
}

}  // namespace

double srgb_to_linear(std::uint8_t component) { return linear_table()[component]; }

LinearRgb linear_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return {srgb_to_linear(red), srgb_to_linear(green), srgb_to_linear(blue)};
}

double relative_luminance(const LinearRgb& colour) {
  return 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue;
}

bool is_saturated_red(const LinearRgb& colour, const FlashRules& rules) {
  const double sum = colour.red + colour.green + colour.blue;
  // The sum test keeps black out: with all components 0 the ratio test alone would read 0 >= 0 and
  // pass.
  return sum > 0 && colour.red >= rules.saturated_red_ratio * sum;
}

double red_intensity(const LinearRgb& colour, const FlashRules& rules) {
  if (!is_saturated_red(colour, rules)) return 0;
  // Pure red gives 320, so a swing of 20 in the mean needs only a sixteenth of the picture to turn
  // from black to pure red.
  return std::max(0.0, colour.red - colour.green - colour.blue) * 320.0;
}

PictureLight measure_picture(std::span<const std::uint8_t> indices, const Colours& colours,
                             const FlashRules& rules) {
  if (indices.empty()) return {};
  std::array<std::uint32_t, 256> counts{};
  // Counting the indices first means each colour is converted once at most, however many pixels
  // use it. Red is still judged per colour and then averaged, since averaging the colours first
  // could hide a saturated area.
  for (const std::uint8_t index : indices) ++counts[index];
  double luminance = 0;
  double red = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    const LinearRgb colour = linear_rgb(colours[i].red, colours[i].green, colours[i].blue);
    luminance += counts[i] * relative_luminance(colour);
    red += counts[i] * red_intensity(colour, rules);
  }
  const auto pixels = static_cast<double>(indices.size());
  return {luminance / pixels, red / pixels};
}

PictureLight measure_picture(const DisplayMemory& memory, const Palette& palette,
                             const FlashRules& rules) {
  return measure_picture(memory, colours_of(palette), rules);
}

PictureLight measure_rgb24(std::span<const std::uint8_t> rgb, const FlashRules& rules) {
  // Bytes beyond the last whole pixel are ignored.
  const std::size_t pixels = rgb.size() / 3;
  if (pixels == 0) return {};
  double luminance = 0;
  double red = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const LinearRgb colour = linear_rgb(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]);
    luminance += relative_luminance(colour);
    red += red_intensity(colour, rules);
  }
  return {luminance / static_cast<double>(pixels), red / static_cast<double>(pixels)};
}

SwingTracker::SwingTracker(double min_swing, double lower_end_below)
    : min_swing_(min_swing), lower_end_below_(lower_end_below) {}

bool SwingTracker::counts(double from, double to) const {
  // With the default rules 0.85 to 0.97 is wide enough but does not count, as its darker end is
  // not below 0.8.
  return std::abs(to - from) >= min_swing_ && std::min(from, to) < lower_end_below_;
}

bool SwingTracker::add(double value) {
  if (!started_) {
    started_ = true;
    low_ = high_ = value;
    return false;
  }
  if (direction_ == 0) {
    // The first transition may start from the lowest or the highest value seen so far.
    if (counts(low_, value) && value > low_) {
      direction_ = +1;
      extreme_ = value;
      return true;
    }
    if (counts(high_, value) && value < high_) {
      direction_ = -1;
      extreme_ = value;
      return true;
    }
    low_ = std::min(low_, value);
    high_ = std::max(high_, value);
    return false;
  }
  // Going further the same way extends the present transition; turning back far enough
  // from its furthest point is the next one.
  if (direction_ * (value - extreme_) >= 0) {
    extreme_ = value;
    return false;
  }
  // The comparison is with the furthest point, not the previous value, so a slow fade adds up over
  // many pictures. With a minimum swing of 0.1, the values 0.2, 0.5, 0.7, 0.65, 0.55 give
  // transitions at 0.5 and at 0.55; 0.65 is too small a turn and leaves the extreme at 0.7.
  if (counts(extreme_, value)) {
    direction_ = -direction_;
    extreme_ = value;
    return true;
  }
  return false;
}

void WindowCount::add(double time) {
  times_.push_back(time);
  // The new time goes in before old ones are dropped, so the deque cannot run empty in the loop
  // below, given a window longer than the nanosecond margin.
  recent_.push_back(time);
  // A time a whole window earlier, to a nanosecond, is outside it.
  while (recent_.front() <= time - window_ + 1e-9) recent_.pop_front();
  const int count = static_cast<int>(recent_.size());
  // A tie keeps the earlier window. Checking only here is enough, because the count can rise only
  // when a transition arrives.
  if (count > most_) {
    most_ = count;
    most_at_ = time;
  }
}

// The infinite limit makes the lower-end test in SwingTracker pass for any finite value, leaving
// only the size of the swing to decide.
FlashCounter::FlashCounter(const FlashRules& rules)
    : rules_(rules),
      luminance_(rules.min_luminance_swing, rules.darker_below),
      // A red swing counts whatever its level.
      red_intensity_(rules.min_red_swing, std::numeric_limits<double>::infinity()),
      general_(rules.window_seconds),
      red_(rules.window_seconds) {}

void FlashCounter::add(double time_seconds, const PictureLight& light) {
  // The two quantities are tracked independently, so one picture can complete a transition in
  // both.
  if (luminance_.add(light.luminance)) general_.add(time_seconds);
  if (red_intensity_.add(light.red)) red_.add(time_seconds);
}

void FlashCounter::add(double time_seconds, const DisplayMemory& memory,
                       const Palette& palette) {
  add(time_seconds, measure_picture(memory, palette, rules_));
}

bool FlashCounter::within_thresholds() const {
  // A flash is two transitions, so 3 flashes allow 6 and a seventh in one window fails. The maxima
  // never fall, so a false result stays false.
  const int most_allowed = 2 * rules_.max_flashes_per_window;
  return general_.most() <= most_allowed && red_.most() <= most_allowed;
}

}  // namespace kakka::flash
