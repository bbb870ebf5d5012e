#include "hosts/web/web_screenshot.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosts/web/web_display.h"
#include "picture/colours.h"
#include "picture/text_picture.h"
#include "png/indexed_png.h"
#include "show/screenshot_name.h"

EM_JS(void, kakka_page_screenshot_taken, (const std::uint8_t* file, int size, const char* name), {
  Module.kakkaPage.screenshotTaken(HEAPU8.slice(file, file + size), UTF8ToString(name));
});

namespace kakka {

namespace {

const WebDisplay* shown_display = nullptr;

// The last screenshot's buffers, kept for the next one.
struct TakenPicture {
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> file;
  std::string name;
} taken;

}  // namespace

void set_screenshot_display(const WebDisplay* display) {
  shown_display = display;
}

}  // namespace kakka

// The Screenshot button: the picture on the screen as a PNG file, encoded as the capture
// encodes its frames (so the same bytes as the window's F12), handed to the page to
// download. Nothing without a display, or when the encoder fails (out of memory).
extern "C" EMSCRIPTEN_KEEPALIVE void kakka_web_screenshot() {
  using namespace kakka;
  if (shown_display == nullptr) return;
  const WebDisplay& display = *shown_display;
  // While a show from a later scene skips, its memory holds no picture on the screen yet.
  if (display.skip() != nullptr && display.skip()->skipping()) return;
  bool encoded = false;
  if (display.mode() == VideoMode::graphics_320x200) {
    encoded = encode_indexed_png(display.memory(), display.palette(), taken.file);
    taken.name = screenshot_name(display.scene(), display.frames_copied());
  } else {
    taken.indices.resize(kTextPixelCount);
    render_text(display.text_screen(), display.blink_shown(),
                std::span<std::uint8_t, kTextPixelCount>(taken.indices.data(), kTextPixelCount));
    encoded = encode_indexed_png(kTextPixelWidth, kTextPixelHeight, taken.indices,
                                 kVgaTextPalette, taken.file);
    taken.name = screenshot_name(0, display.frames_copied());
  }
  if (!encoded) return;
  kakka_page_screenshot_taken(taken.file.data(), static_cast<int>(taken.file.size()),
                              taken.name.c_str());
}
