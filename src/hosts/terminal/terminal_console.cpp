// What the terminal's console is on every system: its text out, and the console of
// --card N.
#include "hosts/terminal/terminal_console.h"

#include <string>
#include <utility>

#include "machine/cp437.h"

namespace kakka {

TerminalConsole::~TerminalConsole() = default;

void TerminalConsole::clear_screen() {
  // Only a terminal (a console whose escape sequences work) has a screen; in a file or pipe
  // the text simply follows.
  if (output_is_terminal_) output_.write("\x1b[H\x1b[2J");
  output_.flush();
}

void TerminalConsole::write(std::string_view cp437_text) {
  output_.write(cp437_to_utf8(cp437_text));
}

void TerminalConsole::write_line_end() {
  output_.write("\n");
  output_.flush();
}

FixedKeyConsole::FixedKeyConsole(int key, std::FILE* output) : key_(key), output_(output) {
  show_utf8_on(output);
}

void FixedKeyConsole::write(std::string_view cp437_text) {
  output_.write(cp437_to_utf8(cp437_text));
}

void FixedKeyConsole::write_line_end() {
  output_.write("\n");
  output_.flush();
}

int FixedKeyConsole::read_key() {
  return std::exchange(key_, -1);
}

std::unique_ptr<Console> make_console(std::optional<int> card) {
  if (card) return std::make_unique<FixedKeyConsole>('0' + *card);
  return std::make_unique<TerminalConsole>();
}

}  // namespace kakka
