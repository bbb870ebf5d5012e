#include "hosts/window/window_picture.h"

#include <cstddef>
#include <span>

#include "output/colours.h"

namespace kakka {

std::array<std::uint32_t, 256> argb_palette(const Palette& palette) {
  const Colours colours = colours_of(palette);
  std::array<std::uint32_t, 256> pixels{};
  for (std::size_t i = 0; i < colours.size(); ++i) pixels[i] = argb(colours[i]);
  return pixels;
}

void convert_picture(const DisplayMemory& memory, const Palette& palette, std::uint32_t* pixels,
                     int pitch) {
  const std::array<std::uint32_t, 256> colours = argb_palette(palette);
  auto* row_start = reinterpret_cast<std::uint8_t*>(pixels);
  for (int y = 0; y < kPictureHeight; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(row_start + static_cast<std::ptrdiff_t>(y) * pitch);
    const std::uint8_t* source = memory.data() + y * kPictureWidth;
    for (int x = 0; x < kPictureWidth; ++x) row[x] = colours[source[x]];
  }
}

void convert_text_picture(const TextCells& cells, TextCursor cursor, TextBlink blink,
                          std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> indices(kTextPixelCount);
  render_text(cells, cursor, blink, std::span<std::uint8_t, kTextPixelCount>(indices.data(), kTextPixelCount));
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = argb(kVgaTextPalette[i]);
  pixels.resize(kTextPixelCount);
  for (std::size_t i = 0; i < kTextPixelCount; ++i) pixels[i] = colours[indices[i]];
}

}  // namespace kakka
