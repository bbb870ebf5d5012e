// The short English name of each scene, 1 to 7: the one list that --help, the videos'
// chapters and the web page's scene buttons show (the page's build reads it from here).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kakka {

inline constexpr int kFirstScene = 1;
inline constexpr int kLastScene = 7;

inline constexpr std::array<std::string_view, kLastScene> kSceneNames = {
    "Words", "Wave grid", "Strobe", "Block chain", "Dot field", "Pattern grid", "Closing words"};

// The name of scene 1 to 7; empty for any other number.
constexpr std::string_view scene_name(int scene) {
  return scene >= kFirstScene && scene <= kLastScene
             ? kSceneNames[static_cast<std::size_t>(scene - kFirstScene)]
             : std::string_view();
}

}  // namespace kakka
