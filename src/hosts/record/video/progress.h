// The line that tells how far a video capture has come.
#pragma once

#include <cstdint>
#include <string>

namespace kakka {

// The show ends when the song reaches this order.
inline constexpr int kLastOrderOfShow = 16;

struct VideoProgress {
  int order = 0;               // the song position the show last saw
  std::int64_t frames = 0;     // frames written so far
  double virtual_seconds = 0;  // show time captured
  double wall_seconds = 0;     // time spent capturing
};

// "video: 43% of the song (order 7 of 16), 3150 frames, 3.4x real time"
std::string progress_line(const VideoProgress& progress);

}  // namespace kakka
