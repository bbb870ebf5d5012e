// kakkademo --capture DIR: the whole show on a virtual clock, no window and no sound
// device; every frame copy becomes DIR/frames/NNNNNN.png and a line of DIR/timeline.tsv.
#include "hosts/record/capture_run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "hosts/record/headless_show.h"
#include "hosts/record/png_writer.h"
#include "hosts/record/wav_writer.h"
#include "kit/headless_output.h"

namespace kakka {

namespace {

// Frames to PNG files on the encoder pool, records to the timeline.
class CaptureSink : public ShowSink {
 public:
  CaptureSink(const std::filesystem::path& directory, std::FILE* timeline, unsigned threads)
      : frames_(directory / "frames"), timeline_(timeline), pool_(threads) {}

  void frame_shown(const FrameRecord& record, const DisplayMemory& picture,
                   const Palette& palette) override {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(record.frame));
    pool_.write(frames_ / name, picture, palette);
  }
  void frame_completed(const FrameRecord& record) override {
    const std::string line = timeline_line(record);
    if (std::fwrite(line.data(), 1, line.size(), timeline_) != line.size()) timeline_failed_ = true;
  }

  // Waits for the last pictures; false (with a message on stderr) if anything failed.
  bool finish() {
    bool ok = pool_.finish();
    if (!ok) std::fprintf(stderr, "kakkademo: %s\n", pool_.first_error().c_str());
    if (timeline_failed_) {
      std::fputs("kakkademo: cannot write the timeline\n", stderr);
      ok = false;
    }
    return ok;
  }

 private:
  std::filesystem::path frames_;
  std::FILE* timeline_;
  PngFramePool pool_;
  bool timeline_failed_ = false;
};

}  // namespace

int capture_show(const CaptureSettings& settings) {
  std::error_code error;
  std::filesystem::create_directories(settings.directory / "frames", error);
  if (error) {
    std::fprintf(stderr, "kakkademo: cannot create %s: %s\n",
                 (settings.directory / "frames").string().c_str(), error.message().c_str());
    return 1;
  }
  const std::filesystem::path timeline_path = settings.directory / "timeline.tsv";
  std::FILE* timeline = std::fopen(timeline_path.c_str(), "wb");
  if (timeline == nullptr) {
    std::fprintf(stderr, "kakkademo: cannot write %s\n", timeline_path.string().c_str());
    return 1;
  }
  bool timeline_ok = std::fputs(kTimelineHeader, timeline) >= 0;

  HeadlessShow show(*settings.console);
  const std::unique_ptr<SoundKit> kit =
      settings.make_kit(show.clock());
  int exit_code = 0;
  bool sink_ok = true;
  {
    CaptureSink sink(settings.directory, timeline, settings.encoder_threads);
    show.add_sink(sink);
    if (settings.interrupted) show.set_interrupt_check(settings.interrupted);
    exit_code = show.run(*kit);
    sink_ok = sink.finish();
  }
  // The song kit's sound from virtual time 0 to the end of the show, sample for sample
  // with the frames; none when the setup ended before the output started.
  if (auto* song_kit = dynamic_cast<HeadlessSoundKit*>(kit.get());
      song_kit != nullptr && song_kit->output_ran()) {
    const std::filesystem::path audio_path = settings.directory / "audio.wav";
    if (!write_wav_file(audio_path.string(), song_kit->format(),
                        song_kit->pcm_before(show.clock().now()))) {
      std::fprintf(stderr, "kakkademo: cannot write %s\n", audio_path.string().c_str());
      sink_ok = false;
    }
  }
  if (std::fclose(timeline) != 0) timeline_ok = false;
  if (!timeline_ok) std::fprintf(stderr, "kakkademo: cannot write %s\n", timeline_path.c_str());
  if (!sink_ok || !timeline_ok) return exit_code != 0 ? exit_code : 1;
  return exit_code;
}

}  // namespace kakka
