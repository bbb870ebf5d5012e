// The text screen as the monitor shows it: text memory (machine/text_screen.h) drawn in
// the code page 437 font (text_font.h), 720 x 400 pixels in the 16 colours of the VGA's
// text palette, with the adapter's two blinks, the cursor's and the characters'. The
// picture is a plain function of the cells, the cursor and the blink phase, so that any
// host can show it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/text_screen.h"
#include "picture/colours.h"
#include "picture/text_font.h"

namespace kakka {

inline constexpr int kTextCellHeight = kGlyphHeight;
inline constexpr int kTextPixelWidth = kTextColumns * kTextCellWidth;    // 720
inline constexpr int kTextPixelHeight = kTextRows * kTextCellHeight;     // 400
inline constexpr std::size_t kTextPixelCount =
    static_cast<std::size_t>(kTextPixelWidth) * kTextPixelHeight;

// The underline cursor covers these two scan lines of its cell, as mode 3 sets it up.
inline constexpr int kCursorFirstScanLine = 13;
inline constexpr int kCursorLastScanLine = 14;

// Where the adapter's two blinks stand. The cursor is shown for 8 refreshes and hidden
// for 8; blinking characters are shown for 16 and hidden for 16.
struct TextBlink {
  bool cursor_shown = true;
  bool blinking_characters_shown = true;
  friend bool operator==(const TextBlink&, const TextBlink&) = default;
};
inline constexpr double kVgaRefreshHz = 70.0;
TextBlink text_blink_at_refresh(std::uint64_t refresh_count);
TextBlink text_blink_at_seconds(double seconds_since_mode_set);
// The first instant after `seconds_since_mode_set` at which either blink changes: a host
// that draws the text screen only when it changes draws it again then.
double next_text_blink_change(double seconds_since_mode_set);

// The 16 colours of the text mode: the DAC's 6-bit levels 0, 21, 42 and 63, scaled to
// 8 bits as round(v × 255 / 63); colour 6 is brown, not dark yellow.
inline constexpr std::array<Rgb8, 16> kVgaTextPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

// The picture of the text screen: 720 x 400 colour indices 0..15, row by row. Each cell is
// 9 x 16 pixels (see text_cell_row); the cursor is drawn in its cell's foreground colour.
void render_text(const TextCells& cells, TextCursor cursor, TextBlink blink,
                 std::span<std::uint8_t, kTextPixelCount> pixels);
// Only text row `row` (0..24) of that picture, its 16 pixel rows, in their place.
void render_text_row(const TextCells& cells, TextCursor cursor, TextBlink blink, int row,
                     std::span<std::uint8_t, kTextPixelCount> pixels);
// Whether text row `row` may look different in another blink phase: it holds the visible
// cursor or a blinking character. A host that draws only what changes draws these again.
bool blink_changes_row(const TextCells& cells, TextCursor cursor, int row);
inline void render_text(const TextScreen& screen, TextBlink blink,
                        std::span<std::uint8_t, kTextPixelCount> pixels) {
  render_text(screen.cells(), screen.cursor(), blink, pixels);
}

}  // namespace kakka
