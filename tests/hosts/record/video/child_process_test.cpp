#include <gtest/gtest.h>

#include <csignal>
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
  const std::string directory = ::testing::TempDir();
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
}

TEST(ChildProcess, FailsToStartWhatCannotRun) {
  EXPECT_FALSE(ChildProcess::start("/nonexistent/program", {"program"}, true));
}

}  // namespace
}  // namespace kakka
