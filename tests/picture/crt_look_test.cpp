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
  // Flat greys up to the level where the beam alone would clip, exactly; brighter ones
  // and a picture of every level in every channel within a tenth; at the pitches of whole
  // and of fractional multiples.
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  struct Picture {
    const char* name;
    std::vector<std::uint32_t> pixels;
  };
  std::vector<Picture> pictures;
  for (const std::uint32_t level : {40u, 128u, 190u, 230u, 255u}) {
    pictures.push_back({"grey", std::vector<std::uint32_t>(kWidth * kHeight, grey(level))});
  }
  std::vector<std::uint32_t> varied(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    varied[static_cast<std::size_t>(i)] = 0xFF000000u |
                                          static_cast<std::uint32_t>(i * 7 % 256) << 16 |
                                          static_cast<std::uint32_t>(i / 320 % 256) << 8 |
                                          static_cast<std::uint32_t>(i * 3 % 256);
  }
  pictures.push_back({"varied", varied});
  for (const int height : {1200, 1440, 1600, 2400}) {
    const CrtMask mask(height * 4 / 3, height);
    for (const Picture& picture : pictures) {
      const double sharp = mean_brightness(picture.pixels);
      const double crt = mean_brightness(rendered(picture.pixels, kWidth, kHeight, mask));
      const bool beam_alone = picture.pixels[0] <= grey(190);
      EXPECT_NEAR(crt / sharp, beam_alone ? 1.0 : 0.95, beam_alone ? 0.02 : 0.05)
          << picture.name << " " << (picture.pixels[0] & 0xFF) << ", height " << height;
    }
  }
}

TEST(CrtLook, BrightColoursBloomIntoTheirGapsAndKeepTheirLines) {
  const CrtMask mask(1600, 1200);
  const std::vector<std::uint32_t> black(320 * 200, grey(0));
  for (const std::uint32_t pixel : rendered(black, 320, 200, mask)) ASSERT_EQ(pixel, grey(0));
  for (const std::uint32_t level : {190u, 220u, 255u}) {
    const std::vector<std::uint32_t> bright(320 * 200, grey(level));
    const std::vector<std::uint32_t> shown = rendered(bright, 320, 200, mask);
    // Over one triad of stripes: row 0 beside a gap, row 1 on a line, as bright as the
    // colour at the least.
    const double gap = channel_sum(shown[0]) + channel_sum(shown[1]) + channel_sum(shown[2]);
    const double line =
        channel_sum(shown[1600]) + channel_sum(shown[1601]) + channel_sum(shown[1602]);
    EXPECT_LT(gap, line * 0.95) << level;
    EXPECT_GE(line, 9.0 * level * 0.95) << level;
  }
  // Full white a tenth darker at the most.
  const std::vector<std::uint32_t> white(320 * 200, grey(255));
  EXPECT_GE(mean_brightness(rendered(white, 320, 200, mask)), 0.9 * 255);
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
  std::vector<std::uint32_t> beam(picture.size());
  std::vector<std::uint32_t> bloom(picture.size());
  crt_light(picture.data(), kWidth, kHeight, beam.data(), bloom.data());
  const auto light = [&](int x, int y) {
    const auto i = static_cast<std::size_t>(y * kWidth + x);
    return channel_sum(beam[i]) + channel_sum(bloom[i]);
  };
  EXPECT_GT(light(50, 100), light(49, 100));
  EXPECT_GT(light(49, 100), 0);
  EXPECT_EQ(light(49, 100), light(51, 100));
  EXPECT_EQ(light(48, 100), 0);
  EXPECT_EQ(light(50, 99), 0);
  EXPECT_EQ(light(50, 101), 0);
  // Black stays black, and at the edges nothing reads beyond the row.
  EXPECT_EQ(light(0, 0), 0);
  EXPECT_EQ(light(kWidth - 1, kHeight - 1), 0);
}

TEST(CrtLook, MasksOnlyTheRowsAsked) {
  const CrtMask mask(1600, 1200);
  std::vector<std::uint32_t> area(1600 * 1200, grey(200));
  const std::vector<std::uint32_t> beam(320 * 200, grey(100));
  const std::vector<std::uint32_t> bloom(320 * 200, grey(0));
  compose_crt(mask, beam.data(), bloom.data(), 320, 200, area.data(), 1600 * 4, 600, 606);
  EXPECT_EQ(area[599 * 1600], grey(200));
  EXPECT_EQ(area[606 * 1600], grey(200));
  EXPECT_NE(area[600 * 1600], grey(200));
  EXPECT_NE(area[605 * 1600 + 1599], grey(200));
}

}  // namespace
}  // namespace kakka
