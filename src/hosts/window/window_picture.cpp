/*
 * Turns pictures made of colour indices into 32-bit pixels. The colours in use are first worked
 * out as a table of finished pixel values, so each pixel then costs one lookup. A graphics picture
 * is converted whole on each call, a text picture row by row through a buffer of indices. Nothing
 * is remembered here between calls: the caller keeps the text buffers.
 */
#include "hosts/window/window_picture.h"

#include <cstddef>
#include <span>

#include "picture/colours.h"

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
    // The pitch counts bytes, so the step is taken on the byte pointer before the cast: with a
    // pitch of 1280, row 2 starts at byte 2560, pixel 640.
    auto* row =
        reinterpret_cast<std::uint32_t*>(row_start + static_cast<std::ptrdiff_t>(y) * pitch);
    const std::uint8_t* source = memory.data() + y * kPictureWidth;
    for (int x = 0; x < kPictureWidth; ++x) row[x] = colours[source[x]];
  }
}

void convert_text_picture(const TextCells& cells, TextCursor cursor, TextBlink blink,
                          std::vector<std::uint8_t>& indices, std::vector<std::uint32_t>& pixels,
                          bool blinking_rows_only) {
  // At an unchanged size this keeps the contents, which the rows skipped below rely on; buffers
  // that were empty would show zeros there.
  indices.resize(kTextPixelCount);
  pixels.resize(kTextPixelCount);
  const std::span<std::uint8_t, kTextPixelCount> picture(indices.data(), kTextPixelCount);
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = argb(kVgaTextPalette[i]);
  constexpr std::size_t kRowPixels = std::size_t{kTextCellHeight} * kTextPixelWidth;
  for (int row = 0; row < kTextRows; ++row) {
    if (blinking_rows_only && !blink_changes_row(cells, cursor, row)) continue;
    render_text_row(cells, cursor, blink, row, picture);
    const std::size_t begin = static_cast<std::size_t>(row) * kRowPixels;
    // The mask keeps the lookup inside the 16 entries.
    for (std::size_t i = begin; i < begin + kRowPixels; ++i) pixels[i] = colours[indices[i] & 0x0F];
  }
}

}  // namespace kakka
