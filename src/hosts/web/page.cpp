#include "hosts/web/page.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <string>

#include "machine/cp437.h"

// The page's side lives in site/page.js as Module.kakkaPage.
EM_JS(void, kakka_page_show_graphics, (const std::uint8_t* memory, const std::uint8_t* palette),
      { Module.kakkaPage.showGraphics(memory, palette); });
EM_JS(void, kakka_page_show_text, (const char* utf8_rows),
      { Module.kakkaPage.showText(UTF8ToString(utf8_rows)); });
EM_JS(int, kakka_page_take_key, (), { return Module.kakkaPage.takeKey(); });
EM_JS(void, kakka_page_set_status, (const char* field, double value),
      { Module.kakkaPage.setStatus(UTF8ToString(field), value); });
EM_JS(void, kakka_page_set_state, (const char* state),
      { Module.kakkaPage.setStatus('state', UTF8ToString(state)); });
// The last part of a wait, shorter than a timer's granularity: yields through a message
// channel, which no timer clamping delays.
EM_ASYNC_JS(void, kakka_page_yield_until, (double due_ms),
            { await Module.kakkaPage.yieldUntil(due_ms); });

namespace kakka::page {

namespace {
// Timers in the browser wake up to a few milliseconds late; the rest of a wait is yielded.
constexpr double kTimerSlackMs = 2.0;
}  // namespace

double now_ms() {
  return emscripten_get_now();
}

void wait_until(double due_ms) {
  const double left = due_ms - now_ms();
  if (left > kTimerSlackMs)
    emscripten_sleep(static_cast<unsigned>(std::floor(left - kTimerSlackMs)));
  kakka_page_yield_until(due_ms);
}

void show_graphics(const DisplayMemory& memory, const Palette& palette) {
  static_assert(sizeof(Rgb6) == 3, "the page reads the palette as 768 bytes");
  kakka_page_show_graphics(memory.data(), &palette[0].red);
}

void show_text(const std::uint8_t* characters) {
  // The glyph of every cell, each row a line of its own.
  std::string rows;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column)
      rows += utf8_of(cp437_code_point(characters[row * kTextColumns + column]));
    rows += '\n';
  }
  kakka_page_show_text(rows.c_str());
}

std::optional<int> take_key() {
  const int key = kakka_page_take_key();
  if (key < 0) return std::nullopt;
  return key;
}

void set_state(const char* state) {
  kakka_page_set_state(state);
}
void set_scene(int scene) {
  kakka_page_set_status("scene", scene);
}
void set_frame(std::uint64_t frame) {
  kakka_page_set_status("frame", static_cast<double>(frame));
}
void set_order(int order) {
  kakka_page_set_status("order", order);
}

}  // namespace kakka::page
