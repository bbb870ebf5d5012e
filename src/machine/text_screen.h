// The PC's colour text mode 3 as memory and as a picture: 80 x 25 cells of a code page
// 437 character and a VGA attribute, the cursor, and text written the way the DOS console
// wrote it. The picture is a plain function of the cells, the cursor and the blink phase,
// in the 16 colours of the VGA text palette, so that any host can show it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machine/text_font.h"

namespace kakka {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextCellHeight = kGlyphHeight;
inline constexpr int kTextPixelWidth = kTextColumns * kTextCellWidth;    // 720
inline constexpr int kTextPixelHeight = kTextRows * kTextCellHeight;     // 400
inline constexpr std::size_t kTextPixelCount =
    static_cast<std::size_t>(kTextPixelWidth) * kTextPixelHeight;

// Attribute byte: bits 0..3 the foreground colour, bits 4..6 the background colour,
// bit 7 blinking (the VGA's default use of that bit).
inline constexpr std::uint8_t kLightGreyOnBlack = 0x07;
inline constexpr std::uint8_t kBlinkingAttributeBit = 0x80;
constexpr std::uint8_t foreground_colour(std::uint8_t attribute) { return attribute & 0x0F; }
constexpr std::uint8_t background_colour(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }

// The underline cursor covers these two scan lines of its cell, as mode 3 sets it up.
inline constexpr int kCursorFirstScanLine = 13;
inline constexpr int kCursorLastScanLine = 14;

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

struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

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
  // How often BEL has been written.
  std::uint64_t bells() const { return bells_; }

  void render(TextBlink blink, std::span<std::uint8_t, kTextPixelCount> pixels) const {
    render_text(cells_, cursor_, blink, pixels);
  }

 private:
  void place(std::uint8_t character);
  void line_feed();
  void scroll_up();

  TextCells cells_{};
  TextCursor cursor_{};
  std::uint8_t attribute_ = kLightGreyOnBlack;
  std::uint64_t bells_ = 0;
};

}  // namespace kakka
