// The file name of a screenshot, the same in every host: the scene and the frame of the
// picture shown, the frame counted over the whole show from 1 as a capture counts its
// copies, so that frames/NNNNNN.png of a capture is the same moment of the show.
#pragma once

#include <cstdint>
#include <string>

namespace kakka {

// `scene` 1 to 7 with the frame last copied; 0 for the text screen (before the show or
// after it), which is named by the frames shown so far.
inline std::string screenshot_name(int scene, std::uint64_t frame) {
  const std::string where = scene >= 1 ? std::to_string(scene) : std::string("text");
  return "kakkademo-" + where + "-" + std::to_string(frame) + ".png";
}

}  // namespace kakka
