// `--video FILE`: the show runs headless on the virtual clock while a monitor's view of
// it (one picture per refresh) is piped to ffmpeg; its sound is added at the end.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_state.h"
#include "app/machine.h"
#include "app/options.h"
#include "app/running_order.h"
#include "platform/heap.h"
#include "platform/i_ffmpeg_process.h"
#include "platform/i_ffmpeg_video.h"
#include "platform/i_program_exit.h"
#include "platform/video_encoding.h"
#include "platform/video_progress.h"
#include "platform/video_sampler.h"
#include "platform/virtual_clock.h"

namespace kakka {

namespace {

// Each copy to the display takes one refresh of virtual time.
class RefreshPacedDisplay : public MemoryDisplay {
 public:
  explicit RefreshPacedDisplay(VirtualClock& clock) : clock_(clock) {}

 protected:
  // The clock moves after the copy is done, so the show pays for the picture it has just
  // delivered. A show that copies 70 pictures has used 70 refreshes of virtual time, however long
  // the host took.
  void on_frame_copied() override { clock_.advance_refresh(); }

 private:
  VirtualClock& clock_;
};

// Stand-in kit without sound: the song position rises by one every 2 s of virtual time
// up to the show's last order.
class SilentKit : public SoundKit {
 public:
  explicit SilentKit(const VirtualClock& clock) : clock_(clock) {}
  // Leaves the port, IRQ and DMA arguments as the caller set them.
  std::uint16_t load_driver(const std::string&, std::uint16_t, std::uint16_t, std::uint16_t&,
                            std::uint8_t&, std::uint8_t&) override {
    return 0;
  }
  bool ems_present() override { return false; }
  std::int16_t open_file(const std::string&) override { return 1; }
  std::uint16_t load_module(std::int16_t, std::uint32_t, std::uint16_t&,
                            ModuleHeader&) override {
    return 0;
  }
  void close_file(std::int16_t) override {}
  // Gives the same rate whatever is asked for. run_video writes the WAV file at this rate too, so
  // the two must stay one constant.
  std::uint16_t start_output(std::uint8_t, std::uint8_t) override { return kRate; }
  void start_music() override {}
  // Ignores the order asked for and works from the clock alone: at 5 s the division gives order 2,
  // at 1.9 s order 0. The limit is applied before the narrowing to eight bits, so a long show
  // stays at the last order instead of wrapping to 0 after order 255.
  std::uint8_t music_order(std::uint8_t) override {
    const std::int64_t order = clock_.now() / (2 * VirtualClock::kUnitsPerSecond);
    return static_cast<std::uint8_t>(std::min<std::int64_t>(order, kLastOrderOfShow));
  }
  void stop_output() override {}
  void unload_module() override {}
  void release_driver() override {}

  static constexpr std::uint32_t kRate = 44100;

 private:
  // Not owned: the clock must outlive the kit, so run_video declares it first.
  const VirtualClock& clock_;
};

// The fixed-key menu answer, or none.
class NullConsole : public Console {
 public:
  void clear_screen() override {}
  void write(std::string_view) override {}
  void write_line_end() override {}
  int read_key() override { return -1; }
};

// Silence of the show's length, 16-bit stereo.
bool write_silent_wav(const std::string& path, std::int64_t end_units, std::uint32_t rate) {
  // Multiplying before dividing keeps fractions of a second: 2.5 s at 44100 Hz gives 110250
  // frames. A part of a frame at the end is dropped.
  const std::uint64_t frames =
      static_cast<std::uint64_t>(end_units) * rate / VirtualClock::kUnitsPerSecond;
  // Four bytes a frame, two channels of two bytes: 110250 frames take 441000 bytes.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * 4);
  std::ofstream out(path, std::ios::binary);
  // WAV numbers are little-endian; taking them apart by shifts gives that order on any host. 44100
  // is 0xAC44 and goes out as 44 AC 00 00.
  auto u32 = [&](std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
  };
  auto u16 = [&](std::uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    out.write(b, 2);
  };
  out.write("RIFF", 4);
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the data
  // chunk's header, then the samples.
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  // The format chunk's body is 16 bytes: format 1 (PCM), 2 channels, frame rate, bytes per second,
  // bytes per frame and bits per sample. A change of sample layout must touch all of these and the
  // frame size used above.
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  const std::vector<char> zeros(data_bytes, 0);
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  // A stream's failure state sticks, so a failed open or an earlier failed write shows here
  // without a test at each step.
  return static_cast<bool>(out);
}

// Remembers the song position the show last asked for, for the progress line.
class OrderWatchingKit : public SoundKit {
 public:
  explicit OrderWatchingKit(SoundKit& kit) : kit_(kit) {}
  std::uint16_t load_driver(const std::string& driver_file, std::uint16_t over_rate,
                            std::uint16_t buffer_size, std::uint16_t& base_port,
                            std::uint8_t& irq, std::uint8_t& dma) override {
    return kit_.load_driver(driver_file, over_rate, buffer_size, base_port, irq, dma);
  }
  bool ems_present() override { return kit_.ems_present(); }
  std::int16_t open_file(const std::string& file_name) override {
    return kit_.open_file(file_name);
  }
  std::uint16_t load_module(std::int16_t handle, std::uint32_t file_offset,
                            std::uint16_t& load_flags, ModuleHeader& header) override {
    return kit_.load_module(handle, file_offset, load_flags, header);
  }
  void close_file(std::int16_t handle) override { kit_.close_file(handle); }
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override {
    return kit_.start_output(channels, options);
  }
  void start_music() override { kit_.start_music(); }
  // Keeps the kit's answer, not the order passed in, because the answer is the position really
  // reached. The answer goes back to the show unchanged.
  std::uint8_t music_order(std::uint8_t order) override {
    const std::uint8_t answer = kit_.music_order(order);
    last_order_ = answer;
    return answer;
  }
  void stop_output() override { kit_.stop_output(); }
  void unload_module() override { kit_.unload_module(); }
  void release_driver() override { kit_.release_driver(); }

  int last_order() const { return last_order_; }

 private:
  SoundKit& kit_;
  int last_order_ = 0;
};

// Ends the process as the program exit does, but first stops the encoder and removes
// its work files (a setup failure ends the program from inside the show).
class CleaningExit : public ProgramExit {
 public:
  explicit CleaningExit(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
  void install_exit_handler(std::function<void()> handler) override {
    process_exit_.install_exit_handler(std::move(handler));
  }
  // The cleanup has to come first: the inner terminate does not return, so nothing placed after it
  // would run.
  [[noreturn]] void terminate(int exit_code) override {
    if (cleanup_) cleanup_();
    process_exit_.terminate(exit_code);
  }

 private:
  std::function<void()> cleanup_;
  ProcessExit process_exit_;
};

// The progress line on a terminal, redrawn in place a few times a second.
class ProgressReporter {
 public:
  ProgressReporter() : on_terminal_(::isatty(STDERR_FILENO) == 1) {}

  // `force` skips the 200 ms limit but not the terminal test, so redirected error output never
  // receives the control codes.
  void update(const VideoProgress& progress, bool force = false) {
    if (!on_terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < std::chrono::milliseconds(200)) return;
    last_draw_ = now;
    // The carriage return goes back to the line's start and the escape sequence clears to its end,
    // so a shorter line leaves no tail of a longer one.
    std::fprintf(stderr, "\r%s\x1b[K", progress_line(progress).c_str());
    drawn_ = true;
  }
  // Does nothing unless a line has been drawn since the last call, so both the normal end and the
  // exit cleanup may call it.
  void end_line() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool on_terminal_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace

// Checks the file name and finds ffmpeg before anything is started, runs the show with the sampler
// feeding the writer, then writes the sound and lets the writer finish. Returns 1 when the video
// could not be made, otherwise the show's own exit code.
int run_video(const Options& options) {
  // The caller must have set video_file; it is not tested here.
  const std::string& output_file = *options.video_file;
  const std::optional<VideoFormat> format = video_format_for(output_file);
  if (!format) {
    std::fprintf(stderr,
                 "kakkademo: cannot write the video \"%s\": the file name must end in .mp4 "
                 "(H.264) or .mkv (lossless FFV1)\n",
                 output_file.c_str());
    return 1;
  }
  const std::optional<std::string> ffmpeg = find_program_on_path("ffmpeg");
  if (!ffmpeg) {
    std::fputs(
        "kakkademo: --video needs the ffmpeg program, and none was found on PATH.\n"
        "Install it (on Debian: apt install ffmpeg), or use --capture DIR to write the "
        "frames as PNG files instead.\n",
        stderr);
    return 1;
  }
  // A failing ffmpeg must show as a failed write, not end the program unannounced.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  std::unique_ptr<FfmpegVideoWriter> writer =
      FfmpegVideoWriter::start(*ffmpeg, *format, output_file, error);
  if (!writer) {
    std::fprintf(stderr, "kakkademo: %s\n", error.c_str());
    return 1;
  }

  // The order of these objects matters: display and kits hold references to the clock, and the
  // watching kit to the silent one. Locals are destroyed in reverse order, so each goes before
  // what it refers to.
  VirtualClock clock;
  RefreshPacedDisplay display(clock);
  SilentKit silent_kit(clock);
  OrderWatchingKit kit(silent_kit);
  NullConsole console;
  SystemHeap heap;
  ProgressReporter progress;
  // Ending the progress line first keeps later messages off it. The writer is null after this,
  // which is harmless only because terminate does not return to the code that uses it.
  CleaningExit program_exit([&] {
    progress.end_line();
    writer.reset();
  });
  Machine machine{display, console, clock, heap, program_exit, kit};

  const auto started = std::chrono::steady_clock::now();
  // Reads the writer, so it may be called only while the writer exists.
  auto progress_now = [&] {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    return VideoProgress{.order = kit.last_order(),
                         .frames = writer->frames_written(),
                         .virtual_seconds = static_cast<double>(clock.now()) /
                                            VirtualClock::kUnitsPerSecond,
                         .wall_seconds = wall.count()};
  };

  // One buffer serves all pictures; the sampler's callback overwrites it each time.
  std::vector<std::uint8_t> rgb(kRgbPictureBytes);
  bool encoder_failed = false;
  VideoSampler sampler(display, [&](std::int64_t, const DisplayMemory& memory,
                                    const Palette& palette) {
    picture_to_rgb24(memory, palette, std::span<std::uint8_t, kRgbPictureBytes>(rgb));
    if (!writer->write_frame(std::span<const std::uint8_t, kRgbPictureBytes>(rgb))) {
      // Set before the throw, which leaves the callback at once. The exit code alone could not
      // tell a failed encoder from a show that ended with 1 for another reason.
      encoder_failed = true;
      throw ShowInterrupted{1};  // the show shuts down as if the viewer had left
    }
    progress.update(progress_now());
  });
  // Must come before run_show, or the clock would already be moving without the sampler.
  sampler.attach(clock);

  auto state = std::make_unique<DemoState>();
  const int show_exit_code = run_show(*state, machine);
  // Forced, because the last draw may be less than 200 ms old and the final figures would then be
  // left out.
  progress.update(progress_now(), /*force=*/true);
  progress.end_line();
  if (encoder_failed) {
    writer->finish(error);  // collects ffmpeg's end; its own message is already out
    std::fputs("kakkademo: ffmpeg stopped taking frames; no video was written\n", stderr);
    return 1;
  }
  // Comes after the show, when the clock holds its full length, and before finish, which needs the
  // sound file to be there.
  if (!write_silent_wav(writer->sound_file().string(), clock.now(), SilentKit::kRate)) {
    std::fputs("kakkademo: cannot write the sound for the video\n", stderr);
    return 1;
  }
  if (!writer->finish(error)) {
    std::fprintf(stderr, "kakkademo: %s\n", error.c_str());
    return 1;
  }
  return show_exit_code;
}

}  // namespace kakka
