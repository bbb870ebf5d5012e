// The monitor's look: where it is drawn, its line pattern at any pitch, and that it keeps
// the picture's brightness while it darkens the gaps.
#include "picture/crt_look.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kakka {
namespace {

std::uint32_t grey(std::uint32_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }

double channel_sum(std::uint32_t pixel) {
  return static_cast<double>((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF));
}

double mean_brightness(const std::vector<std::uint32_t>& pixels) {
  double sum = 0;
  for (const std::uint32_t pixel : pixels) sum += channel_sum(pixel);
  return sum / static_cast<double>(pixels.size()) / 3;
}

std::vector<std::uint32_t> rendered(const std::vector<std::uint32_t>& picture, int width,
                                    int height, const CrtMask& mask) {
  std::vector<std::uint32_t> output(mask.pixels().size());
  render_crt(picture.data(), width, height, mask, output.data());
  return output;
}

TEST(CrtLook, IsDrawnFromThreeOutputPixelsALine) {
  struct Case {
    int shown_height;
    bool fits;
  };
  for (const Case& c : {Case{480, false}, Case{960, false}, Case{1199, false}, Case{1200, true},
                        Case{1440, true}, Case{2400, true}}) {
    EXPECT_EQ(crt_look_fits(c.shown_height), c.fits) << c.shown_height;
  }
}

TEST(CrtLook, DarkensTheGapsBetweenLinesAtThreePixelsALine) {
  const CrtMask mask(1600, 1200);
  for (int line = 0; line < kCrtScanLines; ++line) {
    const int top = line * 3;
    // The rows at a line's edges lie beside a gap; the middle one is on the beam.
    EXPECT_LT(mask.row_weight(top), mask.row_weight(top + 1)) << line;
    EXPECT_LT(mask.row_weight(top + 2), mask.row_weight(top + 1)) << line;
    EXPECT_EQ(mask.row_weight(top), mask.row_weight(0));
    EXPECT_EQ(mask.row_weight(top + 1), mask.row_weight(1));
  }
  // Faint gaps: a line's edge keeps well over half the light.
  EXPECT_GT(mask.row_weight(0), 255 / 2);
}

TEST(CrtLook, KeepsTheMeanBrightnessAtEveryPitch) {
  // A mid grey and a picture of many colours below the gain's clipping, at the pitches of
  // whole and of fractional multiples.
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  std::vector<std::uint32_t> flat(kWidth * kHeight, grey(128));
  std::vector<std::uint32_t> varied(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    varied[static_cast<std::size_t>(i)] = 0xFF000000u | static_cast<std::uint32_t>(i * 7 % 190) << 16 |
                                          static_cast<std::uint32_t>(i / 320 % 190) << 8 |
                                          static_cast<std::uint32_t>(i * 3 % 190);
  }
  for (const int height : {1200, 1440, 1600, 2400}) {
    const CrtMask mask(height * 4 / 3, height);
    for (const auto* picture : {&flat, &varied}) {
      const double sharp = mean_brightness(*picture);
      const double crt = mean_brightness(rendered(*picture, kWidth, kHeight, mask));
      EXPECT_NEAR(crt / sharp, 1.0, 0.02) << "height " << height;
    }
  }
}

TEST(CrtLook, StripesTheColoursInTriadsOfColumns) {
  const CrtMask mask(1600, 1200);
  const std::vector<std::uint32_t> picture(320 * 200, grey(128));
  const std::vector<std::uint32_t> output = rendered(picture, 320, 200, mask);
  const std::uint32_t row = 1 * 1600;  // on a line's centre
  for (int x = 0; x < 30; x += 3) {
    const std::uint32_t red = output[row + static_cast<std::uint32_t>(x)];
    const std::uint32_t green = output[row + static_cast<std::uint32_t>(x) + 1];
    const std::uint32_t blue = output[row + static_cast<std::uint32_t>(x) + 2];
    EXPECT_GT(red >> 16 & 0xFF, red & 0xFF) << x;
    EXPECT_GT(green >> 8 & 0xFF, green >> 16 & 0xFF) << x;
    EXPECT_GT(blue & 0xFF, blue >> 8 & 0xFF) << x;
  }
}

TEST(CrtLook, LightSpillsOntoTheNeighboursInTheRowOnly) {
  // One white pixel on black, in the text mode's size.
  constexpr int kWidth = 720;
  constexpr int kHeight = 400;
  std::vector<std::uint32_t> picture(kWidth * kHeight, grey(0));
  picture[100 * kWidth + 50] = grey(255);
  std::vector<std::uint32_t> lit(picture.size());
  crt_light(picture.data(), kWidth, kHeight, lit.data());
  EXPECT_EQ(lit[100 * kWidth + 50], grey(255));
  EXPECT_GT(channel_sum(lit[100 * kWidth + 49]), 0);
  EXPECT_GT(channel_sum(lit[100 * kWidth + 51]), 0);
  EXPECT_EQ(lit[100 * kWidth + 48], grey(0));
  EXPECT_EQ(lit[99 * kWidth + 50], grey(0));
  EXPECT_EQ(lit[101 * kWidth + 50], grey(0));
  // Black stays black, and at the edges nothing reads beyond the row.
  EXPECT_EQ(lit[0], grey(0));
  EXPECT_EQ(lit[kWidth * kHeight - 1], grey(0));
}

TEST(CrtLook, MasksOnlyTheRowsAsked) {
  const CrtMask mask(1600, 1200);
  std::vector<std::uint32_t> area(1600 * 1200, grey(200));
  apply_crt_mask(mask, area.data(), 1600 * 4, 600, 606);
  EXPECT_EQ(area[599 * 1600], grey(200));
  EXPECT_EQ(area[606 * 1600], grey(200));
  EXPECT_NE(area[600 * 1600], grey(200));
  EXPECT_NE(area[605 * 1600 + 1599], grey(200));
}

}  // namespace
}  // namespace kakka
