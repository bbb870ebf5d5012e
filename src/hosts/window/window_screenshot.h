// The screenshot: the picture on the screen as the demo drew it (the 320 x 200 picture
// through the palette of the moment, or the text screen's 720 x 400 picture), exact, as an
// indexed PNG file in the user's pictures folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "picture/colours.h"

namespace kakka {

// The picture on the screen, as colour indices row by row and their colours.
struct ScreenPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::vector<Rgb8> colours;
  // The scene (1 to 7, 0 for the text screen) and the show's frame last copied.
  int scene = 0;
  std::uint64_t frame = 0;
};

// Makes a PNG file image of an indexed picture; false when it cannot.
using IndexedPngEncoder =
    std::function<bool(int width, int height, std::span<const std::uint8_t> indices,
                       std::span<const Rgb8> colours, std::vector<std::uint8_t>& file_image)>;

// The first free name in `folder` for the picture (screenshot_name, then -2, -3, ...
// before ".png"), so that no screenshot overwrites another.
std::filesystem::path free_screenshot_path(const std::filesystem::path& folder, int scene,
                                           std::uint64_t frame);

struct SavedScreenshot {
  bool saved = false;
  std::filesystem::path path;  // where it went
  std::string error;           // why not, when not
};

// Encodes the picture and writes it into `folder`.
SavedScreenshot save_screenshot(const ScreenPicture& picture, const IndexedPngEncoder& encode,
                                const std::filesystem::path& folder);

}  // namespace kakka
