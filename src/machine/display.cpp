#include "machine/display.h"

#include <algorithm>
#include <cstring>

namespace kakka {

MemoryDisplay::MemoryDisplay() : palette_(default_vga_palette()) {}

void MemoryDisplay::set_mode(VideoMode mode) {
  mode_ = mode;
  memory_.fill(0);
  text_screen_.set_attribute(kLightGreyOnBlack);
  text_screen_.clear();
  if (mode == VideoMode::graphics_320x200) palette_ = default_vga_palette();
  on_mode_set();
}

void MemoryDisplay::clear_text() {
  text_screen_.clear();
  on_text_changed();
}

void MemoryDisplay::write_text(std::string_view cp437_text) {
  text_screen_.write(cp437_text);
  on_text_changed();
}

void MemoryDisplay::write_palette(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue) {
  palette_[index] = Rgb6{static_cast<std::uint8_t>(red & 0x3F),
                         static_cast<std::uint8_t>(green & 0x3F),
                         static_cast<std::uint8_t>(blue & 0x3F)};
  on_palette_written(index);
}

void MemoryDisplay::write_memory(const std::uint8_t* source, std::size_t count) {
  std::memcpy(memory_.data(), source, std::min(count, memory_.size()));
  ++frames_copied_;
  on_frame_copied();
}

// The mode-13h power-on palette: the 16 text colours, a 16-step grey ramp, then
// nine blocks of 24 hues (three intensities times three saturations), and black.
Palette default_vga_palette() {
  Palette p{};
  static constexpr std::uint8_t kText[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) p[i] = Rgb6{kText[i][0], kText[i][1], kText[i][2]};
  static constexpr std::uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24,
                                             28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = Rgb6{kGrey[i], kGrey[i], kGrey[i]};
  // Each block walks the colour wheel in 24 steps between a low and a high level.
  static constexpr std::uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int index = 32;
  for (const auto& level : kLevels) {
    const auto lo = level[0];
    const auto hi = level[4];
    // 24 hues: blue -> magenta -> red -> yellow -> green -> cyan -> back to blue.
    for (int step = 0; step < 24; ++step) {
      const int phase = step / 4;
      const int k = step % 4;
      std::uint8_t r = lo, g = lo, b = lo;
      switch (phase) {
        case 0: r = level[k]; b = hi; break;        // blue, rising red
        case 1: r = hi; b = level[4 - k]; break;    // magenta, falling blue
        case 2: r = hi; g = level[k]; break;        // red, rising green
        case 3: r = level[4 - k]; g = hi; break;    // yellow, falling red
        case 4: g = hi; b = level[k]; break;        // green, rising blue
        default: g = level[4 - k]; b = hi; break;   // cyan, falling green
      }
      p[index++] = Rgb6{r, g, b};
    }
  }
  // Entries 248 to 255 stay black.
  return p;
}

}  // namespace kakka
