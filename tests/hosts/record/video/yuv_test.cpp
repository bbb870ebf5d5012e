#include "hosts/record/video/yuv.h"
#include "picture/colours.h"

#include <gtest/gtest.h>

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

// Every video pixel looked up on its own, every chroma sample the mean of its four.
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
  int wrong = 0;
  for (int y = 0; y < kVideoHeight && wrong < 5; ++y) {
    for (int x = 0; x < kVideoWidth && wrong < 5; ++x) {
      const std::uint8_t got = yuv[std::size_t{kVideoWidth} * y + x];
      if (got != colour_at(x, y).y) {
        ADD_FAILURE() << "Y at " << x << "," << y;
        ++wrong;
      }
    }
  }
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

}  // namespace
}  // namespace kakka
