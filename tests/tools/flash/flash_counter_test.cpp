// The flash counter on short synthetic sequences of whole-picture light levels.
#include "flash_counter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kakka::flash {
namespace {

TEST(Luminance, FollowsTheSrgbCurveAndTheWeights) {
  EXPECT_DOUBLE_EQ(relative_luminance(linear_rgb(0, 0, 0)), 0.0);
  EXPECT_NEAR(relative_luminance(linear_rgb(255, 255, 255)), 1.0, 1e-12);
  EXPECT_NEAR(relative_luminance(linear_rgb(255, 0, 0)), 0.2126, 1e-12);
  EXPECT_NEAR(relative_luminance(linear_rgb(0, 255, 0)), 0.7152, 1e-12);
  EXPECT_NEAR(relative_luminance(linear_rgb(0, 0, 255)), 0.0722, 1e-12);
  EXPECT_NEAR(srgb_to_linear(128), 0.2158605, 1e-6);
  EXPECT_NEAR(srgb_to_linear(10), 10 / 255.0 / 12.92, 1e-12);  // the straight part
}

struct RedCase {
  std::uint8_t red, green, blue;
  bool saturated;
};

TEST(SaturatedRed, IsARatioOfLinearRedToTheSum) {
  const RedCase cases[] = {
      {255, 0, 0, true},     {100, 0, 0, true},      {255, 60, 60, true},
      {255, 128, 128, false}, {255, 255, 0, false},  {0, 0, 0, false},
      {0, 255, 0, false},
  };
  for (const RedCase& c : cases) {
    const LinearRgb colour = linear_rgb(c.red, c.green, c.blue);
    EXPECT_EQ(is_saturated_red(colour), c.saturated)
        << int{c.red} << "," << int{c.green} << "," << int{c.blue};
    if (!c.saturated) {
      EXPECT_EQ(red_intensity(colour), 0.0);
    }
  }
  EXPECT_NEAR(red_intensity(linear_rgb(255, 0, 0)), 320.0, 1e-9);
}

TEST(MeasurePicture, IsTheMeanOverAllPixels) {
  DisplayMemory memory{};
  for (std::size_t i = 0; i < memory.size() / 4; ++i) memory[i] = 1;  // a quarter white
  Palette palette{};
  palette[1] = {63, 63, 63};
  const PictureLight light = measure_picture(memory, palette);
  EXPECT_NEAR(light.luminance, 0.25, 1e-12);
  EXPECT_EQ(light.red, 0.0);

  palette[1] = {63, 0, 0};
  EXPECT_NEAR(measure_picture(memory, palette).red, 80.0, 1e-9);

  // The same picture as RGB bytes measures the same.
  std::vector<std::uint8_t> rgb(memory.size() * 3, 0);
  for (std::size_t i = 0; i < memory.size() / 4; ++i) rgb[3 * i] = 255;
  const PictureLight from_rgb = measure_rgb24(rgb);
  EXPECT_NEAR(from_rgb.luminance, measure_picture(memory, palette).luminance, 1e-12);
  EXPECT_NEAR(from_rgb.red, 80.0, 1e-9);
}

// A whole-picture sequence: the light of each picture at 70 pictures a second.
struct SequenceCase {
  const char* name;
  std::function<PictureLight(int picture)> light;
  int pictures;
  int most_transitions;
  int most_red_transitions;
};

PictureLight grey(double luminance) { return {luminance, 0}; }

class FlashSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FlashSequenceTest, CountsTransitionsInTheFullestSecond) {
  FlashCounter counter;
  for (int p = 0; p < GetParam().pictures; ++p) counter.add(p / 70.0, GetParam().light(p));
  EXPECT_EQ(counter.most_transitions_per_window(), GetParam().most_transitions);
  EXPECT_EQ(counter.most_red_transitions_per_window(), GetParam().most_red_transitions);
  const int allowed = 6;
  EXPECT_EQ(counter.within_thresholds(), GetParam().most_transitions <= allowed &&
                                             GetParam().most_red_transitions <= allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FlashSequenceTest,
    ::testing::Values(
        SequenceCase{"steady", [](int) { return grey(0.5); }, 140, 0, 0},
        // Black and white, 7 pictures each: 10 changes a second.
        SequenceCase{"five_hertz", [](int p) { return grey((p / 7) % 2 ? 1.0 : 0.0); }, 210,
                     10, 0},
        // A change every 1/6 s: 6 changes in a second is 3 flashes; every 1/8 s is 4.
        SequenceCase{"three_flashes",
                     [](int p) { return grey((p * 6 / 70) % 2 ? 0.6 : 0.1); }, 280, 6, 0},
        SequenceCase{"four_flashes",
                     [](int p) { return grey((p * 8 / 70) % 2 ? 0.6 : 0.1); }, 280, 8, 0},
        // Too small a swing, and exactly enough.
        SequenceCase{"small_swing", [](int p) { return grey(p % 2 ? 0.39 : 0.3); }, 140, 0, 0},
        SequenceCase{"tenth_swing", [](int p) { return grey(p % 14 < 7 ? 0.4 : 0.3); }, 70, 9,
                     0},
        // Between bright states: the darker must be below 0.8 to count.
        SequenceCase{"bright_flicker", [](int p) { return grey(p % 2 ? 0.99 : 0.81); }, 140, 0,
                     0},
        SequenceCase{"bright_enough", [](int p) { return grey(p % 2 ? 0.99 : 0.79); }, 70, 69,
                     0},
        // A ramp up and down that wobbles a little on the way is two transitions.
        SequenceCase{"wobbly_ramp",
                     [](int p) {
                       const double base = p < 35 ? p / 35.0 : (70 - p) / 35.0;
                       return grey(base * 0.9 + (p % 3 == 0 ? 0.03 : 0.0));
                     },
                     71, 2, 0},
        // The first transition may start from the lowest point seen before it.
        SequenceCase{"first_from_lowest",
                     [](int p) { return grey(p == 0 ? 0.5 : p == 1 ? 0.45 : 0.56); }, 3, 1, 0},
        // Saturated red against a green of the same luminance: red transitions only.
        SequenceCase{"red_green",
                     [](int p) { return PictureLight{0.2126, p % 7 < 4 ? 320.0 : 0.0}; }, 140,
                     0, 20},
        SequenceCase{"small_red_swing",
                     [](int p) { return PictureLight{0.1, p % 2 ? 119.0 : 100.0}; }, 140, 0, 0}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(WindowCount, WindowsAreHalfOpen) {
  WindowCount count(1.0);
  for (const double time : {0.0, 0.5, 1.0, 1.5, 1.9}) count.add(time);
  EXPECT_EQ(count.most(), 3);  // 1.0, 1.5, 1.9; 0.0 is a whole second before 1.0
  EXPECT_DOUBLE_EQ(count.most_at(), 1.9);
  EXPECT_EQ(count.times().size(), 5u);
}

TEST(FlashCounter, TellsARedFlashFromASingleRedTransition) {
  FlashCounter once;
  once.add(0.0, PictureLight{0.1, 0});
  once.add(0.1, PictureLight{0.1, 200});
  once.add(1.2, PictureLight{0.1, 0});  // more than a second later
  EXPECT_TRUE(once.no_red_flash());
  FlashCounter flash;
  flash.add(0.0, PictureLight{0.1, 0});
  flash.add(0.1, PictureLight{0.1, 200});
  flash.add(0.9, PictureLight{0.1, 0});
  EXPECT_FALSE(flash.no_red_flash());
  EXPECT_DOUBLE_EQ(flash.most_red_flashes_per_window(), 1.0);
}

}  // namespace
}  // namespace kakka::flash
