#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hosts/record/video/child_process.h"

namespace kakka {
namespace {

TEST(FindProgramOnPath, FindsOnlyWhatIsThere) {
  EXPECT_TRUE(find_program_on_path("sh").has_value());
  EXPECT_FALSE(find_program_on_path("no-such-program-anywhere-here").has_value());
}

TEST(ChildProcess, ReportsTheExitCodeAndTheEndOfReading) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* program;
    int exit_code;
  };
  for (const Case& c : {Case{"true", 0}, Case{"false", 1}}) {
    const auto path = find_program_on_path(c.program);
    ASSERT_TRUE(path) << c.program;
    auto child = ChildProcess::start(*path, {c.program}, /*feed_stdin=*/true);
    ASSERT_TRUE(child) << c.program;
    // The child never reads: once it has gone, the writes must fail instead of blocking.
    const std::vector<unsigned char> block(1 << 20, 0);
    bool accepted = true;
    for (int i = 0; i < 64 && accepted; ++i)
      accepted = child->write_all(block.data(), block.size());
    EXPECT_FALSE(accepted) << c.program;
    EXPECT_EQ(child->finish(), c.exit_code) << c.program;
  }
}

// Each input gets its own bytes, whole: the child compares standard input, then
// descriptor 3, with a file each.
TEST(ChildProcess, FeedsBothInputsWhole) {
  const auto sh = find_program_on_path("sh");
  ASSERT_TRUE(sh);
  // Of this process, so that two test runs at once do not share the files.
  const std::string directory = ::testing::TempDir() + "kakka_child_" + std::to_string(::getpid());
  std::filesystem::create_directories(directory);
  std::vector<unsigned char> standard(300000);
  std::vector<unsigned char> extra(200000);
  for (std::size_t i = 0; i < standard.size(); ++i) standard[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<unsigned char>(i * 13 + 1);
  for (const auto& [name, bytes] :
       {std::pair{"/child_standard", &standard}, {"/child_extra", &extra}}) {
    FILE* file = std::fopen((directory + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
  }
  auto child = ChildProcess::start(*sh,
                                   {"sh", "-c", "cmp -s - \"$1\" && cmp -s /dev/fd/3 \"$2\"", "sh",
                                    directory + "/child_standard", directory + "/child_extra"},
                                   /*feed_stdin=*/true, /*feed_extra=*/true);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->write_all(standard.data(), standard.size()));
  child->close_input();
  EXPECT_TRUE(child->write_all(extra.data(), extra.size(), ChildProcess::Input::extra));
  EXPECT_EQ(child->finish(), 0);
  std::filesystem::remove_all(directory);
}

TEST(ChildProcess, FailsToStartWhatCannotRun) {
  EXPECT_FALSE(ChildProcess::start("/nonexistent/program", {"program"}, true));
}

// This program ignores SIGPIPE and may block signals; its children start with neither:
// what they inherit is told by the kernel in /proc/self/status (hexadecimal masks). The
// C library's own real-time signals (32 and up) are its matter; the standard ones count.
TEST(ChildProcess, StartsWithEverySignalAtItsDefault) {
  const auto sh = find_program_on_path("sh");
  ASSERT_TRUE(sh);
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  std::FILE* said = std::tmpfile();
  ASSERT_NE(said, nullptr);
  auto child = ChildProcess::start(*sh, {"sh", "-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status >&2"},
                                   /*feed_stdin=*/false, /*feed_extra=*/false, fileno(said));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->finish(), 0);
  std::rewind(said);
  char line[256];
  int lines = 0;
  while (std::fgets(line, sizeof line, said) != nullptr) {
    ++lines;
    const std::string text(line);
    const unsigned long long mask = std::stoull(text.substr(text.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & 0x7FFFFFFFull, 0u) << text;
  }
  EXPECT_EQ(lines, 2);
  std::fclose(said);
}

// A child that never finishes is ended by the watch: when it is told to give up, and when
// the child has taken nothing for the stall time.
TEST(ChildWatch, EndsAChildThatDoesNotFinish) {
  const auto sleep = find_program_on_path("sleep");
  ASSERT_TRUE(sleep);
  std::signal(SIGPIPE, SIG_IGN);
  for (const bool by_give_up : {true, false}) {
    SCOPED_TRACE(by_give_up ? "given up" : "stalled");
    auto child = ChildProcess::start(*sleep, {"sleep", "60"}, /*feed_stdin=*/true);
    ASSERT_TRUE(child);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> give_up{false};
    bool fired = false;
    {
      const ChildWatch watch({&*child}, [&] { return give_up.load(); },
                             by_give_up ? std::chrono::minutes(5) : std::chrono::milliseconds(300));
      if (by_give_up) give_up = true;
      // The writer waits on a pipe that nobody reads, until the watch breaks it.
      const std::vector<unsigned char> block(1 << 20, 0);
      while (child->write_all(block.data(), block.size())) {
      }
      child->wait_until_ended();
      fired = watch.fired();
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(child->finish(), -1);  // killed, not exited
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
}

// A child fed through no pipe (the joining run of an .mkv) is not hung while what it
// writes grows; once that stops for the stall time, it is.
TEST(ChildWatch, CountsTheProgressItIsGiven) {
  const auto sleep = find_program_on_path("sleep");
  ASSERT_TRUE(sleep);
  auto child = ChildProcess::start(*sleep, {"sleep", "60"}, /*feed_stdin=*/false);
  ASSERT_TRUE(child);
  std::atomic<std::uint64_t> written{0};
  const auto started = std::chrono::steady_clock::now();
  bool fired_while_growing = false;
  bool fired = false;
  {
    const ChildWatch watch({&*child}, [] { return false; }, std::chrono::seconds(1),
                           [&] { return written.load(); });
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1500)) {
      ++written;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fired_while_growing = watch.fired();
    child->wait_until_ended();
    fired = watch.fired();
  }
  EXPECT_FALSE(fired_while_growing);
  EXPECT_TRUE(fired);
  EXPECT_EQ(child->finish(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kakka
