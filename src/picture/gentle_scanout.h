// The gentle scanout: what the display shows for viewers who are sensitive to flashing.
// The demo's palette writes reach the display as they always do; only the palette that
// the picture is scanned out through is changed, at the moment it leaves the display, so
// that frames, timing and sound stay the demo's own.
//
// How it looks: palette changes are taken up at most once every third of a second, at
// one moment for all 256 entries, and each entry then fades in linear light from what it
// showed to what the demo asks for, over that third of a second. The whole picture's
// luminance therefore changes direction at most three times a second, however fast the
// demo flashes (about a hundred times a second in the strobe), and at most two flashes
// can fall in any second. The picture memory passes unchanged, so motion stays as drawn.
//
// Saturated red (linear R / (R + G + B) >= 0.8, after the 6-bit component is expanded as
// the display does) is never shown: such a colour gets a little more green and blue, just
// enough to be none, its red left as it is. Whatever the picture memory does (a red word
// replaced by another, a red block moving in), there is then no red to flash.
#pragma once

#include <array>

#include "machine/display.h"

namespace kakka {

struct GentleSettings {
  double change_interval_seconds = 1.0 / 3;  // from one palette move to the next, and its fade
  // How far below the saturated-red ratio every colour shown stays. A picture shown as it
  // is needs none (default 0); a lossy video does: its encoding moves each colour a
  // little, and a red just below the line may come out above it.
  double red_margin = 0;
};

// The margin that H.264 at the video's quantiser, with its colour at half resolution,
// does not cross: over the decoded show 0.02 already keeps every red flash out (a colour
// at 0.799 came out at 0.803 without one); this leaves room beyond that.
inline constexpr double kLossyVideoRedMargin = 0.05;

// Whether the display shows this entry as a saturated red (with a margin: as a colour
// that far below it or nearer).
bool is_saturated_red(const Rgb6& colour, double margin = 0);
// The colour itself when it is no saturated red (within the margin); otherwise the same
// colour with green and blue raised a level at a time until it is none.
Rgb6 without_saturated_red(Rgb6 colour, double margin = 0);

class GentleScanout {
 public:
  explicit GentleScanout(const GentleSettings& settings = {});

  // The palette to scan the picture out through at `seconds` (which never decreases from
  // one call to the next), when the display's own palette is `requested`. The first call
  // shows `requested` at once, saturated reds aside.
  const Palette& palette_at(double seconds, const Palette& requested);
  // Whether the last palette shown was the one asked for (saturated reds aside): no move
  // is under way and none waits. Until then a scanout that shows pictures only when they
  // change must go on.
  bool settled() const;

 private:
  struct Entry {
    Rgb6 requested;  // the demo's latest colour
    Rgb6 wanted;     // and as it may be shown
    Rgb6 from;    // what the present move started from
    Rgb6 to;      // and where it ends
  };

  GentleSettings settings_;
  std::array<Entry, 256> entries_{};
  Palette shown_{};
  bool started_ = false;
  double move_started_ = 0;
};

}  // namespace kakka
