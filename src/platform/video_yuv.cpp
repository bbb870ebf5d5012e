/*
 * Turns a picture of palette indices into a planar video frame: full-size luma first, then the two
 * chroma planes at half width and half height. The palette is converted once into a table of 256
 * colours, so each pixel costs only lookups. Each picture row is built as one luma row and two
 * chroma rows, which are then copied as often as the enlargement needs.
 */
#include "platform/video_yuv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kakka {

namespace {

// Green is derived so that the weights add up to 1; a grey then has luma equal to its components
// and no colour difference.
constexpr double kRedWeight = 0.2126;
constexpr double kBlueWeight = 0.0722;
constexpr double kGreenWeight = 1.0 - kRedWeight - kBlueWeight;

std::uint8_t rounded(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

}  // namespace

// Gives limited-range values: black is 16, 128, 128 and white 235, 128, 128. The divisors bring
// both differences to -0.5 to 0.5, so pure red becomes 63, 102, 240.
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

void picture_to_yuv420p(const DisplayMemory& memory, const Palette& palette,
                        std::span<std::uint8_t, kYuvFrameBytes> yuv) {
  std::array<Yuv, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = rgb_to_bt709(expand_component(palette[i].red), expand_component(palette[i].green),
                              expand_component(palette[i].blue));
  }
  constexpr int kChromaWidth = kVideoWidth / 2;
  // Chroma has half the rows, so a pixel six video rows high takes three chroma rows.
  constexpr int kChromaRowsPerPixel = kPixelHeightScale / 2;
  std::uint8_t* const luma_plane = yuv.data();
  std::uint8_t* const blue_plane = luma_plane + kLumaPlaneBytes;
  std::uint8_t* const red_plane = blue_plane + kChromaPlaneBytes;
  std::array<std::uint8_t, kVideoWidth> luma_row{};
  std::array<std::uint8_t, kChromaWidth> blue_row{};
  std::array<std::uint8_t, kChromaWidth> red_row{};

  for (int row = 0; row < kPictureHeight; ++row) {
    const std::uint8_t* const pixels = memory.data() + std::size_t{kPictureWidth} * row;
    for (int x = 0; x < kPictureWidth; ++x) {
      std::memset(luma_row.data() + x * kPixelWidthScale, colours[pixels[x]].y, kPixelWidthScale);
    }
    // Chroma sample c spans video columns 2c and 2c + 1; both rows of the pair lie in this
    // picture row, so the mean of four is the mean of the two columns' pixels.
    for (int c = 0; c < kChromaWidth; ++c) {
      // With pixels five columns wide, sample 1 covers columns 2 and 3, both in pixel 0, while
      // sample 2 covers columns 4 and 5 and mixes pixels 0 and 1.
      const Yuv& left = colours[pixels[(2 * c) / kPixelWidthScale]];
      const Yuv& right = colours[pixels[(2 * c + 1) / kPixelWidthScale]];
      // Adding 1 rounds a half up: 100 and 101 give 101.
      blue_row[c] = static_cast<std::uint8_t>((left.u + right.u + 1) / 2);
      red_row[c] = static_cast<std::uint8_t>((left.v + right.v + 1) / 2);
    }
    for (int copy = 0; copy < kPixelHeightScale; ++copy) {
      std::memcpy(luma_plane + std::size_t{kVideoWidth} * (row * kPixelHeightScale + copy),
                  luma_row.data(), luma_row.size());
    }
    for (int copy = 0; copy < kChromaRowsPerPixel; ++copy) {
      const std::size_t offset = std::size_t{kChromaWidth} * (row * kChromaRowsPerPixel + copy);
      std::memcpy(blue_plane + offset, blue_row.data(), blue_row.size());
      std::memcpy(red_plane + offset, red_row.data(), red_row.size());
    }
  }
}

}  // namespace kakka
