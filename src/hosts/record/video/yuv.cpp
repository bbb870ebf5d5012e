#include "hosts/record/video/yuv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "picture/colours.h"

namespace kakka {

namespace {

constexpr double kRedWeight = 0.2126;
constexpr double kBlueWeight = 0.0722;
constexpr double kGreenWeight = 1.0 - kRedWeight - kBlueWeight;

std::uint8_t rounded(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// Two pixels of the picture are ten video columns, five chroma samples: the first pixel's
// chroma twice, the mean of both, the second pixel's twice.
static_assert(2 * kPixelWidthScale == 10);
constexpr int kPixelsPerGroup = 2;
constexpr int kChromaBytesPerGroup = 10;

// Byte by byte (Cb with Cb, Cr with Cr), (a + b + 1) / 2.
constexpr std::uint16_t rounded_mean_of_bytes(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::uint16_t>((a | b) - (((a ^ b) & 0xFEFEu) >> 1));
}
static_assert(rounded_mean_of_bytes(0x0301, 0x0402) == 0x0402);
static_assert(rounded_mean_of_bytes(0xFFFF, 0x0000) == 0x8080);

// The chroma pairs are packed into one word by shifts, which puts them in memory order
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// A store of `bytes` at `to`, whatever its alignment.
template <typename Bytes>
void store(std::uint8_t* to, Bytes bytes) {
  std::memcpy(to, &bytes, sizeof bytes);
}

}  // namespace

Yuv rgb_to_bt709(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const double r = red / 255.0;
  const double g = green / 255.0;
  const double b = blue / 255.0;
  const double luma = kRedWeight * r + kGreenWeight * g + kBlueWeight * b;
  const double blue_difference = (b - luma) / (2.0 * (1.0 - kBlueWeight));
  const double red_difference = (r - luma) / (2.0 * (1.0 - kRedWeight));
  return Yuv{rounded(16.0 + 219.0 * luma), rounded(128.0 + 224.0 * blue_difference),
             rounded(128.0 + 224.0 * red_difference)};
}

void picture_to_nv12(const DisplayMemory& memory, const Palette& palette,
                     std::span<std::uint8_t, kNv12FrameBytes> frame) {
  // Per colour: its luma byte repeated across eight bytes, and its Cb Cr pair as the two
  // bytes of the chroma plane (Cb first in memory).
  std::array<std::uint64_t, 256> luma_bytes{};
  std::array<std::uint16_t, 256> chroma_pair{};
  const Colours colours = colours_of(palette);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Yuv yuv = rgb_to_bt709(colours[i].red, colours[i].green, colours[i].blue);
    luma_bytes[i] = 0x0101010101010101u * yuv.y;
    const std::uint8_t pair[2] = {yuv.u, yuv.v};
    std::memcpy(&chroma_pair[i], pair, sizeof pair);
  }
  constexpr std::size_t kRowBytes = kVideoWidth;  // luma and chroma rows alike
  constexpr int kChromaRowsPerPixel = kPixelHeightScale / 2;
  std::uint8_t* const luma_plane = frame.data();
  std::uint8_t* const chroma_plane = luma_plane + kLumaPlaneBytes;

  for (int row = 0; row < kPictureHeight; ++row) {
    const std::uint8_t* const pixels = memory.data() + std::size_t{kPictureWidth} * row;
    // Eight bytes stored for each five-byte block: the three extra land in the next block,
    // or past the row's end in the row below, which is written after this one (a picture
    // row is six video rows, so its first row is never the last of the plane).
    std::uint8_t* const first_luma_row = luma_plane + kRowBytes * kPixelHeightScale * row;
    for (int x = 0; x < kPictureWidth; ++x) {
      store(first_luma_row + kPixelWidthScale * x, luma_bytes[pixels[x]]);
    }
    for (int copy = 1; copy < kPixelHeightScale; ++copy) {
      std::memcpy(first_luma_row + kRowBytes * copy, first_luma_row, kRowBytes);
    }

    std::uint8_t* const first_chroma_row = chroma_plane + kRowBytes * kChromaRowsPerPixel * row;
    for (int x = 0; x < kPictureWidth; x += kPixelsPerGroup) {
      const std::uint16_t left = chroma_pair[pixels[x]];
      const std::uint16_t right = chroma_pair[pixels[x + 1]];
      const std::uint64_t mean = rounded_mean_of_bytes(left, right);
      std::uint8_t* const to = first_chroma_row + kChromaBytesPerGroup / kPixelsPerGroup * x;
      store(to, left | std::uint64_t{left} << 16 | mean << 32 | std::uint64_t{right} << 48);
      store(to + 8, right);
    }
    for (int copy = 1; copy < kChromaRowsPerPixel; ++copy) {
      std::memcpy(first_chroma_row + kRowBytes * copy, first_chroma_row, kRowBytes);
    }
  }
}

}  // namespace kakka
