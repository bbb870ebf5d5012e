// Program entry: parse the command line and run the show in the way it asks for.
#include "main/options.h"
#include "main/run_modes.h"

int main(int argc, char** argv) {
  const kakka::ParsedCommandLine parsed = kakka::parse_command_line(argc, argv);
  if (parsed.exit_now) return *parsed.exit_now;
  const kakka::Options& options = parsed.options;
  if (options.video_file) return kakka::run_video(options);
  if (options.capture_dir) return kakka::run_capture(options);
  return kakka::run_in_window(options);
}
