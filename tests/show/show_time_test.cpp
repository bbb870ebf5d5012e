// The show's time as the host moves it: it stands still while paused, and a screenshot is
// named by the scene and frame of the moment.
#include "show/show_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "show/screenshot_name.h"

namespace kakka {
namespace {

using std::chrono::milliseconds;

struct Step {
  enum Act { look, pause, resume, toggle } act;
  int host_ms;        // the host's time of the step
  int show_ms;        // the show's time then
  bool paused_after;  // whether the show is paused after it
};

struct PauseCase {
  const char* name;
  std::vector<Step> steps;
};

class ShowTimeTest : public testing::TestWithParam<PauseCase> {};

TEST_P(ShowTimeTest, StandsStillWhilePausedAndGoesOnFromThere) {
  ShowTime time;
  for (const Step& step : GetParam().steps) {
    const milliseconds host(step.host_ms);
    if (step.act == Step::pause) time.pause(host);
    if (step.act == Step::resume) time.resume(host);
    if (step.act == Step::toggle) time.toggle(host);
    EXPECT_EQ(time.at(host), milliseconds(step.show_ms)) << "at host time " << step.host_ms;
    EXPECT_EQ(time.paused(), step.paused_after) << "at host time " << step.host_ms;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, ShowTimeTest,
    testing::Values(PauseCase{"never_paused",
                              {{Step::look, 0, 0, false}, {Step::look, 5000, 5000, false}}},
                    PauseCase{"one_pause",
                              {{Step::pause, 1000, 1000, true},
                               {Step::look, 3000, 1000, true},
                               {Step::resume, 4000, 1000, false},
                               {Step::look, 4500, 1500, false}}},
                    PauseCase{"two_pauses_add_up",
                              {{Step::toggle, 100, 100, true},
                               {Step::toggle, 300, 100, false},
                               {Step::toggle, 1300, 1100, true},
                               {Step::toggle, 2300, 1100, false},
                               {Step::look, 2400, 1200, false}}},
                    // A second pause key while paused, or a resume while running, changes nothing.
                    PauseCase{"repeated_pause_and_resume",
                              {{Step::resume, 200, 200, false},
                               {Step::pause, 500, 500, true},
                               {Step::pause, 900, 500, true},
                               {Step::resume, 1500, 500, false},
                               {Step::resume, 1700, 700, false}}}),
    [](const testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

TEST(ShowTime, AWaitsDeadlineMovesOnInHostTimeByThePause) {
  ShowTime time;
  time.pause(milliseconds(1000));
  time.resume(milliseconds(1750));
  EXPECT_EQ(time.host_time_of(milliseconds(1200)), milliseconds(1950));
  time.pause(milliseconds(2000));
  EXPECT_EQ(time.held(milliseconds(2500)), milliseconds(1250));
}

TEST(ScreenshotName, NamesTheSceneAndFrameOrTheTextScreen) {
  EXPECT_EQ(screenshot_name(2, 150), "kakkademo-2-150.png");
  EXPECT_EQ(screenshot_name(7, 12345), "kakkademo-7-12345.png");
  EXPECT_EQ(screenshot_name(0, 0), "kakkademo-text-0.png");
  EXPECT_EQ(screenshot_name(0, 9001), "kakkademo-text-9001.png");
}

}  // namespace
}  // namespace kakka
