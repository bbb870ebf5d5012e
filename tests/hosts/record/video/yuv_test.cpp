#include "hosts/record/video/yuv.h"
#include "picture/colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kakka {
namespace {

TEST(RgbToBt709, GivesTheLimitedRangeLevels) {
  struct Case {
    std::uint8_t r, g, b;
    Yuv yuv;
  };
  for (const Case& c : {Case{0, 0, 0, {16, 128, 128}}, Case{255, 255, 255, {235, 128, 128}},
                        Case{255, 0, 0, {63, 102, 240}}, Case{0, 255, 0, {173, 42, 26}},
                        Case{0, 0, 255, {32, 240, 118}}}) {
    const Yuv yuv = rgb_to_bt709(c.r, c.g, c.b);
    EXPECT_EQ(yuv.y, c.yuv.y) << int{c.r} << " " << int{c.g} << " " << int{c.b};
    EXPECT_EQ(yuv.u, c.yuv.u) << int{c.r} << " " << int{c.g} << " " << int{c.b};
    EXPECT_EQ(yuv.v, c.yuv.v) << int{c.r} << " " << int{c.g} << " " << int{c.b};
  }
}

// A decoder's view of a limited-range BT.709 sample: R, G, B rounded and clipped.
std::array<int, 3> decode_bt709(int y, int cb, int cr) {
  const double luma = (y - 16) * 255.0 / 219.0;
  const double u = (cb - 128) * 255.0 / 224.0;
  const double v = (cr - 128) * 255.0 / 224.0;
  const double levels[3] = {luma + 1.5748 * v, luma - 0.187324 * u - 0.468124 * v,
                            luma + 1.8556 * u};
  std::array<int, 3> rgb{};
  for (int k = 0; k < 3; ++k) {
    rgb[k] = static_cast<int>(std::lround(std::clamp(levels[k], 0.0, 255.0)));
  }
  return rgb;
}

int distance(const std::array<int, 3>& a, Rgb8 b) {
  const int d[3] = {a[0] - b.red, a[1] - b.green, a[2] - b.blue};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// No other luma decodes nearer to the colour, with the chroma given, by more than the
// decoder's rounding to whole levels can make up: against every one.
TEST(LumaNearest, NoOtherLumaDecodesNearer) {
  struct Case {
    Rgb8 colour;
    int cb, cr;
  };
  std::vector<Case> cases = {
      {{255, 255, 255}, 128, 128},  // its own chroma
      {{0, 0, 0}, 115, 184},        // black beside saturated red: halfway to its chroma
      {{255, 0, 0}, 115, 184},
      {{0, 255, 0}, 85, 77},
      {{255, 255, 0}, 16, 240},     // far off, clipped on every side
      {{10, 200, 90}, 240, 16},
  };
  std::uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    auto next = [&seed](int below) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
    };
    cases.push_back({{static_cast<std::uint8_t>(next(256)), static_cast<std::uint8_t>(next(256)),
                      static_cast<std::uint8_t>(next(256))},
                     16 + next(225), 16 + next(225)});
  }
  for (const Case& c : cases) {
    int least = 1 << 30;
    for (int y = 0; y < 256; ++y) least = std::min(least, distance(decode_bt709(y, c.cb, c.cr), c.colour));
    const int got = distance(decode_bt709(luma_nearest(c.colour, c.cb, c.cr), c.cb, c.cr), c.colour);
    EXPECT_LE(std::sqrt(got), std::sqrt(least) + 1.0) << int{c.colour.red} << " " << int{c.colour.green} << " "
                          << int{c.colour.blue} << " with " << c.cb << " " << c.cr;
  }
  // Black beside saturated red, with the mean of their chroma: black's own luma shows a
  // dark red (100, 0, 0), the one found a darker one, as far below 16 as a luma goes.
  EXPECT_EQ(decode_bt709(16, 115, 184), (std::array<int, 3>{100, 0, 0}));
  EXPECT_EQ(luma_nearest({0, 0, 0}, 115, 184), 0);
  EXPECT_EQ(decode_bt709(0, 115, 184), (std::array<int, 3>{82, 0, 0}));
}

// Every video pixel looked up on its own, every chroma sample the mean of its four; the
// two columns beside a mixed sample take the luma that decodes nearest with it.
TEST(PictureToNv12, MatchesAPixelByPixelReference) {
  DisplayMemory memory{};
  Palette palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = Rgb6{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 7) % 64),
                      static_cast<std::uint8_t>((i * 13) % 64)};
  }
  for (std::size_t i = 0; i < memory.size(); ++i) {
    memory[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  }
  // Colour edges after pixel 0 (video column 5, odd: a chroma sample straddles it) and
  // after pixel 1 (column 10, even), on the first and the last row.
  memory[0] = 1;
  memory[1] = 200;
  memory[2] = 1;
  memory[kDisplayMemoryBytes - 2] = 63;
  memory[kDisplayMemoryBytes - 1] = 255;

  std::vector<std::uint8_t> yuv(kNv12FrameBytes, 0xAA);
  picture_to_nv12(memory, palette, std::span<std::uint8_t, kNv12FrameBytes>(yuv));

  auto colour_at = [&](int x, int y) {
    const Rgb6 c = palette[memory[std::size_t{kPictureWidth} * (y / 6) + x / 5]];
    return rgb_to_bt709(expand_component(c.red), expand_component(c.green),
                        expand_component(c.blue));
  };
  auto rgb_at = [&](int x, int y) {
    return colour_of(palette[memory[std::size_t{kPictureWidth} * (y / 6) + x / 5]]);
  };
  int wrong = 0;
  int edges = 0;
  for (int y = 0; y < kVideoHeight && wrong < 5; ++y) {
    for (int x = 0; x < kVideoWidth && wrong < 5; ++x) {
      const std::uint8_t got = yuv[std::size_t{kVideoWidth} * y + x];
      const std::size_t chroma = kLumaPlaneBytes + std::size_t{kVideoWidth} * (y / 2) + x / 2 * 2;
      const bool mixed = x % 10 == 4 || x % 10 == 5;
      const Yuv left = colour_at(x / 10 * 10, y);
      const Yuv right = colour_at(x / 10 * 10 + 5, y);
      if (mixed && (left.u != right.u || left.v != right.v)) {
        ++edges;
        const int cb = yuv[chroma];
        const int cr = yuv[chroma + 1];
        const int found = distance(decode_bt709(got, cb, cr), rgb_at(x, y));
        for (int other = 0; other < 256; ++other) {
          if (std::sqrt(distance(decode_bt709(other, cb, cr), rgb_at(x, y))) + 1.0 <
              std::sqrt(found)) {
            ADD_FAILURE() << "Y at the edge " << x << "," << y;
            ++wrong;
            break;
          }
        }
      } else if (got != colour_at(x, y).y) {
        ADD_FAILURE() << "Y at " << x << "," << y;
        ++wrong;
      }
    }
  }
  EXPECT_GT(edges, 100000);
  for (int y = 0; y < kVideoHeight / 2 && wrong < 5; ++y) {
    for (int x = 0; x < kVideoWidth / 2 && wrong < 5; ++x) {
      int u = 0, v = 0;
      for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        u += colour_at(2 * x + dx, 2 * y + dy).u;
        v += colour_at(2 * x + dx, 2 * y + dy).v;
      }
      const std::size_t at = kLumaPlaneBytes + std::size_t{kVideoWidth} * y + 2 * x;
      if (yuv[at] != (u + 2) / 4 || yuv[at + 1] != (v + 2) / 4) {
        ADD_FAILURE() << "U or V at " << x << "," << y;
        ++wrong;
      }
    }
  }
  // The straddling sample at the first edge really mixes two colours.
  EXPECT_NE(yuv[kLumaPlaneBytes + 2 * 2], yuv[kLumaPlaneBytes + 2 * 1]);
}

// The monitor's look is converted pixel by pixel in fixed point: it must give the levels of
// the reference for each colour, and chroma from the mean of each 2 x 2 block.
TEST(RgbToNv12, GivesTheReferenceLevelsPixelByPixel) {
  const std::vector<Rgb8> colours = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},  {0, 255, 0},
                                     {0, 0, 255},   {12, 200, 97},   {181, 33, 240}};
  std::vector<std::uint32_t> pixels(std::size_t{kVideoWidth} * kVideoHeight);
  // Each 2 x 2 block of one colour, the colours in turn along the rows and columns.
  for (int y = 0; y < kVideoHeight; ++y) {
    for (int x = 0; x < kVideoWidth; ++x) {
      pixels[static_cast<std::size_t>(y) * kVideoWidth + static_cast<std::size_t>(x)] =
          argb(colours[static_cast<std::size_t>(x / 2 + y / 2) % colours.size()]);
    }
  }
  std::vector<std::uint8_t> frame(kNv12FrameBytes);
  rgb_to_nv12(pixels.data(), std::span<std::uint8_t, kNv12FrameBytes>(frame.data(), kNv12FrameBytes));
  for (const int y : {0, 1, 598, 1199}) {
    for (const int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1598, 1599}) {
      const Rgb8 colour = colours[static_cast<std::size_t>(x / 2 + y / 2) % colours.size()];
      const Yuv wanted = rgb_to_bt709(colour.red, colour.green, colour.blue);
      const std::size_t chroma = kLumaPlaneBytes + static_cast<std::size_t>(y / 2) * kVideoWidth +
                                 static_cast<std::size_t>(x / 2 * 2);
      EXPECT_NEAR(frame[static_cast<std::size_t>(y) * kVideoWidth + static_cast<std::size_t>(x)],
                  wanted.y, 1) << x << ", " << y;
      EXPECT_NEAR(frame[chroma], wanted.u, 1) << x << ", " << y;
      EXPECT_NEAR(frame[chroma + 1], wanted.v, 1) << x << ", " << y;
    }
  }
  // A block of black and white columns: the chroma of grey, the lumas of each.
  std::fill(pixels.begin(), pixels.end(), argb(Rgb8{0, 0, 0}));
  for (int y = 0; y < 2; ++y) pixels[static_cast<std::size_t>(y) * kVideoWidth] = argb(Rgb8{255, 255, 255});
  rgb_to_nv12(pixels.data(), std::span<std::uint8_t, kNv12FrameBytes>(frame.data(), kNv12FrameBytes));
  EXPECT_EQ(frame[0], 235);
  EXPECT_EQ(frame[1], 16);
  EXPECT_EQ(frame[kLumaPlaneBytes], 128);
  EXPECT_EQ(frame[kLumaPlaneBytes + 1], 128);
}

}  // namespace
}  // namespace kakka
