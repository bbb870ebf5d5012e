// Paths and text. The program's texts, its command line and the file names it hands to
// other programs are UTF-8; these two make a path of such text and text of a path. On
// Linux a path is its bytes, and they pass unchanged (names that are not valid UTF-8
// too). On Windows a path is UTF-16 and they convert it; the narrow std::string
// constructor and path::string() would read and write the C runtime's code page instead,
// garbling every name beyond ASCII.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kakka {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kakka
