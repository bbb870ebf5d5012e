/*
 * Runs real command-line programs to check how a child process is looked up, started, fed and
 * finished. The tests follow one order: find the program on the path, start it with its standard
 * input open, write, then call `finish`, which gives the exit code. They need `sh`, `true`,
 * `false` and `cmp` on the path.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/i_ffmpeg_process.h"

namespace kakka {
namespace {

TEST(FindProgramOnPath, FindsOnlyWhatIsThere) {
  EXPECT_TRUE(find_program_on_path("sh").has_value());
  EXPECT_FALSE(find_program_on_path("no-such-program-anywhere-here").has_value());
}

TEST(ChildProcess, ReportsTheExitCodeAndTheEndOfReading) {
  // By default, writing to a pipe that nobody reads any more raises SIGPIPE and ends the whole
  // test process; ignored, it lets the write fail instead.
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
    // Early blocks may still fit into the pipe, so it tries up to 64 MiB and stops at the first
    // failure.
    for (int i = 0; i < 64 && accepted; ++i)
      accepted = child->write_all(block.data(), block.size());
    EXPECT_FALSE(accepted) << c.program;
    EXPECT_EQ(child->finish(), c.exit_code) << c.program;
  }
}

TEST(ChildProcess, FeedsStandardInputWhole) {
  const auto cmp = find_program_on_path("cmp");
  ASSERT_TRUE(cmp);
  const std::string expected = ::testing::TempDir() + "/child_process_expected";
  std::vector<unsigned char> bytes(300000);
  // Neighbouring bytes differ, so lost or shifted data shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  {
    FILE* file = std::fopen(expected.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  auto child = ChildProcess::start(*cmp, {"cmp", "-s", "-", expected}, /*feed_stdin=*/true);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->write_all(bytes.data(), bytes.size()));
  // `cmp` exits with 0 only if both inputs are equal in content and length.
  EXPECT_EQ(child->finish(), 0);
}

TEST(ChildProcess, FailsToStartWhatCannotRun) {
  EXPECT_FALSE(ChildProcess::start("/nonexistent/program", {"program"}, true));
}

}  // namespace
}  // namespace kakka
