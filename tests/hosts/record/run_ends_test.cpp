// What keeps a headless run truthful when things go wrong: the bounded wait for a song
// position, a capture that leaves its directory as it found it, and failures that name
// their reason.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>

#include "hosts/record/capture_run.h"
#include "hosts/record/headless_show.h"
#include "hosts/record/png_writer.h"
#include "support/silent_kit.h"
#include "support/test_doubles.h"

namespace kakka {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kSecond = VirtualClock::kUnitsPerSecond;

TEST(OrderWaitLimit, IsTwiceTheSongWithinItsBounds) {
  struct Case {
    double song_seconds;
    std::int64_t limit;
  };
  const Case kCases[] = {
      {60.0, 120 * kSecond},                      // twice the song
      {1.0, kShortestOrderWait},                  // never shorter than the shortest
      {0.0, kLongestOrderWait},                   // a length not known
      {-1.0, kLongestOrderWait},                  // nor a nonsense one
      {5 * 3600.0, kLongestOrderWait},            // no real song is that long
      {std::nan(""), kLongestOrderWait},
  };
  for (const Case& c : kCases) EXPECT_EQ(order_wait_limit(c.song_seconds), c.limit) << c.song_seconds;
}

// Records the scene of every completed frame.
class SceneSink : public ShowSink {
 public:
  void frame_completed(const FrameRecord& record) override { last_scene = record.scene; }
  int last_scene = 0;
};

TEST(HeadlessShow, ASceneWhoseOrderNeverComesEndsTheShowWithCode1) {
  testing::ScriptedConsole console("5");
  HeadlessShow show(console);
  // One order an hour: the wave grid would wait two hours for order 2.
  testing::SilentKit kit(show.clock(), 3600 * kSecond);
  SceneSink sink;
  show.add_sink(sink);
  show.set_order_wait_limit([] { return 5 * kSecond; });
  ::testing::internal::CaptureStderr();
  const int exit_code = show.run(kit);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_code, 1);
  EXPECT_TRUE(show.stalled());
  EXPECT_EQ(sink.last_scene, 2);
  EXPECT_NE(said.find("scene 2"), std::string::npos) << said;
  EXPECT_NE(said.find("order 2"), std::string::npos) << said;
  // The opening scene's 83 refreshes, then the five seconds of waiting, to the refresh.
  EXPECT_GE(show.clock().now(), 83 * VirtualClock::kUnitsPerRefresh + 5 * kSecond);
  EXPECT_LE(show.clock().now(), 85 * VirtualClock::kUnitsPerRefresh + 5 * kSecond);
  EXPECT_EQ(kit.drivers_released(), 1);  // through the normal shutdown
}

TEST(HeadlessShow, ASignalEndsTheShowWithItsCode) {
  testing::ScriptedConsole console("5");
  HeadlessShow show(console);
  testing::SilentKit kit(show.clock());
  int asked = 0;
  show.set_interrupt_check([&] { return ++asked > 100 ? 143 : 0; });
  EXPECT_EQ(show.run(kit), 143);
  EXPECT_FALSE(show.stalled());
}

class CaptureDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("kakka_capture_dirs_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  int capture(const fs::path& directory, const std::string& keys) {
    testing::ScriptedConsole console(keys);
    CaptureSettings settings;
    settings.directory = directory;
    settings.console = &console;
    // Half a second per order: the opening scene (1.19 s) ends while the song is at
    // order 2, which the next scene waits for.
    settings.make_kit = [](VirtualClock& clock) {
      return ShowKit{std::make_unique<testing::SilentKit>(clock, kSecond / 2)};
    };
    settings.encoder_threads = 1;
    ::testing::internal::CaptureStderr();
    const int exit_code = capture_show(settings);
    said_ = ::testing::internal::GetCapturedStderr();
    return exit_code;
  }

  fs::path root_;
  std::string said_;
};

TEST_F(CaptureDirectories, ASetupThatFailsLeavesTheDirectoryAsItWasFound) {
  // No key at the menu: no driver, and the setup ends with its message.
  EXPECT_EQ(capture(root_ / "new" / "deeper", ""), 1);
  EXPECT_FALSE(fs::exists(root_ / "new")) << said_;
  EXPECT_NE(said_.find("nothing was recorded"), std::string::npos) << said_;

  fs::create_directories(root_ / "empty");
  EXPECT_EQ(capture(root_ / "empty", ""), 1);
  ASSERT_TRUE(fs::is_directory(root_ / "empty"));
  EXPECT_TRUE(fs::is_empty(root_ / "empty"));
}

TEST_F(CaptureDirectories, ADirectoryHoldingACaptureIsRefusedAndKept) {
  for (const char* name : {"timeline.tsv", "audio.wav", "frames"}) {
    SCOPED_TRACE(name);
    const fs::path directory = root_ / name;
    fs::create_directories(directory);
    if (std::string(name) == "frames") {
      fs::create_directories(directory / name);
    } else {
      std::ofstream(directory / name) << "old";
    }
    EXPECT_EQ(capture(directory, "5"), 1);
    EXPECT_NE(said_.find("already holds a capture"), std::string::npos) << said_;
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
  }
  // Other files do not make a capture: they stay beside the new one.
  fs::create_directories(root_ / "mine");
  std::ofstream(root_ / "mine" / "notes.txt") << "mine";
  EXPECT_EQ(capture(root_ / "mine", "5"), 0) << said_;
  EXPECT_TRUE(fs::exists(root_ / "mine" / "notes.txt"));
  EXPECT_TRUE(fs::exists(root_ / "mine" / "timeline.tsv"));
}

// The pool's own count (0) leaves one core to the show: on a process that may run on one
// core only (taskset, a container) that is still one worker, and the frames get written.
TEST(PngFramePool, OnOneCoreStillWrites) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &before)) {
      CPU_SET(core, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const fs::path file = fs::path(::testing::TempDir()) /
                        ("kakka_one_core_" + std::to_string(getpid()) + ".png");
  bool written = false;
  {
    PngFramePool pool(0);
    pool.write(file, DisplayMemory{}, Palette{});
    written = pool.finish();
  }
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_TRUE(written);
  EXPECT_GT(fs::file_size(file), 0u);
  fs::remove(file);
}

TEST(PngFramePool, AFullDiskNamesItself) {
  PngFramePool pool(1);
  pool.write("/dev/full", DisplayMemory{}, Palette{});
  EXPECT_FALSE(pool.finish());
  EXPECT_NE(pool.first_error().find("No space left on device"), std::string::npos)
      << pool.first_error();
}

}  // namespace
}  // namespace kakka
