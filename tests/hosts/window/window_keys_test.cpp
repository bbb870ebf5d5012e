// The window's keyboard (window and terminal, whichever comes first) and the end after a
// failure, which waits for a key while the message is on the screen.
#include "hosts/window/window_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "support/test_doubles.h"

namespace kakka {
namespace {

using std::chrono::milliseconds;

// Keys that arrive in a source on given looks at it.
struct ScriptedSource {
  std::deque<std::optional<int>> looks;  // what each look finds; empty: nothing more
  int looks_taken = 0;
  // A look counts even when the script has run out, so looks_taken is the number of times the
  // source was asked.
  std::optional<int> next() {
    ++looks_taken;
    if (looks.empty()) return std::nullopt;
    const std::optional<int> found = looks.front();
    looks.pop_front();
    return found;
  }
};

// The callbacks from sources() hold a pointer to the rig, so it must stay in place and outlive the
// keyboard that uses them. Scripts may still be changed after sources() is called, but
// with_terminal is read during that call.
struct Rig {
  ScriptedSource window;
  ScriptedSource terminal;
  bool with_terminal = true;
  int waits_over = 0;
  int interrupt_at_first_look = -1;  // the window closes (0) or Ctrl+C comes (130) then
  ShowInterruption interruption;

  KeySources sources(std::optional<int> first_key = std::nullopt) {
    KeySources keys;
    keys.first_key = first_key;
    // The wait time is ignored: a look returns at once, so the tests spend no real time waiting.
    keys.window_key = [this](milliseconds) {
      // Tested before next() counts this look, so the request is made once, during the first look.
      // The default of -1 never makes one.
      if (interrupt_at_first_look >= 0 && window.looks_taken == 0)
        interruption.request(interrupt_at_first_look);
      return window.next();
    };
    if (with_terminal) {
      keys.terminal_key = [this](milliseconds) {
        const std::optional<int> key = terminal.next();
        // An empty look becomes kNoTerminalKey, while a scripted -1 passes through unchanged as
        // the terminal's end.
        return key ? *key : kNoTerminalKey;
      };
    }
    keys.key_wait_over = [this] { ++waits_over; };
    return keys;
  }
};

TEST(WindowKeyboard, TheFirstKeyFromEitherSourceCounts) {
  struct Case {
    const char* name;
    std::deque<std::optional<int>> window;
    std::deque<std::optional<int>> terminal;
    bool with_terminal;
    int key;
  };
  // A key's place in its list is the look that finds it: in the first row the window has '3' at
  // its second look, one before the terminal's '4'.
  const Case cases[] = {
      {"window first", {std::nullopt, '3'}, {std::nullopt, std::nullopt, '4'}, true, '3'},
      {"terminal first", {std::nullopt, std::nullopt, '3'}, {std::nullopt, '4'}, true, '4'},
      // Ctrl+D or a closed terminal: the window's keys still count.
      {"terminal ended", {std::nullopt, std::nullopt, '2'}, {-1}, true, '2'},
      {"no terminal", {std::nullopt, std::nullopt, '1'}, {}, false, '1'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.window.looks = c.window;
    rig.terminal.looks = c.terminal;
    rig.with_terminal = c.with_terminal;
    WindowKeyboard keyboard(rig.sources(), rig.interruption);
    EXPECT_EQ(keyboard.read_key(), c.key);
    // Once for the whole read, not once for each look: "window first" takes two looks at the
    // window and still counts one.
    EXPECT_EQ(rig.waits_over, 1);
  }
}

TEST(WindowKeyboard, AnswersTheMenuWithTheCardKeyThenWaitsForRealKeys) {
  Rig rig;
  rig.window.looks = {'x'};
  WindowKeyboard keyboard(rig.sources('5'), rig.interruption);
  EXPECT_EQ(keyboard.read_key(), '5');
  // The card key is given without touching the window, so 'x' is still there for the second read.
  EXPECT_EQ(rig.window.looks_taken, 0);
  EXPECT_EQ(keyboard.read_key(), 'x');
}

TEST(WindowKeyboard, TheWindowsCloseEndsTheWaitAndTheTerminalLeavesRawMode) {
  Rig rig;
  WindowKeyboard keyboard(rig.sources(), rig.interruption);
  // No key ever comes, so only the request can end this read.
  rig.window.looks = {std::nullopt, std::nullopt};
  rig.interruption.request(0);
  try {
    keyboard.read_key();
    FAIL() << "no ShowInterrupted";
  } catch (const ShowInterrupted& ended) {
    EXPECT_EQ(ended.exit_code, 0);
  }
  // The callback also runs when the read is left by an exception.
  EXPECT_EQ(rig.waits_over, 1);
}

TEST(KeyWaitingExit, ReleasesFirstThenWaitsForAKeyWhileTheMessageIsOnTheScreen) {
  struct Case {
    const char* name;
    bool message_on_screen;
    int interrupt_code;  // -1: none; else the window closes (0) or Ctrl+C (130) in the wait
    int exit_code;
    int looks;  // at the window for a key
  };
  const Case cases[] = {
      {"message on the screen", true, -1, 0, 2},
      {"failure in graphics mode", false, -1, 0, 0},
      {"window closed in the wait", true, 0, 0, 1},
      {"Ctrl+C in the wait", true, 130, 130, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    testing::CallLog log;
    // The key comes at the second look, so a wait that runs its course takes exactly two.
    rig.window.looks = {std::nullopt, ' '};
    rig.with_terminal = false;
    rig.interrupt_at_first_look = c.interrupt_code;
    WindowKeyboard keyboard(rig.sources(), rig.interruption);
    // It shares the log with the exit handler below, which lets the test check the order of the
    // two.
    testing::RecordingProgramExit inner(&log);
    int closed = 0;
    KeyWaitingExit exit(inner, keyboard, rig.interruption,
                        [&] { return c.message_on_screen; }, [&] { ++closed; });
    exit.install_exit_handler([&] { log.push_back("release_driver"); });
    try {
      // The code passed in is 0, so the 130 expected in the last row can only come from the
      // interruption during the wait.
      exit.terminate(0);
      FAIL() << "terminate returned";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.exit_code, c.exit_code);
    }
    EXPECT_EQ(log, (testing::CallLog{"release_driver", "terminate " + std::to_string(c.exit_code)}));
    // An interruption in the first look ends the wait before the second, which would have found
    // the space.
    EXPECT_EQ(rig.window.looks_taken, c.looks);
    EXPECT_EQ(closed, 1);
  }
}

TEST(KeyWaitingExit, DoesNotWaitWhenTheViewerHasAlreadyEndedTheProgram) {
  Rig rig;
  WindowKeyboard keyboard(rig.sources(), rig.interruption);
  testing::RecordingProgramExit inner;
  // The message counts as on the screen here, so only the earlier request can be what prevents the
  // wait.
  KeyWaitingExit exit(inner, keyboard, rig.interruption, [] { return true; }, [] {});
  rig.interruption.request(130);  // Ctrl+C in the menu: the running order ends with 130
  EXPECT_THROW(exit.terminate(130), ProgramEnded);
  EXPECT_EQ(rig.window.looks_taken, 0);
}

}  // namespace
}  // namespace kakka
