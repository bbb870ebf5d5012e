/*
 * Encodes a picture in memory, picks a name not yet taken in the folder and writes the file there,
 * returning its path or the reason for failure.
 */
#include "hosts/window/window_screenshot.h"

#include <fstream>
#include <system_error>

#include "kit/path_text.h"
#include "show/screenshot_name.h"

namespace kakka {

std::filesystem::path free_screenshot_path(const std::filesystem::path& folder, int scene,
                                           std::uint64_t frame) {
  const std::string name = screenshot_name(scene, frame);
  const std::string stem = name.substr(0, name.size() - 4);  // without ".png"
  std::filesystem::path path = folder / path_from_utf8(name);
  std::error_code failure;
  // A taken "x.png" leads to "x-2.png", then "x-3.png". When exists() fails it returns false,
  // which ends the loop with the current name.
  for (int copy = 2; std::filesystem::exists(path, failure); ++copy)
    path = folder / path_from_utf8(stem + "-" + std::to_string(copy) + ".png");
  return path;
}

SavedScreenshot save_screenshot(const ScreenPicture& picture, const IndexedPngEncoder& encode,
                                const std::filesystem::path& folder) {
  SavedScreenshot result;
  std::vector<std::uint8_t> image;
  // Encoding comes before any file is created, so an empty or failing encoder leaves nothing on
  // disk.
  if (!encode || !encode(picture.width, picture.height, picture.indices, picture.colours, image)) {
    result.error = "the picture could not be encoded";
    return result;
  }
  result.path = free_screenshot_path(folder, picture.scene, picture.frame);
  std::ofstream file(result.path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  file.close();
  // Tested after close(), which flushes, so a failed open, write or flush all end here and no
  // partial file is kept.
  if (!file) {
    std::error_code ignored;
    std::filesystem::remove(result.path, ignored);
    result.error = "cannot write \"" + utf8_text(result.path) + "\"";
    return result;
  }
  result.saved = true;
  return result;
}

}  // namespace kakka
