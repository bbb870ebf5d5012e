#include "hosts/record/video/progress.h"

#include <algorithm>
#include <cstdio>

namespace kakka {

std::string progress_line(const VideoProgress& progress) {
  // The song position is the one measure of the whole that is known in advance: the show
  // ends at a fixed order, while its length in time belongs to the song.
  const int order = std::clamp(progress.order, 0, kLastOrderOfShow);
  const int percent = order * 100 / kLastOrderOfShow;
  char speed[32] = "-";
  if (progress.wall_seconds > 0) {
    std::snprintf(speed, sizeof speed, "%.1fx", progress.virtual_seconds / progress.wall_seconds);
  }
  char line[160];
  std::snprintf(line, sizeof line,
                "video: %3d%% of the song (order %d of %d), %lld frames, %s real time", percent,
                order, kLastOrderOfShow, static_cast<long long>(progress.frames), speed);
  return line;
}

}  // namespace kakka
