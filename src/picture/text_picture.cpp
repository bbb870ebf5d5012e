// The text screen's picture and the adapter's blinks.
#include "picture/text_picture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kakka {

namespace {

// Cells lie row by row, so with 80 columns, column 2 of row 1 is index 82. Nothing is
// range-checked here; callers keep both arguments inside the screen.
constexpr std::size_t cell_index(int column, int row) {
  return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column);
}

constexpr std::uint64_t kCursorHalfPeriod = 8;  // refreshes shown, then as many hidden
constexpr std::uint64_t kCharacterHalfPeriod = 16;

}  // namespace

// Integer division numbers the half periods, and the even ones are shown. Refresh 7 shows both; 8
// hides the cursor alone; 16 shows the cursor again and hides the characters.
TextBlink text_blink_at_refresh(std::uint64_t refresh_count) {
  return TextBlink{
      .cursor_shown = (refresh_count / kCursorHalfPeriod) % 2 == 0,
      .blinking_characters_shown = (refresh_count / kCharacterHalfPeriod) % 2 == 0,
  };
}

namespace {

std::uint64_t refresh_at(double seconds_since_mode_set) {
  // Written as a negation so that NaN also gives 0, as zero and negative times do; converting NaN
  // or a negative value to unsigned would be undefined.
  if (!(seconds_since_mode_set > 0.0)) return 0;
  return static_cast<std::uint64_t>(std::floor(seconds_since_mode_set * kVgaRefreshHz));
}

}  // namespace

TextBlink text_blink_at_seconds(double seconds_since_mode_set) {
  return text_blink_at_refresh(refresh_at(seconds_since_mode_set));
}

double next_text_blink_change(double seconds_since_mode_set) {
  // The characters' blink changes only where the cursor's does.
  static_assert(kCharacterHalfPeriod % kCursorHalfPeriod == 0);
  // Rounds up to the next multiple of 8, strictly later: refresh 10 gives 16, and so does refresh
  // 8 itself.
  const std::uint64_t next =
      (refresh_at(seconds_since_mode_set) / kCursorHalfPeriod + 1) * kCursorHalfPeriod;
  // next / 70 may fall a rounding either side of the first instant that counts as refresh
  // `next`; the product's rounding decides, so the instant is found by stepping.
  constexpr double kLater = std::numeric_limits<double>::infinity();
  double at = static_cast<double>(next) / kVgaRefreshHz;
  while (refresh_at(at) < next) at = std::nextafter(at, kLater);
  while (refresh_at(std::nextafter(at, 0.0)) >= next) at = std::nextafter(at, 0.0);
  return at;
}

void render_text(const TextCells& cells, TextCursor cursor, TextBlink blink,
                 std::span<std::uint8_t, kTextPixelCount> pixels) {
  for (int row = 0; row < kTextRows; ++row) render_text_row(cells, cursor, blink, row, pixels);
}

// Must cover each use render_text_row makes of the blink phase; a further use there needs a test
// here, or hosts would leave stale rows.
bool blink_changes_row(const TextCells& cells, TextCursor cursor, int row) {
  if (cursor.visible && cursor.row == row) return true;
  for (int column = 0; column < kTextColumns; ++column)
    if ((cells[cell_index(column, row)].attribute & kBlinkingAttributeBit) != 0) return true;
  return false;
}

void render_text_row(const TextCells& cells, TextCursor cursor, TextBlink blink, int row,
                     std::span<std::uint8_t, kTextPixelCount> pixels) {
  const bool cursor_drawn = cursor.visible && blink.cursor_shown;
  for (int column = 0; column < kTextColumns; ++column) {
    const TextCell& cell = cells[cell_index(column, row)];
    const std::uint8_t background = background_colour(cell.attribute);
    // A hidden character is drawn in its background colour rather than skipped, so the cell's old
    // pixels are still overwritten.
    const std::uint8_t glyph_colour =
        (cell.attribute & kBlinkingAttributeBit) && !blink.blinking_characters_shown
            ? background
            : foreground_colour(cell.attribute);
    const bool cursor_here = cursor_drawn && cursor.column == column && cursor.row == row;
    // For row 1, column 2 the offset is 1 × 16 × 720 + 2 × 9 = 11538.
    std::uint8_t* cell_top = pixels.data() +
                             static_cast<std::size_t>(row) * kTextCellHeight * kTextPixelWidth +
                             static_cast<std::size_t>(column) * kTextCellWidth;
    for (int scan_line = 0; scan_line < kTextCellHeight; ++scan_line) {
      std::uint8_t* out = cell_top + static_cast<std::size_t>(scan_line) * kTextPixelWidth;
      if (cursor_here && scan_line >= kCursorFirstScanLine && scan_line <= kCursorLastScanLine) {
        // Takes the attribute's foreground, not glyph_colour, so the cursor stays visible over a
        // blinking character in its hidden phase.
        std::fill_n(out, kTextCellWidth, foreground_colour(cell.attribute));
        continue;
      }
      const std::uint16_t bits = text_cell_row(cell.character, scan_line);
      // Bit 8 is the leftmost pixel, so x = 0 shifts by 8 and x = 8 by 0.
      for (int x = 0; x < kTextCellWidth; ++x)
        out[x] = ((bits >> (kTextCellWidth - 1 - x)) & 1) != 0 ? glyph_colour : background;
    }
  }
}

}  // namespace kakka
