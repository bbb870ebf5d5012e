// Text mode 3: the teletype writing of the console and the picture of the cells.
#include "machine/text_screen.h"

#include <algorithm>
#include <cmath>

namespace kakka {

namespace {

constexpr std::size_t cell_index(int column, int row) {
  return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column);
}

constexpr int kTabStop = 8;
constexpr std::uint64_t kCursorHalfPeriod = 8;      // refreshes shown, then as many hidden
constexpr std::uint64_t kCharacterHalfPeriod = 16;

}  // namespace

TextBlink text_blink_at_refresh(std::uint64_t refresh_count) {
  return TextBlink{
      .cursor_shown = (refresh_count / kCursorHalfPeriod) % 2 == 0,
      .blinking_characters_shown = (refresh_count / kCharacterHalfPeriod) % 2 == 0,
  };
}

TextBlink text_blink_at_seconds(double seconds_since_mode_set) {
  if (!(seconds_since_mode_set > 0.0)) return text_blink_at_refresh(0);
  return text_blink_at_refresh(
      static_cast<std::uint64_t>(std::floor(seconds_since_mode_set * kVgaRefreshHz)));
}

void render_text(const TextCells& cells, TextCursor cursor, TextBlink blink,
                 std::span<std::uint8_t, kTextPixelCount> pixels) {
  const bool cursor_drawn = cursor.visible && blink.cursor_shown;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell& cell = cells[cell_index(column, row)];
      const std::uint8_t background = background_colour(cell.attribute);
      const std::uint8_t glyph_colour =
          (cell.attribute & kBlinkingAttributeBit) && !blink.blinking_characters_shown
              ? background
              : foreground_colour(cell.attribute);
      const bool cursor_here = cursor_drawn && cursor.column == column && cursor.row == row;
      std::uint8_t* cell_top = pixels.data() +
                               static_cast<std::size_t>(row) * kTextCellHeight * kTextPixelWidth +
                               static_cast<std::size_t>(column) * kTextCellWidth;
      for (int scan_line = 0; scan_line < kTextCellHeight; ++scan_line) {
        std::uint8_t* out = cell_top + static_cast<std::size_t>(scan_line) * kTextPixelWidth;
        if (cursor_here && scan_line >= kCursorFirstScanLine && scan_line <= kCursorLastScanLine) {
          std::fill_n(out, kTextCellWidth, foreground_colour(cell.attribute));
          continue;
        }
        const std::uint16_t bits = text_cell_row(cell.character, scan_line);
        for (int x = 0; x < kTextCellWidth; ++x)
          out[x] = ((bits >> (kTextCellWidth - 1 - x)) & 1) != 0 ? glyph_colour : background;
      }
    }
  }
}

TextScreen::TextScreen() {
  clear();
}

void TextScreen::clear() {
  cells_.fill(TextCell{' ', attribute_});
  cursor_.column = 0;
  cursor_.row = 0;
}

void TextScreen::write(std::string_view cp437_text) {
  for (const char c : cp437_text) put(static_cast<std::uint8_t>(c));
}

void TextScreen::put(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      cursor_.column = 0;
      break;
    case '\n':
      line_feed();
      break;
    case '\b':
      if (cursor_.column > 0) --cursor_.column;
      break;
    case '\a':
      ++bells_;
      break;
    case '\t':
      do {
        place(' ');
      } while (cursor_.column % kTabStop != 0);
      break;
    default:
      place(byte);
      break;
  }
}

void TextScreen::set_cursor(int column, int row) {
  cursor_.column = std::clamp(column, 0, kTextColumns - 1);
  cursor_.row = std::clamp(row, 0, kTextRows - 1);
}

const TextCell& TextScreen::cell(int column, int row) const {
  return cells_[cell_index(column, row)];
}

std::string TextScreen::row_text(int row) const {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column)
    text += static_cast<char>(cells_[cell_index(column, row)].character);
  const std::size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

void TextScreen::place(std::uint8_t character) {
  cells_[cell_index(cursor_.column, cursor_.row)] = TextCell{character, attribute_};
  if (++cursor_.column == kTextColumns) {
    cursor_.column = 0;
    line_feed();
  }
}

void TextScreen::line_feed() {
  if (cursor_.row == kTextRows - 1)
    scroll_up();
  else
    ++cursor_.row;
}

void TextScreen::scroll_up() {
  std::copy(cells_.begin() + kTextColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kTextColumns, cells_.end(), TextCell{' ', attribute_});
}

}  // namespace kakka
