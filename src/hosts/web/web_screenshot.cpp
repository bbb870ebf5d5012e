#include "hosts/web/web_screenshot.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosts/web/web_display.h"
#include "picture/colours.h"
#include "picture/text_picture.h"
#include "show/screenshot_name.h"

EM_JS(void, kakka_page_screenshot_taken,
      (int width, int height, const std::uint8_t* indices, const std::uint8_t* colours,
       int colour_count, const char* name),
      {
        Module.kakkaPage.screenshotTaken(
            width, height, HEAPU8.slice(indices, indices + width * height),
            HEAPU8.slice(colours, colours + 3 * colour_count), UTF8ToString(name));
      });

namespace kakka {

namespace {

const WebDisplay* shown_display = nullptr;

// The picture last taken, kept for the page to read.
struct TakenPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::vector<Rgb8> colours;
  std::string name;
} taken;

}  // namespace

void set_screenshot_display(const WebDisplay* display) {
  shown_display = display;
}

}  // namespace kakka

// The Screenshot button: the picture on the screen handed to the page, which makes the PNG
// file of it (site/page_controls.js). Nothing without a display.
extern "C" EMSCRIPTEN_KEEPALIVE void kakka_web_screenshot() {
  using namespace kakka;
  if (shown_display == nullptr) return;
  const WebDisplay& display = *shown_display;
  // While a show from a later scene skips, its memory holds no picture on the screen yet.
  if (display.skip() != nullptr && display.skip()->skipping()) return;
  if (display.mode() == VideoMode::graphics_320x200) {
    taken.width = kPictureWidth;
    taken.height = kPictureHeight;
    taken.indices.assign(display.memory().begin(),
                         display.memory().begin() + kPictureWidth * kPictureHeight);
    const Colours colours = colours_of(display.palette());
    taken.colours.assign(colours.begin(), colours.end());
    taken.name = screenshot_name(display.scene(), display.frames_copied());
  } else {
    taken.width = kTextPixelWidth;
    taken.height = kTextPixelHeight;
    taken.indices.resize(kTextPixelCount);
    render_text(display.text_screen(), display.blink_shown(),
                std::span<std::uint8_t, kTextPixelCount>(taken.indices.data(), kTextPixelCount));
    taken.colours.assign(kVgaTextPalette.begin(), kVgaTextPalette.end());
    taken.name = screenshot_name(0, display.frames_copied());
  }
  kakka_page_screenshot_taken(taken.width, taken.height, taken.indices.data(),
                              &taken.colours.data()->red, static_cast<int>(taken.colours.size()),
                              taken.name.c_str());
}
