// Where the picture goes in the window: the monitor's 4:3 shape, whole-number scales with
// black bars, and the nearest-neighbour scaling that the window's own pixels get when no
// renderer scales them.
#pragma once

#include <cstdint>

#include "machine/display.h"

namespace kakka {

// The monitor drew the 320 x 200 picture across a 4:3 screen: pixels 1.2 times taller
// than wide, as if it were 320 x 240 square pixels.
inline constexpr int kShownHeight = 240;

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where the picture goes in an output of this size: the largest whole multiple of
// 320 x 240 that fits, centred with black bars; in an output smaller than 320 x 240 the
// largest 4:3 rectangle that fits.
PixelRect picture_rect(int output_width, int output_height);
// The window's first size: 1600 x 1200 (five times 320 x 240), or the largest whole
// multiple of 320 x 240 that fits in the usable part of the screen.
PixelRect initial_window_rect(int usable_width, int usable_height);

// Rows `begin` to `end` (not included) of a picture or an output.
struct RowSpan {
  int begin = 0;
  int end = 1 << 30;
  bool empty() const { return begin >= end; }
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

// A picture of `picture_width` x `picture_height` pixels (320 x 200 by default; the text
// mode's is 720 x 400) scaled by nearest neighbour into `rect` of an output of
// `output_width` x `output_height` pixels, `output_pitch` bytes a row; the rest of the
// output black. Only the output rows of `rows` are written (by default all).
void scale_picture(const std::uint32_t* picture, std::uint32_t* output, int output_pitch,
                   int output_width, int output_height, const PixelRect& rect,
                   int picture_width = kPictureWidth, int picture_height = kPictureHeight,
                   RowSpan rows = {});

// The rows in which two pictures of the same size differ, from the first to the last
// (empty when none does).
RowSpan changed_rows(const std::uint32_t* before, const std::uint32_t* after, int width,
                     int height);
// The output rows that show `picture_rows` of a picture `picture_height` rows high scaled
// into `rect`.
RowSpan output_rows_showing(RowSpan picture_rows, const PixelRect& rect, int picture_height);

}  // namespace kakka
