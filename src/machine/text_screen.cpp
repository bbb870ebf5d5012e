// Text mode 3: the teletype writing of the console.
#include "machine/text_screen.h"

#include <algorithm>

namespace kakka {

namespace {

// Turns a stream of bytes into a grid of character cells kept row by row in one flat array. Each
// byte goes through put, which moves the cursor, ignores the byte or hands a character to place.
// place stores it and steps on, and line_feed chooses between going down a row and scrolling. The
// cursor is back inside the grid after every call, which is what lets place index the cells
// without a check.
constexpr std::size_t cell_index(int column, int row) {
  return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column);
}

constexpr int kTabStop = 8;

}  // namespace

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
    case '\a':  // the bell sounds nowhere and places nothing
      break;
    case '\t':
      // The blank goes out before the test, so a tab at column 8 still moves on, to 16. From
      // column 72 on, the wrap to column 0 ends the loop, as 0 is a multiple of 8 too.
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
  // The ranges overlap, and a forward copy is right because the destination lies before the
  // source.
  std::copy(cells_.begin() + kTextColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kTextColumns, cells_.end(), TextCell{' ', attribute_});
}

}  // namespace kakka
