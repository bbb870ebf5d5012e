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
// the display does): an entry shows it only once the demo has left that entry unchanged
// for a second; while an entry keeps changing it shows the nearest colour with a little
// more green and blue. The set of entries that show saturated red changes at most once
// in 4/3 s, by a cut rather than a fade, so no two red transitions fall in one second; a
// red that the demo takes away goes at once when that allows, between two moves too.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "machine/display.h"

namespace kakka {

struct GentleSettings {
  double change_interval_seconds = 1.0 / 3;  // from one palette move to the next, and its fade
  double red_steady_seconds = 1.0;           // unchanged this long before a saturated red shows
  double red_interval_seconds = 4.0 / 3;     // between two changes of which entries show it
};

// Whether the display shows this entry as a saturated red.
bool is_saturated_red(const Rgb6& colour);
// The colour itself when it is no saturated red; otherwise the same colour with green and
// blue raised a level at a time until it is none.
Rgb6 without_saturated_red(Rgb6 colour);

class GentleScanout {
 public:
  explicit GentleScanout(const GentleSettings& settings = {});

  // The palette to scan the picture out through at `seconds` (which never decreases from
  // one call to the next), when the display's own palette is `requested`. The first call
  // shows `requested` as it is.
  const Palette& palette_at(double seconds, const Palette& requested);
  // Whether the last palette shown was the one asked for: no move is under way and none
  // waits. Until then a scanout that shows pictures only when they change must go on.
  bool settled() const;

 private:
  struct Entry {
    Rgb6 requested;                                               // the demo's latest colour
    double changed_at = -std::numeric_limits<double>::infinity();  // when it last changed
    Rgb6 from;  // what the present move started from
    Rgb6 to;    // and where it ends
  };

  Rgb6 wanted(const Entry& entry, double seconds, bool red_may_change) const;
  void start_move(double seconds);
  void leave_red_at_once(double seconds);

  GentleSettings settings_;
  std::array<Entry, 256> entries_{};
  Palette shown_{};
  bool started_ = false;
  double move_started_ = 0;
  double red_changed_ = -std::numeric_limits<double>::infinity();
};

}  // namespace kakka
