// The web host's contact with its page (site/page.js): every call from the show's C++ into
// JavaScript goes through here, so that the rest of the host is plain C++.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/display.h"

namespace kakka::page {

// Milliseconds on the page's monotonic clock (performance.now()).
double now_ms();
// Gives the page its turn (drawing, keys, messages) until `due_ms` on now_ms()'s clock:
// through Asyncify, the demo's call stack waits while the browser runs.
void wait_until(double due_ms);

// The 320 x 200 picture with its 6-bit palette, drawn on the canvas.
void show_graphics(const DisplayMemory& memory, const Palette& palette);
// The 80 x 25 text screen: 2000 code page 437 bytes, row after row.
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
void show_text(const std::uint8_t* characters);

// The oldest key pressed and not yet read: its character code 0..255; none when no key waits.
std::optional<int> take_key();

// The status object window.kakkademo: state "menu", "show" or "ended".
void set_state(const char* state);
void set_scene(int scene);
void set_frame(std::uint64_t frame);
void set_order(int order);

}  // namespace kakka::page
