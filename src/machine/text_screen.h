// The PC's colour text mode 3 as memory: 80 x 25 cells of a code page 437 character and a
// VGA attribute, the cursor, and text written the way the DOS console wrote it. Its
// picture, as the monitor shows it, is picture/text_picture.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>


namespace kakka {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// Attribute byte: bits 0..3 the foreground colour, bits 4..6 the background colour,
// bit 7 blinking (the VGA's default use of that bit).
inline constexpr std::uint8_t kLightGreyOnBlack = 0x07;
inline constexpr std::uint8_t kBlinkingAttributeBit = 0x80;
constexpr std::uint8_t foreground_colour(std::uint8_t attribute) { return attribute & 0x0F; }
constexpr std::uint8_t background_colour(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }

struct TextCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kLightGreyOnBlack;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

// The cells row by row from the top left, as text memory holds them.
using TextCells = std::array<TextCell, static_cast<std::size_t>(kTextColumns) * kTextRows>;

struct TextCursor {
  int column = 0;  // 0..79
  int row = 0;     // 0..24
  bool visible = true;
  friend bool operator==(const TextCursor&, const TextCursor&) = default;
};

class TextScreen {
 public:
  // Starts cleared: blanks in light grey on black, the cursor at the top left.
  TextScreen();

  // Fills every cell with a blank in the current attribute; the cursor goes home.
  void clear();
  // Writes as the DOS console does: printable bytes (0x00 included) go to the cursor
  // in the current attribute and move it on, wrapping after column 79; CR goes to
  // column 0, LF one row down, BS one column back (not past column 0), TAB to the next
  // multiple of 8 with blanks, BEL rings. Going down from the bottom row scrolls the
  // screen up by one row and blanks the new bottom row.
  void write(std::string_view cp437_text);
  void put(std::uint8_t byte);

  // The attribute of what is written and cleared from now on (default light grey on black).
  void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
  std::uint8_t attribute() const { return attribute_; }
  // Moves the cursor; positions outside the screen are clamped to its edge.
  void set_cursor(int column, int row);
  void set_cursor_visible(bool visible) { cursor_.visible = visible; }

  const TextCells& cells() const { return cells_; }
  const TextCell& cell(int column, int row) const;
  TextCursor cursor() const { return cursor_; }
  // The characters of one row with the blanks at its end left off.
  std::string row_text(int row) const;

 private:
  void place(std::uint8_t character);
  void line_feed();
  void scroll_up();

  TextCells cells_{};
  TextCursor cursor_{};
  std::uint8_t attribute_ = kLightGreyOnBlack;
};

}  // namespace kakka
