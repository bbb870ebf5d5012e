// The web host's contact with its page (site/page.js): every call from the show's C++ into
// JavaScript goes through here, so that the rest of the host is plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/display.h"
#include "picture/colours.h"

namespace kakka::page {

// Milliseconds on the show's clock: the page's monotonic clock (performance.now()) less
// the time the viewer held the show paused, which the demo never sees.
double now_ms();
// Whether the page is out of sight (a tab in the background, a minimised window): the
// browser then wakes its timers late, about once a second or less often.
bool hidden();
// Gives the page its turn (drawing, keys, messages) until `due_ms` on now_ms()'s clock,
// or, with `or_input`, until the viewer's input comes first (a key, or the request to run
// again): through Asyncify the demo's call stack waits on a timer or the input's event
// while the browser runs, and the page is idle meanwhile.
void sleep_until(double due_ms, bool or_input);

// A picture on the canvas: `width` x `height` colour indices row by row, each standing for
// one of the `colour_count` 8-bit colours given. Only the rows from `first_row` on, `rows`
// of them, have changed since the last picture of the same size and colours (all of
// them when `rows` is negative).
void show_picture(int width, int height, const std::uint8_t* indices, const Rgb8* colours,
                  int colour_count, int first_row = 0, int rows = -1);

// Whether the page's gentle control (the checkbox, or ?gentle=1) is on now.
bool gentle_wanted();
// Whether a script of the page watches the gentle scanouts (Module.onGentleScanout, which
// the tests' build of the site sets), and each scanout told to it: its instant in
// seconds, whether the scanout began anew there, the palette the demo asked for and the
// 256 colours drawn.
bool scanouts_watched();
void tell_scanout(double seconds, bool began, const Palette& requested, const Rgb8* shown);

// The text screen's characters as the page mirrors them for screen readers and reads them
// for taps on its lines: the 25 rows in UTF-8, each without its trailing blanks, joined by
// line ends; empty in graphics mode.
void mirror_text(const std::string& rows);

// The oldest key pressed and not yet read: its code page 437 code (0 for a key whose
// character the console does not know); none when no key waits.
std::optional<int> take_key();
// Whether the viewer has asked, since the program ended, to run it again (a button, a key
// or a tap); the request is taken with the answer.
bool take_run_again();

// The scene (1 to 7) the next run starts at: the address's ?scene=, or the scene button
// pressed; 1 for the whole show.
int start_scene();
// Whether the viewer has asked the run under way to end (a scene button pressed during the
// show): it then ends as a closed window ends it, and runs again at once.
bool leave_asked();

// The page's own message line (and its live region).
void say(const std::string& line);

// The status object window.kakkademo: state "menu", "show" or "ended".
void set_state(const char* state);
void set_scene(int scene);
void set_frame(std::uint64_t frame);
void set_order(int order);
void set_exit_code(int exit_code);
void set_frames_per_second(double frames_per_second);

}  // namespace kakka::page
