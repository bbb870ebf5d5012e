// Counts flashes in a sequence of displayed pictures, after the general flash and red flash
// thresholds of WCAG 2.3.1, measured over the whole picture: this demo's flashes fill the
// screen, so each picture is reduced to its mean relative luminance and its mean red
// intensity, and the counter follows those two numbers over time.
//
// - Relative luminance: each 8-bit sRGB component c becomes c/255, linearised as c/12.92 up
//   to 0.03928 and ((c + 0.055)/1.055)^2.4 above; L = 0.2126 R + 0.7152 G + 0.0722 B.
// - A transition is a swing of the mean luminance of at least 0.1 (10 % of the maximum)
//   between two turning points, where the darker of the two is below 0.80. A flash is a pair
//   of opposing transitions, so "at most 3 flashes in any one second" is "at most 6
//   transitions in any one-second window".
// - Saturated red: linear R / (R + G + B) >= 0.8. Such a pixel has the red intensity
//   (R - G - B) x 320 (linear components), every other pixel 0; a red transition is a swing
//   of the mean red intensity of at least 20, a red flash a pair of them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "machine/display.h"
#include "picture/colours.h"

namespace kakka::flash {

// Thresholds; the defaults are the ones above.
struct FlashRules {
  double min_luminance_swing = 0.1;
  double darker_below = 0.8;
  double saturated_red_ratio = 0.8;
  double min_red_swing = 20.0;
  double window_seconds = 1.0;
  int max_flashes_per_window = 3;
};

struct LinearRgb {
  double red = 0;  // each 0..1, linear light
  double green = 0;
  double blue = 0;
};

double srgb_to_linear(std::uint8_t component);
LinearRgb linear_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
double relative_luminance(const LinearRgb& colour);
bool is_saturated_red(const LinearRgb& colour, const FlashRules& rules = {});
// (R - G - B) x 320 for a saturated red, 0 for every other colour.
double red_intensity(const LinearRgb& colour, const FlashRules& rules = {});

// What one picture gives the counter: its mean relative luminance and mean red intensity.
struct PictureLight {
  double luminance = 0;
  double red = 0;
};

// Over palette indices and the 8-bit colours they stand for.
PictureLight measure_picture(std::span<const std::uint8_t> indices, const Colours& colours,
                             const FlashRules& rules = {});
// Over the display's picture memory and its 6-bit palette, expanded as the display shows it.
PictureLight measure_picture(const DisplayMemory& memory, const Palette& palette,
                             const FlashRules& rules = {});
// Over 320 x 200 RGB bytes (a decoded video frame).
PictureLight measure_rgb24(std::span<const std::uint8_t> rgb, const FlashRules& rules = {});

// Finds the transitions of one quantity: turning points at least `min_swing` apart, the
// lower of each pair below `lower_end_below`.
class SwingTracker {
 public:
  SwingTracker(double min_swing, double lower_end_below);
  // The next value; true when it completes a transition (a swing that later values only
  // extend in the same direction does not count twice).
  bool add(double value);

 private:
  bool counts(double from, double to) const;

  double min_swing_;
  double lower_end_below_;
  bool started_ = false;
  int direction_ = 0;  // +1 rising, -1 falling, 0 before the first transition
  double low_ = 0;     // before the first transition: the lowest and highest values so far
  double high_ = 0;
  double extreme_ = 0;  // after it: the furthest value in the present direction
};

// The most transitions in any half-open window of the given length, over increasing times.
class WindowCount {
 public:
  explicit WindowCount(double window_seconds) : window_(window_seconds) {}
  void add(double time);
  int most() const { return most_; }
  double most_at() const { return most_at_; }  // where the fullest window ends
  const std::vector<double>& times() const { return times_; }

 private:
  double window_;
  std::deque<double> recent_;
  std::vector<double> times_;
  int most_ = 0;
  double most_at_ = 0;
};

// Follows the pictures of a show in the order they were displayed.
class FlashCounter {
 public:
  explicit FlashCounter(const FlashRules& rules = {});

  void add(double time_seconds, const PictureLight& light);
  void add(double time_seconds, const DisplayMemory& memory, const Palette& palette);

  // Transitions and flashes (half the transitions) in the fullest one-second window.
  int most_transitions_per_window() const { return general_.most(); }
  int most_red_transitions_per_window() const { return red_.most(); }
  double most_flashes_per_window() const { return general_.most() / 2.0; }
  double most_red_flashes_per_window() const { return red_.most() / 2.0; }
  double fullest_window_end() const { return general_.most_at(); }
  const std::vector<double>& transition_times() const { return general_.times(); }
  const std::vector<double>& red_transition_times() const { return red_.times(); }
  // Both thresholds hold in every window so far.
  bool within_thresholds() const;
  // No red flash anywhere: never two red transitions within one window.
  bool no_red_flash() const { return red_.most() <= 1; }

 private:
  FlashRules rules_;
  SwingTracker luminance_;
  SwingTracker red_intensity_;
  WindowCount general_;
  WindowCount red_;
};

}  // namespace kakka::flash
