// The frame rate as the window's --fps and the page's ?fps= both read it.
#include "show/frame_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace kakka {
namespace {

TEST(FrameRate, ReadsDecimalRatesAndRefusesTheRest) {
  struct Case {
    std::string_view text;
    FrameRateVerdict verdict;
    double frames_per_second;
  };
  constexpr FrameRateVerdict rate = FrameRateVerdict::rate;
  constexpr FrameRateVerdict not_a_number = FrameRateVerdict::not_a_number;
  constexpr FrameRateVerdict out_of_range = FrameRateVerdict::out_of_range;
  const Case cases[] = {
      {"70", rate, 70.0},
      {"59.94", rate, 59.94},
      {"+5", rate, 5.0},
      {"1", rate, 1.0},
      {"10000", rate, 10000.0},
      {"0", rate, 0.0},
      {"0.0", rate, 0.0},
      {"-0", rate, 0.0},
      // Below one frame a second, above the most, or less than nothing: the default.
      {".5", out_of_range, 70.0},
      {"0.01", out_of_range, 70.0},
      {"10000.5", out_of_range, 70.0},
      {"-1", out_of_range, 70.0},
      {"99999999999999999999", out_of_range, 70.0},
      // Only digits, one point with digits after it, and a sign in front.
      {"", not_a_number, 70.0},
      {"fast", not_a_number, 70.0},
      {"1e1", not_a_number, 70.0},
      {"0x3c", not_a_number, 70.0},
      {"60abc", not_a_number, 70.0},
      {" 60", not_a_number, 70.0},
      {"60 ", not_a_number, 70.0},
      {"5.", not_a_number, 70.0},
      {".", not_a_number, 70.0},
      {"+", not_a_number, 70.0},
      {"nan", not_a_number, 70.0},
      {"inf", not_a_number, 70.0},
      {"1,5", not_a_number, 70.0},
  };
  for (const Case& c : cases) {
    const FrameRateReading reading = read_frame_rate(c.text);
    EXPECT_EQ(reading.verdict, c.verdict) << '"' << c.text << '"';
    EXPECT_EQ(reading.frames_per_second, c.frames_per_second) << '"' << c.text << '"';
  }
  EXPECT_FALSE(std::signbit(read_frame_rate("-0").frames_per_second));
}

TEST(FrameRate, SaysItsRuleWithItsOwnBounds) {
  EXPECT_EQ(frame_rate_rule(), "0 (unpaced) or a number from 1 to 10000");
}

}  // namespace
}  // namespace kakka
