// Indexed pictures as 8-bit PNG file images, made in memory with libpng: the one encoder
// of the capture's frames, the window's screenshots and the page's, so that the three give
// the same file for the same picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/display.h"
#include "picture/colours.h"

namespace kakka {

// The picture (64000 palette indices, row by row) as a PNG file image, with the palette
// as its colour table. zlib level 1 and no row filters: quick, and still small for these
// pictures. Returns false if the encoder fails.
bool encode_indexed_png(const DisplayMemory& picture, const Palette& palette,
                        std::vector<std::uint8_t>& file_image);
// The same for any indexed picture: `width` x `height` indices into `colours` (at most 256).
bool encode_indexed_png(int width, int height, std::span<const std::uint8_t> indices,
                        std::span<const Rgb8> colours, std::vector<std::uint8_t>& file_image);

}  // namespace kakka
