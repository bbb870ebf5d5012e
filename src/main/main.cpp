// Program entry: parse the command line and run the show in the way it asks for.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "hosts/terminal/host_process.h"
#include "hosts/terminal/text_output.h"
#include "main/data_directory.h"
#include "main/command_line.h"
#include "main/run_modes.h"

namespace {

// The main thread's stack, grown once at the start to this size. Under an address-space
// limit (`ulimit -v`) a stack that has to grow while memory is exhausted, as it does when
// an exception unwinds after a failed allocation, ends the program with SIGSEGV instead of
// its "not enough memory" message. Thread stacks are reserved whole when made; a Windows
// stack is reserved whole too, so this is for POSIX alone.
constexpr std::size_t kMainStackReserve = 512 * 1024;
constexpr std::size_t kPageBytes = 4096;

[[gnu::noinline, maybe_unused]] void grow_main_stack() {
  [[maybe_unused]] volatile char room[kMainStackReserve];
  for (std::size_t at = 0; at < kMainStackReserve; at += kPageBytes) room[at] = 0;
}

int run(kakka::Options options) {
  kakka::enter_data_directory(options);
  if (options.video_file) return kakka::run_video(options);
  if (options.capture_dir) return kakka::run_capture(options);
  return kakka::run_in_window(options);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  grow_main_stack();
#endif
  kakka::prepare_standard_streams();
  // In every mode a reader that goes away (`kakkademo ... | head`) makes a write fail,
  // which the run reports and survives: a capture or video still finishes whole.
  kakka::ignore_broken_pipes();
  const std::optional<std::vector<std::string>> arguments = kakka::program_arguments(argc, argv);
  if (!arguments) {
    std::fputs("kakkademo: an argument is not valid text (a lone UTF-16 surrogate); no file "
               "name or option can be made of it\n",
               stderr);
    return 2;
  }
  const kakka::ParsedCommandLine parsed = kakka::parse_command_line(*arguments);
  if (parsed.exit_now) return *parsed.exit_now;
  // Memory or a thread refused anywhere ends the run here, after the run's own objects
  // have cleared up behind them (work files, encoders, the terminal): a message and exit
  // code 1, never an abort. The frame store's own refusal is the show's 203.
  try {
    return run(parsed.options);
  } catch (const std::bad_alloc&) {
    std::fputs("kakkademo: not enough memory; the run ends here\n", stderr);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "kakkademo: the system refused a thread or a resource (%s); the run "
                 "ends here\n", error.what());
  } catch (const std::exception& error) {
    // The song's decoder failing in the middle of the show, say.
    std::fprintf(stderr, "kakkademo: %s; the run ends here\n", error.what());
  }
  return 1;
}
