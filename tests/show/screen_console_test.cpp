// The console that writes into text memory, as the setup's menu and messages reach the
// screen, and the display's mode switch that clears that memory.
#include "show/screen_console.h"

#include <gtest/gtest.h>

#include "support/test_doubles.h"

namespace kakka {
namespace {

class TextChangeCountingDisplay : public MemoryDisplay {
 public:
  int text_changes = 0;

 protected:
  void on_text_changed() override { ++text_changes; }
};

TEST(ScreenConsole, WritesTheSetupsTextIntoTextMemoryWithDosLineEnds) {
  TextChangeCountingDisplay display;
  testing::ScriptedConsole terminal;
  int keys_asked = 0;
  ScreenConsole console(display, [&] { return ++keys_asked == 1 ? '5' : -1; }, &terminal);

  console.clear_screen();
  console.write_line_end();
  console.write(" Valitse \x84\x84nik\x94rtti:");
  console.write_line_end();
  console.write("   1 ... GUS");
  console.write_line_end();

  const TextScreen& screen = display.text_screen();
  EXPECT_EQ(screen.row_text(0), "");
  EXPECT_EQ(screen.row_text(1), " Valitse \x84\x84nik\x94rtti:");
  EXPECT_EQ(screen.row_text(2), "   1 ... GUS");
  EXPECT_EQ(screen.cursor().column, 0);
  EXPECT_EQ(screen.cursor().row, 3);
  EXPECT_EQ(screen.cell(1, 1), (TextCell{'V', kLightGreyOnBlack}));
  EXPECT_EQ(display.text_changes, 6);
  // The terminal follows along with the same text and line ends.
  EXPECT_EQ(terminal.text, "\n Valitse \x84\x84nik\x94rtti:\n   1 ... GUS\n");
  EXPECT_EQ(terminal.screens_cleared, 1);

  EXPECT_EQ(console.read_key(), '5');
  EXPECT_EQ(console.read_key(), -1);
  EXPECT_EQ(terminal.keys_read, 0);  // keys come from the keyboard alone
}

TEST(ScreenConsole, EitherModeSwitchClearsTextMemory) {
  for (const VideoMode mode : {VideoMode::graphics_320x200, VideoMode::text_80x25}) {
    MemoryDisplay display;
    ScreenConsole console(display, [] { return -1; });
    console.write("MSE disk read failure");
    console.write_line_end();
    display.set_mode(mode);
    for (const TextCell& cell : display.text_screen().cells())
      EXPECT_EQ(cell, (TextCell{' ', kLightGreyOnBlack}));
    EXPECT_EQ(display.text_screen().cursor().row, 0);
  }
}

}  // namespace
}  // namespace kakka
