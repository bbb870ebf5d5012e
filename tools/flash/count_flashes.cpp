// kakka_count_flashes: the flash counter over decoded video frames, for the tests that
// hold a finished video to it. Reads 320 x 200 RGB frames (rgb24, as ffmpeg writes them
// with -f rawvideo -pix_fmt rgb24) from standard input, shown at the rate given, and prints
//   frames N
//   most_transitions T at S     (the fullest one-second window, ending at S seconds)
//   most_red_transitions R
//   saturated_red_frames F      (frames with any saturated red in them)
// Exit code 0, or 2 for a wrong command line or input that is not whole frames.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flash_counter.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::atof(argv[1]) <= 0) {
    std::fputs("usage: kakka_count_flashes FRAMES_PER_SECOND < frames.rgb24\n", stderr);
    return 2;
  }
  const double rate = std::atof(argv[1]);
  constexpr std::size_t kFrameBytes = 320 * 200 * 3;
  std::vector<std::uint8_t> frame(kFrameBytes);
  kakka::flash::FlashCounter counter;
  long frames = 0;
  long red_frames = 0;
  for (;;) {
    const std::size_t got = std::fread(frame.data(), 1, kFrameBytes, stdin);
    if (got == 0) break;
    if (got != kFrameBytes) {
      std::fprintf(stderr, "kakka_count_flashes: a frame cut short after %ld frames\n", frames);
      return 2;
    }
    const kakka::flash::PictureLight light = kakka::flash::measure_rgb24(frame);
    if (light.red > 0) ++red_frames;
    counter.add(static_cast<double>(frames) / rate, light);
    ++frames;
  }
  std::printf("frames %ld\nmost_transitions %d at %.3f\nmost_red_transitions %d\n"
              "saturated_red_frames %ld\n",
              frames, counter.most_transitions_per_window(), counter.fullest_window_end(),
              counter.most_red_transitions_per_window(), red_frames);
  return 0;
}
