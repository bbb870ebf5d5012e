// The host console: keys from a pipe and from a terminal (a pseudo-terminal here), the
// fixed-key console, and the terminal's settings coming back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "hosts/terminal/process_exit.h"
#include "hosts/terminal/terminal_console.h"

namespace kakka {
namespace {

// Everything written to a temporary file, read back.
std::string contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

std::vector<int> read_keys(Console& console, int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(console.read_key());
  return keys;
}

TEST(TerminalConsole, KeysFromAPipeAreItsBytesUntilItEnds) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const std::string input = "4x\x84\n";
  ASSERT_EQ(write(pipe_fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(pipe_fds[1]);
  std::FILE* output = std::tmpfile();
  TerminalConsole console(pipe_fds[0], output);
  EXPECT_EQ(read_keys(console, 6), (std::vector<int>{'4', 'x', 0x84, '\n', -1, -1}));
  close(pipe_fds[0]);
  std::fclose(output);
}

TEST(TerminalConsole, WritesUtf8AndClearsNothingOutsideATerminal) {
  std::FILE* output = std::tmpfile();
  TerminalConsole console(-1, output);
  console.clear_screen();
  console.write(" Valitse \x84\x84nik\x94rtti:");
  console.write_line_end();
  EXPECT_EQ(contents(output), " Valitse \xC3\xA4\xC3\xA4nik\xC3\xB6rtti:\n");
  std::fclose(output);
}

TEST(FixedKeyConsole, AnswersOnceThenInputHasEnded) {
  std::FILE* output = std::tmpfile();
  FixedKeyConsole console('3', output);
  console.clear_screen();
  console.write("T\x8Ess\x84");
  console.write_line_end();
  EXPECT_EQ(read_keys(console, 3), (std::vector<int>{'3', -1, -1}));
  EXPECT_EQ(contents(output), "T\xC3\x84ss\xC3\xA4\n");
  std::fclose(output);
}

TEST(FixedKeyConsole, IsWhatTheCardOptionGives) {
  for (int card = 1; card <= 5; ++card)
    EXPECT_EQ(make_console(card)->read_key(), '0' + card) << card;
}

// A pseudo-terminal: the master side plays the keyboard and the screen.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
      GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the terminal sent to the screen within a short while.
  std::string screen_output() const {
    std::string text;
    pollfd poll_fd{master_, POLLIN, 0};
    char buffer[256];
    while (poll(&poll_fd, 1, 50) > 0) {
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }
  // Types the keys as soon as the terminal is in raw mode, as a viewer at the menu would.
  std::thread type_when_raw(std::string keys) const {
    return std::thread([this, keys] {
      for (int tries = 0; tries < 2000; ++tries) {
        termios now{};
        tcgetattr(slave_, &now);
        if (!(now.c_lflag & ICANON)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      type(keys);
    });
  }
  bool settings_are_original() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == original_.c_lflag && now.c_cc[VMIN] == original_.c_cc[VMIN] &&
           now.c_cc[VTIME] == original_.c_cc[VTIME];
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

TEST_F(PseudoTerminal, RawModeTurnsOffEchoAndLineEditingAndKeepsCtrlC) {
  ASSERT_TRUE(original_.c_lflag & ECHO);
  {
    const TerminalRawMode raw(slave_);
    ASSERT_TRUE(raw.active());
    termios now{};
    tcgetattr(slave_, &now);
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_lflag & ICANON);
    EXPECT_TRUE(now.c_lflag & ISIG);
    type("4");
    EXPECT_EQ(screen_output(), "");  // not echoed
  }
  EXPECT_TRUE(settings_are_original());
}

TEST_F(PseudoTerminal, ReadsOneKeyPerCallWithoutWaitingForALineEnd) {
  struct Case {
    std::string typed;
    std::vector<int> keys;
  };
  const Case kCases[] = {
      {"4", {'4'}},          {"12", {'1', '2'}},  // typed ahead: one key per call
      {"\x1b[15~", {0}},                          // a function key sends no character
      {"\x1b", {0x1B}},                           // Escape alone is a key of its own
      {"\xC3\xA4", {0x84}},                       // a typed a-umlaut, in code page 437
      {"\xE2\x82\xAC", {0}},                      // a character the code page does not have
      {"\xC3\xBC", {0}},                          // one it has but the console takes no key of
      {"\x04", {-1}},                             // Ctrl+D ends the input
  };
  std::FILE* output = fdopen(dup(slave_), "w");
  TerminalConsole console(slave_, output);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    std::thread typist = type_when_raw(c.typed);
    EXPECT_EQ(read_keys(console, static_cast<int>(c.keys.size())), c.keys);
    typist.join();
    EXPECT_TRUE(settings_are_original());
    EXPECT_EQ(screen_output(), "");  // nothing echoed
  }
  std::fclose(output);
}

TEST_F(PseudoTerminal, ClearsTheScreenAndWritesUtf8) {
  std::FILE* output = fdopen(dup(slave_), "w");
  TerminalConsole console(slave_, output);
  console.clear_screen();
  console.write("\x84");
  console.write_line_end();
  EXPECT_EQ(screen_output(), "\x1b[H\x1b[2J\xC3\xA4\r\n");
  std::fclose(output);
}

TEST_F(PseudoTerminal, CtrlCRestoresTheTerminalAndEndsWithCode130) {
  EXPECT_EXIT(
      {
        install_interrupt_handler(InterruptMode::exit_at_once);
        const TerminalRawMode raw(slave_);
        std::raise(SIGINT);
        std::_Exit(1);  // not reached
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_TRUE(settings_are_original());
}

TEST_F(PseudoTerminal, CtrlCCanBeRememberedInsteadOfEndingTheProgram) {
  EXPECT_EXIT(
      {
        install_interrupt_handler(InterruptMode::remember);
        const bool before = interrupt_requested();
        const TerminalRawMode raw(slave_);
        std::raise(SIGINT);
        termios now{};
        tcgetattr(slave_, &now);
        const bool restored = (now.c_lflag & ECHO) != 0;
        std::_Exit(!before && interrupt_requested() && restored ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_TRUE(settings_are_original());
}

TEST_F(PseudoTerminal, EndingTheProgramRestoresTheTerminal) {
  // Through std::exit and through the program's own exit with its handler.
  EXPECT_EXIT(
      {
        const TerminalRawMode raw(slave_);  // std::exit runs no destructor of it
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(settings_are_original());
  EXPECT_EXIT(
      {
        const TerminalRawMode raw(slave_);  // std::exit runs no destructor of it
        ProcessExit program_exit;
        program_exit.install_exit_handler([] { std::fputs("handler\n", stderr); });
        program_exit.terminate(0);
      },
      ::testing::ExitedWithCode(0), "handler");
  EXPECT_TRUE(settings_are_original());
}

}  // namespace
}  // namespace kakka
