// The consoles' text on a pipe whose reader has gone: the write fails, is told once, and
// the console goes on (the process is not ended by SIGPIPE).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hosts/terminal/terminal_console.h"
#include "hosts/terminal/text_output.h"

namespace kakka {
namespace {

// A stream on a pipe whose reading end is closed, as `kakkademo ... | head` leaves it.
std::FILE* stream_without_reader() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return nullptr;
  close(pipe_fds[0]);
  return fdopen(pipe_fds[1], "w");
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TextOutput, AClosedPipeIsAWriteErrorToldOnceAndSurvived) {
  ignore_broken_pipes();
  std::FILE* stream = stream_without_reader();
  ASSERT_NE(stream, nullptr);
  {
    FixedKeyConsole console('5', stream);
    testing::internal::CaptureStderr();
    for (int line = 0; line < 100; ++line) {
      console.write("Valitse \x84\x84nik\x94rtti:");
      console.write_line_end();
    }
    EXPECT_EQ(console.read_key(), '5');  // the console still answers
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(said, "cannot write the text"), 1u) << said;
    EXPECT_NE(said.find("Broken pipe"), std::string::npos) << said;
  }
  std::fclose(stream);
}

}  // namespace
}  // namespace kakka
