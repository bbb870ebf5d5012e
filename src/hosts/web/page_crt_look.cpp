// The monitor's look for the page's script (site/page_crt.js), which composes it in the
// browser from canvases as the window's GPU does from textures: the rule and its figures
// stay those of src/picture/crt_look.h.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/crt_look.h"

namespace {

// The last mask asked for, as the canvas's RGBA bytes; kept until the next.
std::vector<std::uint8_t> g_mask_rgba;

}  // namespace

// Whether the look is drawn where the picture is `shown_height` device pixels high.
extern "C" EMSCRIPTEN_KEEPALIVE int kakka_web_crt_fits(int shown_height) {
  return kakka::crt_look_fits(shown_height) ? 1 : 0;
}

// The mask of a `width` x `height` picture area, as RGBA bytes row after row.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* kakka_web_crt_mask(int width, int height) {
  const kakka::CrtMask mask(width, height);
  g_mask_rgba.resize(mask.pixels().size() * 4);
  std::uint8_t* out = g_mask_rgba.data();
  for (const std::uint32_t pixel : mask.pixels()) {
    *out++ = static_cast<std::uint8_t>(pixel >> 16);
    *out++ = static_cast<std::uint8_t>(pixel >> 8);
    *out++ = static_cast<std::uint8_t>(pixel);
    *out++ = 0xFF;
  }
  return g_mask_rgba.data();
}

// The picture's beam and bloom (crt_light). Each channel is taken alike, so the canvas's
// RGBA words go through as they are.
extern "C" EMSCRIPTEN_KEEPALIVE void kakka_web_crt_light(const std::uint32_t* picture, int width,
                                                         int height, std::uint32_t* beam,
                                                         std::uint32_t* bloom) {
  kakka::crt_light(picture, width, height, beam, bloom);
}
