// The picture's colours and shape in the window.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

#include "hosts/window/window_geometry.h"
#include "hosts/window/window_picture.h"

namespace kakka {

// Rectangles in test names as WxH+X+Y.
void PrintTo(const PixelRect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

// The display memory holds one palette index per byte, row after row, so pixel (x, y) is byte y *
// 320 + x. The pixels set here lie at both ends of row 0 and on the last row, where a wrong row
// length would show.
TEST(PictureConversion, EachPixelShowsItsPaletteEntry) {
  DisplayMemory memory{};
  memory[0] = 1;
  memory[319] = 2;
  memory[199 * 320 + 5] = 255;
  Palette palette{};
  palette[1] = Rgb6{63, 0, 0};
  palette[2] = Rgb6{0, 32, 0};
  palette[255] = Rgb6{1, 2, 63};
  std::vector<std::uint32_t> argb(320 * 200);
  convert_picture(memory, palette, argb.data(), 320 * 4);
  // Six-bit components widen so that 63 reaches 255: 32 becomes 0x82 (130), where a plain shift by
  // two would stop at 128.
  EXPECT_EQ(argb[0], 0xFFFF0000u);
  EXPECT_EQ(argb[319], 0xFF008200u);
  EXPECT_EQ(argb[199 * 320 + 5], 0xFF0408FFu);
  // Index 0 with a black entry still comes out opaque.
  EXPECT_EQ(argb[1], 0xFF000000u);
}

// The pitch is given in bytes and may exceed the 320 pixels of a row. At 400 pixels a row, row 1
// starts at argb[400], not at argb[320].
TEST(PictureConversion, FollowsTheRowPitch) {
  DisplayMemory memory{};
  memory[320] = 1;  // row 1, column 0
  Palette palette{};
  palette[1] = Rgb6{63, 63, 63};
  const int pitch_pixels = 400;
  std::vector<std::uint32_t> argb(pitch_pixels * 200, 0x12345678u);
  convert_picture(memory, palette, argb.data(), pitch_pixels * 4);
  EXPECT_EQ(argb[pitch_pixels], 0xFFFFFFFFu);
  EXPECT_EQ(argb[320], 0x12345678u);  // the padding past the row is left alone
}

struct RectCase {
  int output_width, output_height;
  PixelRect expected;
};

class PictureRectTest : public ::testing::TestWithParam<RectCase> {};

// Whole multiples are of 320 x 240, the picture at 4:3. For 1920 x 1080 the factor is 6 across but
// 4 down, so 4 wins: 1280 x 960, with its corner at (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 =
// 60.
TEST_P(PictureRectTest, LargestWholeMultipleCentred) {
  const RectCase& c = GetParam();
  EXPECT_EQ(picture_rect(c.output_width, c.output_height), c.expected);
}

// Odd leftovers round down: 639 - 320 = 319 gives x = 159. In 300 x 200 not even the factor 1
// fits, so the rectangle takes the full height and 200 * 4 / 3 = 266 columns.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PictureRectTest,
    ::testing::Values(RectCase{1600, 1200, {0, 0, 1600, 1200}},    // the window as it opens
                      RectCase{1920, 1080, {320, 60, 1280, 960}},  // full HD: bars all round
                      RectCase{1000, 1000, {20, 140, 960, 720}},
                      RectCase{320, 240, {0, 0, 320, 240}},
                      RectCase{639, 479, {159, 119, 320, 240}},
                      RectCase{300, 200, {17, 0, 266, 200}},  // too small: plain 4:3 fit
                      RectCase{160, 400, {0, 140, 160, 120}}));

// Scales a picture whose every pixel has its own value and checks each output pixel
// against the nearest-neighbour rule, the bars black.
void expect_nearest_neighbour(int output_width, int output_height) {
  std::vector<std::uint32_t> picture(320 * 200);
  // The values 1 to 64000 stay below the alpha byte, and starting at 1 keeps the first pixel
  // distinct from the black of the bars.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | (i + 1);
  // The fill value 7 has no alpha, so it matches neither a picture pixel nor a bar, and an output
  // pixel left unwritten is caught.
  std::vector<std::uint32_t> output(static_cast<std::size_t>(output_width) * output_height, 7);
  const PixelRect rect = picture_rect(output_width, output_height);
  scale_picture(picture.data(), output.data(), output_width * 4, output_width, output_height, rect);
  for (int y = 0; y < output_height; ++y) {
    for (int x = 0; x < output_width; ++x) {
      const bool inside =
          x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
      std::uint32_t expected = 0xFF000000u;
      if (inside) {
        // Integer division rounds down, which keeps sx within 0 to 319 and sy within 0 to 199. At
        // 1920 x 1080 the last column inside, x = 1599, gives 1279 * 320 / 1280 = 319.
        const int sx = (x - rect.x) * 320 / rect.width;
        const int sy = (y - rect.y) * 200 / rect.height;
        expected = picture[sy * 320 + sx];
      }
      // The first mismatch ends this call, so a bad scale does not print a message per pixel; the
      // caller still goes on to its next size.
      ASSERT_EQ(output[static_cast<std::size_t>(y) * output_width + x], expected)
          << "at " << x << "," << y << " in " << output_width << "x" << output_height;
    }
  }
}

TEST(PictureScaling, NearestNeighbourIntoTheRectangleAndBlackAround) {
  // The sizes cover no bars, bars all round, an odd column left over (321), a shrunk picture (300
  // x 200), and rows of uneven height (480 / 200 = 2.4).
  for (auto [w, h] : {std::pair{1600, 1200}, {1920, 1080}, {321, 250}, {300, 200}, {640, 480}})
    expect_nearest_neighbour(w, h);
}

// 1600 / 320 = 5 and 1200 / 200 = 6, so column 2 covers x 10 to 14 and row 1 covers y 6 to 11.
TEST(PictureScaling, FiveTimesMakesEveryPixelFiveWideAndSixTall) {
  std::vector<std::uint32_t> picture(320 * 200, 0xFF000000u);
  picture[1 * 320 + 2] = 0xFFFFFFFFu;  // row 1, column 2
  std::vector<std::uint32_t> output(1600 * 1200, 0);
  scale_picture(picture.data(), output.data(), 1600 * 4, 1600, 1200, PixelRect{0, 0, 1600, 1200});
  int lit = 0;
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      if (output[y * 1600 + x] != 0xFFFFFFFFu) continue;
      ++lit;
      EXPECT_TRUE(x >= 10 && x < 15 && y >= 6 && y < 12) << x << "," << y;
    }
  }
  // The block holds 5 * 6 = 30 pixels; with no lit pixel outside it, this count means that it is
  // completely filled.
  EXPECT_EQ(lit, 30);
}

struct WindowCase {
  int usable_width, usable_height;
  int width, height;
};

class InitialWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The window is a whole multiple of 320 x 240, at most five times: 3840 x 2160 has room for nine
// but gets 1600 x 1200. The smallest is 320 x 240, even on a screen of 300 x 200 that cannot hold
// it.
TEST_P(InitialWindowTest, ComfortableSizeThatFits) {
  const WindowCase& c = GetParam();
  const PixelRect rect = initial_window_rect(c.usable_width, c.usable_height);
  EXPECT_EQ(rect.width, c.width);
  EXPECT_EQ(rect.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, InitialWindowTest,
    ::testing::Values(WindowCase{3840, 2160, 1600, 1200}, WindowCase{1920, 1200, 1600, 1200},
                      WindowCase{1920, 1040, 1280, 960}, WindowCase{1024, 768, 960, 720},
                      WindowCase{800, 600, 640, 480}, WindowCase{300, 200, 320, 240}));

}  // namespace
}  // namespace kakka

namespace kakka {
namespace {

// Drawing only the output rows that show the changed picture rows, over the output of the
// picture before, gives the output of the picture after: what a blink of the cursor costs.
TEST(PictureScaling, RedrawingTheChangedRowsGivesTheWholePictureAfter) {
  struct Case {
    int picture_width, picture_height, output_width, output_height;
    RowSpan changed;  // the picture rows that change
  };
  const Case cases[] = {
      {720, 400, 1600, 1200, {365, 367}},  // the cursor's two lines on the bottom row
      {720, 400, 1600, 1200, {0, 1}},      {720, 400, 1920, 1080, {13, 15}},
      {720, 400, 300, 200, {100, 101}},    {320, 200, 1600, 1200, {199, 200}},
      {320, 200, 641, 481, {50, 120}},     {320, 200, 1600, 1200, {0, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture_width << "x" << c.picture_height << " in "
                                      << c.output_width << "x" << c.output_height);
    const auto pixels = static_cast<std::size_t>(c.picture_width) * c.picture_height;
    std::vector<std::uint32_t> before(pixels, 0xFF000000u);
    // 977 is prime and larger than the number of rows, so no two rows of a picture are alike and a
    // row drawn from the wrong place shows.
    for (std::size_t i = 0; i < pixels; ++i) before[i] = 0xFF000000u | static_cast<std::uint32_t>(i % 977);
    std::vector<std::uint32_t> after = before;
    // The span is half open: {365, 367} changes rows 365 and 366. Flipping the colour bits and
    // leaving alpha alone makes the pixel differ whatever it was.
    for (int y = c.changed.begin; y < c.changed.end; ++y)
      after[static_cast<std::size_t>(y) * c.picture_width + 3] ^= 0x00FFFFFFu;
    // The redraw below relies on this span, so a wrong one stops the test here.
    ASSERT_EQ(changed_rows(before.data(), after.data(), c.picture_width, c.picture_height),
              c.changed);
    EXPECT_TRUE(changed_rows(before.data(), before.data(), c.picture_width, c.picture_height)
                    .empty());

    const PixelRect rect = picture_rect(c.output_width, c.output_height);
    const auto output_pixels = static_cast<std::size_t>(c.output_width) * c.output_height;
    const int pitch = c.output_width * 4;
    std::vector<std::uint32_t> redrawn(output_pixels, 7);
    scale_picture(before.data(), redrawn.data(), pitch, c.output_width, c.output_height, rect,
                  c.picture_width, c.picture_height);
    // This draws over the output of the picture before, limited to the output rows that show the
    // change. For rows 13 and 14 of 400 in 1920 x 1080, rectangle rows 32 to 35 of 960 show them
    // (32 * 400 / 960 = 13, 36 * 400 / 960 = 15), which are output rows 92 to 95.
    scale_picture(after.data(), redrawn.data(), pitch, c.output_width, c.output_height, rect,
                  c.picture_width, c.picture_height,
                  output_rows_showing(c.changed, rect, c.picture_height));
    std::vector<std::uint32_t> whole(output_pixels, 7);
    scale_picture(after.data(), whole.data(), pitch, c.output_width, c.output_height, rect,
                  c.picture_width, c.picture_height);
    // A row missing from the partial redraw would keep the old picture's pixels and differ here.
    EXPECT_EQ(redrawn, whole);
  }
}

}  // namespace
}  // namespace kakka
