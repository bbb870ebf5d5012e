#include "demo/running_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "machine/machine.h"
#include "support/test_doubles.h"

namespace kakka::testing {
namespace {

// A display that can end the show from inside a frame copy, as a closed window does.
class InterruptingDisplay : public LoggingDisplay {
 public:
  using LoggingDisplay::LoggingDisplay;
  int interrupt_at_copy = -1;  // the copy (from 1) that throws; -1 never

 protected:
  void on_frame_copied() override {
    // The base class finishes its own handling of the copy before the exception can leave this
    // method.
    LoggingDisplay::on_frame_copied();
    if (static_cast<int>(frames_copied()) == interrupt_at_copy) throw ShowInterrupted{130};
  }
};

// A whole show over doubles. The song answers each query from the queue of the scene
// that asks; a scene whose queue has run dry gets its awaited order.
class RunningOrder : public ::testing::Test {
 protected:
  RunningOrder() {
    kit.order_script = [this](int) -> std::uint8_t {
      auto& queue = answers[scene];
      if (queue.empty()) return scene_end_order(scene);
      const std::uint8_t answer = queue.front();
      queue.pop_front();
      return answer;
    };
    // The setup installs the driver's release as the exit handler right after loading it.
    program_exit.install_exit_handler([this] { kit.release_driver(); });
  }

  int run() {
    return run_show(state, machine, [this](int n) {
      // This must be set before the scene's first query, since the order script picks its queue by
      // it.
      scene = n;
      note(&log, "scene " + std::to_string(n));
    });
  }

  // The calls made while scene n ran, keeping only those named.
  CallLog calls_in_scene(int n, std::initializer_list<std::string_view> names) const {
    // Entries are matched by prefix, so delay_ms finds "delay_ms 5", and release would find
    // release_driver too. No scene mark follows scene 7; stop_output closes it, so the release of
    // the frame store logged just before still counts as part of that scene.
    CallLog out;
    bool inside = false;
    for (const auto& entry : log) {
      if (entry.starts_with("scene ")) inside = entry == "scene " + std::to_string(n);
      if (entry.starts_with("stop_output")) inside = false;
      if (!inside) continue;
      for (const auto name : names)
        if (entry.starts_with(name)) out.push_back(entry);
    }
    return out;
  }
  int frames_in_scene(int n) const {
    return static_cast<int>(calls_in_scene(n, {"copy_frame"}).size());
  }

  // Declared first because the doubles below are built with its address; machine likewise follows
  // the doubles it is built from.
  CallLog log;
  InterruptingDisplay display{&log};
  ScriptedConsole console{"1", &log};
  ManualClock clock{&log};
  FakeHeap heap{&log};
  RecordingProgramExit program_exit{&log};
  ScriptedKit kit{&log};
  Machine machine{display, console, clock, heap, program_exit, kit};
  DemoState state;
  int scene = 0;
  std::map<int, std::deque<std::uint8_t>> answers;
};

TEST_F(RunningOrder, ScenesRunOnceEachInOrder) {
  EXPECT_EQ(run(), 0);
  CallLog marks;
  for (const auto& entry : log)
    if (entry.starts_with("scene ")) marks.push_back(entry);
  EXPECT_EQ(marks,
            (CallLog{"scene 1", "scene 2", "scene 3", "scene 4", "scene 5", "scene 6", "scene 7"}));
}

TEST_F(RunningOrder, OpeningSceneShowsEightyThreeFramesWithoutAsking) {
  answers[2] = {3, 4, 1, 1};  // the song passed order 2 before the wave grid asked
  run();
  EXPECT_EQ(frames_in_scene(1), 83);
  EXPECT_TRUE(calls_in_scene(1, {"music_order"}).empty());
  EXPECT_EQ(frames_in_scene(2), 5);
}

TEST_F(RunningOrder, SceneWhoseOrderIsAlreadyCurrentShowsOneFrame) {
  run();
  for (int n : {2, 4, 5, 6, 7}) EXPECT_EQ(frames_in_scene(n), 1) << n;
  EXPECT_EQ(calls_in_scene(3, {"delay_ms", "music_order"}),
            (CallLog{"delay_ms 5", "delay_ms 5", "music_order"}));
}

// Every frame asks once, after its copy (and after the block chain's 1 ms wait).
TEST_F(RunningOrder, EachFrameAsksOnceAfterItsCopy) {
  // Neither 0 nor 1 is awaited by scenes 2 to 7, so each asks three times in vain and ends on the
  // fourth query.
  for (int n = 2; n <= 7; ++n) answers[n] = {0, 1, 0};
  run();
  for (int n : {2, 5, 6, 7}) {
    CallLog expected;
    for (int frame = 0; frame < 4; ++frame)
      expected.insert(expected.end(), {"copy_frame", "music_order"});
    EXPECT_EQ(calls_in_scene(n, {"copy_frame", "music_order", "delay_ms"}), expected) << n;
  }
  CallLog chain;
  for (int frame = 0; frame < 4; ++frame)
    chain.insert(chain.end(), {"copy_frame", "delay_ms 1", "music_order"});
  EXPECT_EQ(calls_in_scene(4, {"copy_frame", "music_order", "delay_ms"}), chain);
  EXPECT_EQ(kit.passed_order_arguments.size(), static_cast<std::size_t>(kit.order_queries));
  EXPECT_TRUE(std::all_of(kit.passed_order_arguments.begin(), kit.passed_order_arguments.end(),
                          [](std::uint8_t a) { return a == 0xFF; }));
}

// Only the awaited order ends a scene: a later one does not, nor one left before the
// next query.
struct EndCase {
  int scene;
  std::deque<std::uint8_t> answers;
  int frames;
};
// WithParamInterface is used instead of TestWithParam because RunningOrder already derives from
// ::testing::Test, and a second such base would be ambiguous.
class OnlyEqualityEndsAScene : public RunningOrder,
                               public ::testing::WithParamInterface<EndCase> {};

TEST_P(OnlyEqualityEndsAScene, SceneRunsUntilItsExactOrder) {
  const EndCase& c = GetParam();
  answers[c.scene] = c.answers;
  run();
  // Scene 3 is measured by its queries, not by frame copies.
  if (c.scene == 3) {
    EXPECT_EQ(static_cast<int>(calls_in_scene(3, {"music_order"}).size()), c.frames);
  } else {
    EXPECT_EQ(frames_in_scene(c.scene), c.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, OnlyEqualityEndsAScene,
                         ::testing::Values(EndCase{2, {1, 3, 4, 255}, 5}, EndCase{3, {2, 4, 5}, 4},
                                           EndCase{4, {6, 8, 12}, 4}, EndCase{5, {10, 12, 16}, 4},
                                           EndCase{6, {14, 16, 0}, 4},
                                           EndCase{7, {15, 17, 255, 0}, 5}),
                         [](const auto& info) {
                           // GoogleTest needs unique names within a suite, so a second case for
                           // the same scene would clash.
                           return "Scene" + std::to_string(info.param.scene);
                         });

// The orders that a song plays through, each as it is first reached, from libopenmpt
// playing it to its end (where it goes back to its restart position).
std::vector<std::uint8_t> orders_reached(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::ostringstream quiet;
  openmpt::module song(bytes, quiet);
  // Steps short enough that no order passes between two looks.
  constexpr std::int32_t kRate = 8000;
  std::vector<float> samples(64);
  std::vector<std::uint8_t> reached;
  while (song.read(kRate, samples.size(), samples.data()) > 0) {
    const auto order = static_cast<std::uint8_t>(song.get_current_order());
    if (std::find(reached.begin(), reached.end(), order) == reached.end())
      reached.push_back(order);
  }
  return reached;
}

// The table against the songs themselves, the one that ships and its short twin that the
// tests play: every scene ends on an order the song reaches, each scene's after the one
// before it, and the last scene as the song's last order begins.
TEST(RunningOrderTable, EachSceneEndsOnAnOrderTheSongReachesInTurn) {
  for (const std::string song : {KAKKA_SONG_PATH, KAKKA_FIXTURE_SONG_PATH}) {
    SCOPED_TRACE(song);
    const std::vector<std::uint8_t> reached = orders_reached(song);
    ASSERT_FALSE(reached.empty());
    auto from = reached.begin();
    for (int scene = kWaveGridScene; scene <= kClosingWordsScene; ++scene) {
      const auto at = std::find(from, reached.end(), scene_end_order(scene));
      ASSERT_NE(at, reached.end()) << "scene " << scene << " waits for order "
                                   << int{scene_end_order(scene)}
                                   << ", which the song does not reach after the scene before";
      from = std::next(at);
    }
    EXPECT_EQ(scene_end_order(kClosingWordsScene), reached.back());
  }
  // The opening scene counts its frames, and there is no scene before or after the seven.
  for (const int scene : {0, kWordSequenceScene, kClosingWordsScene + 1})
    EXPECT_EQ(scene_end_order(scene), 0) << scene;
}

TEST_F(RunningOrder, ShutdownFreesTheFrameStoreBeforeStoppingTheSound) {
  EXPECT_EQ(run(), 0);
  // base() of the reverse iterator points just past the last query, so the tail holds only what
  // followed it.
  const auto last_query = std::find(log.rbegin(), log.rend(), "music_order").base();
  const CallLog tail(last_query, log.end());
  EXPECT_EQ(tail, (CallLog{"release", "stop_output", "unload_module", "release_driver",
                           "install_exit_handler", "enter_text_mode"}));
  EXPECT_EQ(display.mode(), VideoMode::text_80x25);
  EXPECT_EQ(heap.allocations, 1);
  EXPECT_EQ(heap.releases, 1);
  // The process then ends: the exit handler must not release the driver again.
  EXPECT_THROW(program_exit.terminate(0), ProgramEnded);
  EXPECT_EQ(kit.drivers_released, 1);
}

TEST_F(RunningOrder, GraphicsModeTheFrameStoreAndTablesComeBeforeTheFirstScene) {
  run();
  // Gives the position of the first exact match; a missing entry gives the log's size, beyond any
  // real position.
  const auto at = [&](std::string_view entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  EXPECT_LT(at("start_music"), at("enter_graphics_mode"));
  const auto allocation = std::find_if(log.begin(), log.end(),
                                       [](const auto& e) { return e.starts_with("allocate"); }) -
                          log.begin();
  EXPECT_LT(at("enter_graphics_mode"), allocation);
  EXPECT_LT(allocation, at("scene 1"));
  EXPECT_EQ(state.sine_table.at(32), 127);  // the tables are built
}

TEST_F(RunningOrder, RefusedFrameStoreEndsWith203InGraphicsModeReleasingOnce) {
  heap.refuse = true;
  // The doubles report the end of the program as an exception. By then the driver has been
  // released once, but the normal shutdown was not reached: there is no stop_output and the
  // display stays in graphics mode.
  try {
    run();
    FAIL() << "the show went on without a frame store";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 203);
  }
  EXPECT_EQ(kit.drivers_released, 1);
  EXPECT_EQ(display.mode(), VideoMode::graphics_320x200);
  EXPECT_EQ(display.frames_copied(), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "stop_output"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "scene 1"), 0);
}

TEST_F(RunningOrder, InterruptedShowShutsDownAndReturnsItsCode) {
  // Scene 1 copies 83 frames, so copy 90 is the seventh of scene 2; fifty answers of 1 keep that
  // scene running well past it.
  display.interrupt_at_copy = 90;  // a frame of the wave grid
  answers[2] = std::deque<std::uint8_t>(50, 1);
  EXPECT_EQ(run(), 130);
  EXPECT_EQ(heap.releases, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "stop_output"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "scene 3"), 0);
  EXPECT_EQ(display.mode(), VideoMode::text_80x25);
  EXPECT_THROW(program_exit.terminate(130), ProgramEnded);
  EXPECT_EQ(kit.drivers_released, 1);
}

// A failure that no shutdown handles (memory refused to the decoder, passed on by the
// song-position query) leaves the show by unwinding: the frame store is back all the same.
TEST_F(RunningOrder, AFailureThatUnwindsPastTheShutdownGivesTheFrameStoreBack) {
  kit.order_script = [](int query) -> std::uint8_t {
    if (query == 3) throw std::bad_alloc();
    return 0;
  };
  EXPECT_THROW(run(), std::bad_alloc);
  EXPECT_EQ(heap.allocations, 1);
  EXPECT_EQ(heap.releases, 1);
  EXPECT_EQ(state.frame_buffer, nullptr);
}

}  // namespace
}  // namespace kakka::testing
