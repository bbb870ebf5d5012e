// The gentle scanout against flashing palettes sampled at monitor rates, and what it keeps.
#include "picture/colours.h"
#include "picture/gentle_scanout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "flash_counter.h"
#include "machine/display.h"

namespace kakka {

// Stands outside the unnamed namespace because googletest finds it by argument-dependent lookup in
// the namespace of Rgb6. The casts to int make the levels print as numbers and not as characters.
void PrintTo(const Rgb6& colour, std::ostream* os) {
  *os << "(" << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue} << ")";
}

namespace {

// The whole screen in colour 0, as in the strobe; entry 1 stays still.
DisplayMemory screen_of_colour_zero() { return DisplayMemory{}; }

// What the demo has written to colour 0 at a time: a flashing palette.
struct FlashingShow {
  const char* name;
  // Depends on the time alone and keeps no state, so every refresh rate samples the same show.
  std::function<Rgb6(double seconds)> colour_zero;
};

// Each cycle lasts 10 ms and seeds its own generator, so all samples within one cycle agree. At
// 0.123 s the cycle is 12 and its fraction 0.3, which gives a colour; at 0.127 s the fraction is
// 0.7, which gives black.
Rgb6 strobe(double seconds) {
  // 5 ms of a colour drawn like the strobe's, 5 ms of black.
  const auto cycle = static_cast<std::uint32_t>(seconds * 100);
  if (std::fmod(seconds * 100, 1.0) >= 0.5) return {};
  std::minstd_rand random(cycle + 1);
  // The braces fix the order of the three draws from left to right, so a seed gives the same
  // colour with any compiler.
  return {static_cast<std::uint8_t>(random() % 32), static_cast<std::uint8_t>(random() % 63),
          static_cast<std::uint8_t>(random() % 63)};
}

const FlashingShow kShows[] = {
    {"strobe", strobe},
    {"red_and_black_8hz",
     [](double s) { return std::fmod(s * 8, 1.0) < 0.5 ? Rgb6{63, 0, 0} : Rgb6{}; }},
    // Saturated red against a green of about the same luminance.
    {"red_and_green_6hz",
     [](double s) { return std::fmod(s * 6, 1.0) < 0.5 ? Rgb6{63, 0, 0} : Rgb6{0, 36, 0}; }},
    {"white_and_black_25hz",
     [](double s) { return std::fmod(s * 25, 1.0) < 0.5 ? Rgb6{63, 63, 63} : Rgb6{}; }},
    // A red and blue swing of 3.7 a second, as a background that follows a phase.
    {"red_blue_swing",
     [](double s) {
       // Rounding the sine to -31..31 and adding 31 keeps the level within 0..62, inside the six
       // bits. Blue runs a quarter turn ahead of red: at time 0 red is 31 and blue 62.
       const double phase = s * 3.7 * 2 * 3.14159265358979;
       return Rgb6{static_cast<std::uint8_t>(std::lround(std::sin(phase) * 31) + 31), 0,
                   static_cast<std::uint8_t>(std::lround(std::cos(phase) * 31) + 31)};
     }},
    // A new random colour at every frame of 70 a second.
    {"random_each_frame",
     [](double s) {
       // The seed is the frame number plus 7, so two refreshes that fall in one frame, as happens
       // at 144 Hz, see the same colour.
       std::minstd_rand random(static_cast<std::uint32_t>(s * 70) + 7);
       return Rgb6{static_cast<std::uint8_t>(random() % 50),
                   static_cast<std::uint8_t>(random() % 35),
                   static_cast<std::uint8_t>(random() % 40)};
     }},
};

struct ScanoutCase {
  FlashingShow show;
  int refresh_rate;
};

void PrintTo(const ScanoutCase& c, std::ostream* os) {
  *os << c.show.name << " at " << c.refresh_rate << " Hz";
}

// googletest accepts only letters, digits and underscores in these names and needs each to be
// unique, so a show's name must keep to them too. An example is "strobe_at_50".
std::string case_name(const ::testing::TestParamInfo<ScanoutCase>& info) {
  return std::string(info.param.show.name) + "_at_" + std::to_string(info.param.refresh_rate);
}

class GentleScanoutFlashTest : public ::testing::TestWithParam<ScanoutCase> {};

// Feeds the same ten seconds of simulated time to two counters, one given the palette as the show
// wrote it and one given what the scanout returned. The first is the control: if the raw show did
// not flash, passing the second would prove nothing.
TEST_P(GentleScanoutFlashTest, KeepsTheFlashesUnderTheThresholds) {
  const DisplayMemory memory = screen_of_colour_zero();
  const int rate = GetParam().refresh_rate;
  GentleScanout gentle;
  flash::FlashCounter as_drawn;
  flash::FlashCounter as_shown;
  Palette palette{};
  palette[1] = {10, 40, 20};
  palette[2] = {63, 0, 0};  // a still red
  bool shown_red = false;
  int changes_shown = 0;
  Rgb6 last_shown{};
  for (int refresh = 0; refresh < 10 * rate; ++refresh) {
    const double seconds = static_cast<double>(refresh) / rate;
    palette[0] = GetParam().show.colour_zero(seconds);
    // One instance serves the whole run with times that only rise, since its fades carry over from
    // one call to the next.
    const Palette& shown = gentle.palette_at(seconds, palette);
    as_drawn.add(seconds, memory, palette);
    as_shown.add(seconds, memory, shown);
    shown_red = shown_red || is_saturated_red(shown[0]) || is_saturated_red(shown[2]);
    EXPECT_EQ(shown[1], palette[1]) << "a still entry is left alone";
    EXPECT_EQ(shown[2], without_saturated_red(palette[2]));
    changes_shown += shown[0] == last_shown ? 0 : 1;
    last_shown = shown[0];
  }
  // The show must break at least one of the two limits as drawn, the general one or the one for
  // red.
  EXPECT_FALSE(as_drawn.within_thresholds() && as_drawn.no_red_flash()) << "the show flashes";
  EXPECT_LE(as_shown.most_transitions_per_window(), 4);
  EXPECT_TRUE(as_shown.within_thresholds());
  EXPECT_TRUE(as_shown.no_red_flash());
  EXPECT_FALSE(shown_red);
  // At least 30 changes in the ten seconds, so a scanout that simply froze the colour would not
  // pass.
  EXPECT_GE(changes_shown, 10 * 3) << "the colour still changes, more slowly";
}

std::vector<ScanoutCase> scanout_cases() {
  std::vector<ScanoutCase> cases;
  for (const FlashingShow& show : kShows) {
    for (const int rate : {50, 60, 70, 144}) cases.push_back({show, rate});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shows, GentleScanoutFlashTest, ::testing::ValuesIn(scanout_cases()),
                         case_name);

TEST(GentleScanout, ShowsTheFirstPaletteAndAStillOneAsTheyAreSaturatedRedsAside) {
  Palette palette{};
  Palette expected{};
  int reds = 0;
  for (int i = 0; i < 256; ++i) {
    // Green rises one level for every four entries while red runs through 0..63, which gives both
    // saturated and harmless colours: entry 1 is {1, 0, 0} and entry 255 is {63, 63, 0}.
    palette[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4), 0};
    expected[i] = without_saturated_red(palette[i]);
    reds += is_saturated_red(palette[i]) ? 1 : 0;
  }
  ASSERT_GT(reds, 0);
  GentleScanout gentle;
  for (int refresh = 0; refresh < 140; ++refresh) {
    EXPECT_EQ(gentle.palette_at(refresh / 70.0, palette), expected);
    // Settled from the very first call: the first palette is taken as it is and not faded in from
    // black.
    EXPECT_TRUE(gentle.settled());
  }
}

TEST(GentleScanout, FadesAChangeInLinearLightOverAThirdOfASecond) {
  Palette palette{};
  GentleScanout gentle;
  // Gives the scanout its starting palette. Without this call the white would itself be the first
  // palette and would show at once.
  gentle.palette_at(0.0, palette);
  palette[5] = {63, 63, 63};
  // The fade is timed from the call that first sees the change, at 1.0 s, and not from the
  // previous call at 0.0 s.
  EXPECT_EQ(gentle.palette_at(1.0, palette)[5], Rgb6{}) << "the move starts from black";
  const Rgb6 midway = gentle.palette_at(1.0 + 1.0 / 6, palette)[5];
  // Half the light of white is about level 46 of 63, well above half the levels.
  EXPECT_NEAR(midway.green, 46, 1);
  EXPECT_EQ(midway.red, midway.green);
  EXPECT_EQ(gentle.palette_at(1.0 + 1.0 / 3, palette)[5], (Rgb6{63, 63, 63}));
}

TEST(GentleScanout, FollowsASlowFadeClosely) {
  Palette palette{};
  GentleScanout gentle;
  for (int refresh = 0; refresh <= 70 * 4; ++refresh) {
    const double seconds = refresh / 70.0;
    // A ramp from 0 to 63 over 210 refreshes, or three seconds, then held for the last one.
    // Multiplying before dividing matters, as 63 / 210 alone is 0 in integers; refresh 100 gives
    // 30.
    const auto level = static_cast<std::uint8_t>(std::min(63, refresh * 63 / 210));
    palette[3] = {level, level, level};
    const Rgb6 shown = gentle.palette_at(seconds, palette)[3];
    // Never more than two thirds of a second behind: about 20 levels at this speed.
    EXPECT_LE(std::abs(int{shown.green} - int{level}), 21) << seconds;
    EXPECT_LE(shown.green, level) << "and never ahead";
  }
  // The level has stood still for a second by now, so the fade has caught up. This repeats the
  // time of the loop's last call.
  EXPECT_EQ(gentle.palette_at(4.0, palette)[3], (Rgb6{63, 63, 63}));
}

TEST(GentleScanout, NeverShowsASaturatedRedButKeepsItsRed) {
  Palette palette{};
  GentleScanout gentle;
  gentle.palette_at(0.0, palette);
  palette[9] = {50, 0, 0};
  // Checks the colours on the way as well as the final one, since a fade could cross the line
  // before it ends.
  for (int refresh = 1; refresh < 3 * 70; ++refresh) {
    EXPECT_FALSE(is_saturated_red(gentle.palette_at(refresh / 70.0, palette)[9])) << refresh;
  }
  const Rgb6 shown = gentle.palette_at(3.0, palette)[9];
  EXPECT_EQ(shown, without_saturated_red(palette[9]));
  EXPECT_EQ(shown.red, 50);
  EXPECT_GT(shown.red, 2 * shown.green) << "still clearly red";
  EXPECT_TRUE(gentle.settled());
}

TEST(GentleScanout, IsSettledOnlyOnceAFadeHasEnded) {
  Palette palette{};
  GentleScanout gentle;
  gentle.palette_at(0.0, palette);
  palette[4] = {0, 40, 0};
  gentle.palette_at(1.0, palette);
  EXPECT_FALSE(gentle.settled());
  gentle.palette_at(1.2, palette);
  EXPECT_FALSE(gentle.settled());
  // Exactly a third of a second after the change was first seen, so the end point itself counts as
  // settled.
  gentle.palette_at(1.0 + 1.0 / 3, palette);
  EXPECT_TRUE(gentle.settled());
}

struct DesaturationCase {
  Rgb6 colour;
  bool saturated;
};

TEST(WithoutSaturatedRed, RaisesGreenAndBlueOnlyForSaturatedReds) {
  // A colour is judged by red's share of its linear light, with the line at 0.8. {63, 30, 30} has
  // a share of about 0.72 and passes unchanged. Black is included because its light sums to zero,
  // which leaves no share to work out.
  const DesaturationCase cases[] = {
      {{63, 0, 0}, true},   {{31, 2, 0}, true},    {{1, 0, 0}, true},   {{63, 30, 30}, false},
      {{0, 0, 0}, false},   {{63, 63, 0}, false},  {{20, 40, 60}, false},
  };
  for (const DesaturationCase& c : cases) {
    EXPECT_EQ(is_saturated_red(c.colour), c.saturated);
    const Rgb6 after = without_saturated_red(c.colour);
    EXPECT_FALSE(is_saturated_red(after));
    // Red must survive untouched, so the share can only be brought down by adding green and blue.
    EXPECT_EQ(after.red, c.colour.red);
    if (!c.saturated) {
      EXPECT_EQ(after, c.colour);
    }
    // The counter, which measures on its own, agrees.
    const flash::LinearRgb light = flash::linear_rgb(
        expand_component(after.red), expand_component(after.green), expand_component(after.blue));
    EXPECT_FALSE(flash::is_saturated_red(light));
  }
}

// With a lossy video's margin, a red just under the line (the background of scenes 4 and
// 5, 40 21 0, at 0.799) is raised too, to where the encoding cannot carry it over.
TEST(WithoutSaturatedRed, AMarginKeepsEveryColourThatFarBelowTheLine) {
  const Rgb6 near_line{40, 21, 0};
  EXPECT_FALSE(is_saturated_red(near_line));
  EXPECT_EQ(without_saturated_red(near_line), near_line);
  // The margin lowers the line to 0.8 minus its value, so the same colour that passed above now
  // counts as saturated.
  ASSERT_TRUE(is_saturated_red(near_line, kLossyVideoRedMargin));
  for (const Rgb6 colour : {near_line, Rgb6{63, 0, 0}, Rgb6{31, 2, 0}}) {
    const Rgb6 after = without_saturated_red(colour, kLossyVideoRedMargin);
    EXPECT_EQ(after.red, colour.red);
    const flash::LinearRgb light = flash::linear_rgb(
        expand_component(after.red), expand_component(after.green), expand_component(after.blue));
    // Measured from the 8-bit levels with the counter's own conversion, so the result does not
    // rest on the arithmetic under test.
    EXPECT_LT(light.red / (light.red + light.green + light.blue), 0.8 - kLossyVideoRedMargin);
  }
  // Colours far from red stay as they are.
  EXPECT_EQ(without_saturated_red(Rgb6{20, 40, 60}, kLossyVideoRedMargin), (Rgb6{20, 40, 60}));
}

}  // namespace
}  // namespace kakka
