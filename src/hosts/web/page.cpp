/*
 * Carries calls and data between the show's C++ and the page's JavaScript. Each C++ function
 * converts its arguments and hands them to a JavaScript body declared above it: truth values cross
 * as 0 or 1, strings as NUL-terminated UTF-8, pictures and palettes as addresses in the program's
 * memory. Nothing is stored here, so queries ask the page afresh at each call. Only the sleep
 * suspends the C++ stack; the other calls run straight through.
 */
#include "hosts/web/page.h"

#include <emscripten/emscripten.h>

#include "show/cp437_key.h"

// The page's side lives in site/page.js as Module.kakkaPage.
EM_JS(void, kakka_page_show_picture,
      (int width, int height, const std::uint8_t* indices, const std::uint8_t* colours,
       int colour_count, int first_row, int rows),
      {
        Module.kakkaPage.showPicture(width, height, indices, colours, colour_count, first_row,
                                     rows);
      });
EM_JS(int, kakka_page_gentle_wanted, (), { return Module.kakkaPage.gentleWanted() ? 1 : 0; });
EM_JS(int, kakka_page_scanouts_watched, (),
      { return typeof Module.onGentleScanout === 'function' ? 1 : 0; });
// Calls the handler without testing for it, so ask scanouts_watched() first, as
// WebDisplay::present_graphics does.
EM_JS(void, kakka_page_tell_scanout,
      (double seconds, int began, const std::uint8_t* requested, const std::uint8_t* shown),
      { Module.onGentleScanout(seconds, began != 0, requested, shown); });
EM_JS(void, kakka_page_say, (const char* line), { Module.kakkaPage.say(UTF8ToString(line)); });
EM_JS(void, kakka_page_mirror_text, (const char* rows),
      { Module.kakkaPage.mirrorText(UTF8ToString(rows)); });
EM_JS(int, kakka_page_take_key, (), { return Module.kakkaPage.takeKey(); });
EM_JS(double, kakka_page_now, (), { return Module.kakkaPage.now(); });
EM_JS(int, kakka_page_hidden, (), { return document.visibilityState === 'hidden' ? 1 : 0; });
EM_JS(int, kakka_page_take_run_again, (), { return Module.kakkaPage.takeRunAgain() ? 1 : 0; });
EM_JS(int, kakka_page_start_scene, (), { return Module.kakkaPage.startScene(); });
EM_JS(int, kakka_page_leave_asked, (), { return Module.kakkaPage.leaveAsked() ? 1 : 0; });
EM_JS(void, kakka_page_set_status, (const char* field, double value),
      { Module.kakkaPage.setStatus(UTF8ToString(field), value); });
EM_JS(void, kakka_page_set_state, (const char* state),
      { Module.kakkaPage.setStatus('state', UTF8ToString(state)); });
// While this awaits, page events run, so answers such as gentleWanted() may differ once it
// returns.
EM_ASYNC_JS(void, kakka_page_sleep_until, (double due_ms, int or_input),
            { await Module.kakkaPage.sleepUntil(due_ms, or_input != 0); });

namespace kakka::page {

namespace {
// Colours cross as the address of the first red byte, so colour i must start at byte 3 * i;
// padding would shift every colour after the first.
static_assert(sizeof(Rgb6) == 3 && sizeof(Rgb8) == 3, "the page reads colours as 3 bytes each");
}  // namespace

double now_ms() {
  return kakka_page_now();
}

bool hidden() {
  return kakka_page_hidden() != 0;
}

void sleep_until(double due_ms, bool or_input) {
  kakka_page_sleep_until(due_ms, or_input ? 1 : 0);
}

void show_picture(int width, int height, const std::uint8_t* indices, const Rgb8* colours,
                  int colour_count, int first_row, int rows) {
  // A negative count becomes the full height, which fits only with `first_row` 0. A blink in text
  // row 3 passes first_row 48 and rows 16, the cell height (400 / 25).
  kakka_page_show_picture(width, height, indices, &colours->red, colour_count, first_row,
                          rows < 0 ? height : rows);
}

bool gentle_wanted() {
  return kakka_page_gentle_wanted() != 0;
}

bool scanouts_watched() {
  return kakka_page_scanouts_watched() != 0;
}

void tell_scanout(double seconds, bool began, const Palette& requested, const Rgb8* shown) {
  kakka_page_tell_scanout(seconds, began ? 1 : 0, &requested[0].red, &shown->red);
}

void say(const std::string& line) {
  kakka_page_say(line.c_str());
}

void mirror_text(const std::string& rows) {
  kakka_page_mirror_text(rows.c_str());
}

std::optional<int> take_key() {
  const int key = kakka_page_take_key();  // the key's character as a code point
  // Tested before the cast, since char32_t is unsigned and would turn -1 into a huge code point.
  if (key < 0) return std::nullopt;
  const std::optional<std::uint8_t> code = cp437_key(static_cast<char32_t>(key));
  // An unmapped key yields 0, not none, so it still ends wait_for_page_key. An é arrives as 233
  // and is 130 in code page 437.
  return code ? *code : 0;
}

bool take_run_again() {
  return kakka_page_take_run_again() != 0;
}

int start_scene() {
  return kakka_page_start_scene();
}

bool leave_asked() {
  return kakka_page_leave_asked() != 0;
}

void set_state(const char* state) {
  kakka_page_set_state(state);
}
void set_scene(int scene) {
  kakka_page_set_status("scene", scene);
}
void set_frame(std::uint64_t frame) {
  // A double holds whole numbers exactly up to 2^53.
  kakka_page_set_status("frame", static_cast<double>(frame));
}
void set_order(int order) {
  kakka_page_set_status("order", order);
}
void set_exit_code(int exit_code) {
  kakka_page_set_status("exitCode", exit_code);
}
void set_frames_per_second(double frames_per_second) {
  kakka_page_set_status("framesPerSecond", frames_per_second);
}

}  // namespace kakka::page
