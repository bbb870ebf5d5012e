// kakkademo --capture DIR: the whole show on a virtual clock, no window and no sound
// device; every frame copy becomes DIR/frames/NNNNNN.png and a line of DIR/timeline.tsv.
#include "hosts/record/capture_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "hosts/record/headless_show.h"
#include "hosts/record/output_file.h"
#include "hosts/record/png_writer.h"
#include "hosts/record/wav_writer.h"
#include "kit/path_text.h"

namespace kakka {

namespace {

// Frames to PNG files on the encoder pool, records to the timeline.
class CaptureSink : public ShowSink {
 public:
  // `frames` counts the frames completed.
  CaptureSink(const std::filesystem::path& directory, std::FILE* timeline, unsigned threads,
              std::uint64_t& frames)
      : frames_(directory / "frames"), timeline_(timeline), pool_(threads), count_(frames) {}

  void frame_shown(const FrameRecord& record, const DisplayMemory& picture,
                   const Palette& palette) override {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(record.frame));
    pool_.write(frames_ / name, picture, palette);
  }
  void frame_completed(const FrameRecord& record) override {
    const std::string line = timeline_line(record);
    if (std::fwrite(line.data(), 1, line.size(), timeline_) != line.size()) timeline_failed(errno);
    ++count_;
  }

  // Waits for the last pictures; false (with a message on stderr) if a picture failed.
  bool finish() {
    const bool ok = pool_.finish();
    if (!ok) std::fprintf(stderr, "kakkademo: %s\n", pool_.first_error().c_str());
    return ok;
  }
  // Whether a picture or a timeline line could not be written (a full disk, say): the
  // show then ends, as nothing more of it could be kept.
  bool failed() const { return timeline_failed_ || pool_.failed(); }
  // The error of the first timeline line that failed, 0 if none did.
  int timeline_errno() const { return timeline_failed_ ? timeline_errno_ : 0; }
  void timeline_failed(int error) {
    if (!timeline_failed_) timeline_errno_ = error != 0 ? error : EIO;
    timeline_failed_ = true;
  }

 private:
  std::filesystem::path frames_;
  std::FILE* timeline_;
  PngFramePool pool_;
  bool timeline_failed_ = false;
  int timeline_errno_ = 0;
  std::uint64_t& count_;
};

// The files a capture writes; a directory holding any of them holds a capture already.
constexpr const char* kCaptureNames[] = {"frames", "timeline.tsv", "audio.wav"};

// What the capture added to the file system, taken away again when the show never
// began, so that the directory is left as it was found.
class CaptureDirectory {
 public:
  // False, with the reason, when the directory cannot take a capture.
  bool prepare(const std::filesystem::path& directory, std::string& error) {
    std::error_code failure;
    for (const char* name : kCaptureNames) {
      if (std::filesystem::exists(directory / name, failure)) {
        const std::string where = utf8_text(directory);
        error = "\"" + where + "\" already holds a capture (" + name +
                "); remove it or give another directory, so that old and new frames do not mix";
        return false;
      }
    }
    // The directories that do not exist yet, innermost first.
    for (std::filesystem::path missing = std::filesystem::absolute(directory, failure);
         !missing.empty() && !std::filesystem::exists(missing, failure);
         missing = missing.parent_path()) {
      made_.push_back(missing);
      if (missing == missing.parent_path()) break;
    }
    std::filesystem::create_directories(directory / "frames", failure);
    if (failure) {
      const std::string frames = utf8_text(directory / "frames");
      error = "cannot create \"" + frames + "\": " + failure.message();
      take_back();
      return false;
    }
    directory_ = directory;
    return true;
  }

  // Removes what prepare made and the files written into it since.
  void take_back() {
    std::error_code ignored;
    if (!directory_.empty())
      for (const char* name : kCaptureNames) std::filesystem::remove_all(directory_ / name, ignored);
    for (const std::filesystem::path& made : made_) std::filesystem::remove(made, ignored);
    made_.clear();
    directory_.clear();
  }

 private:
  std::filesystem::path directory_;
  std::vector<std::filesystem::path> made_;
};

// The song kit's sound from the run's start (virtual time 0, or the hand-over to the
// first scene shown) to the end of the show, sample for sample with the frames; none
// when the setup ended before the output started. False where it cannot be written.
bool write_capture_sound(const std::filesystem::path& directory, const ShowKit& kit,
                         HeadlessShow& show) {
  VirtualTimeSink* sound = kit.sound;
  if (sound == nullptr || !sound->output_ran()) return true;
  const std::filesystem::path audio_path = directory / "audio.wav";
  const std::span<const std::uint8_t> whole = sound->pcm_before(show.clock().now());
  const std::size_t skipped = std::min<std::size_t>(
      whole.size(), VirtualTimeSink::frames_before(show.start_time().value_or(0),
                                                   sound->format().rate) *
                        sound->format().bytes_per_frame());
  errno = 0;
  if (!write_wav_file(audio_path, sound->format(), whole.subspan(skipped))) {
    std::fprintf(stderr, "kakkademo: cannot write %s: %s\n", utf8_text(audio_path).c_str(),
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  return true;
}

}  // namespace

int capture_show(const CaptureSettings& settings) {
  CaptureDirectory directory;
  std::string refusal;
  if (!directory.prepare(settings.directory, refusal)) {
    std::fprintf(stderr, "kakkademo: %s\n", refusal.c_str());
    return 1;
  }
  const std::filesystem::path timeline_path = settings.directory / "timeline.tsv";
  std::FILE* timeline = open_for_writing(timeline_path);
  if (timeline == nullptr) {
    std::fprintf(stderr, "kakkademo: cannot write %s: %s\n", utf8_text(timeline_path).c_str(),
                 std::strerror(errno));
    directory.take_back();
    return 1;
  }
  bool timeline_ok = std::fputs(kTimelineHeader, timeline) >= 0;
  int timeline_errno = timeline_ok ? 0 : errno;

  HeadlessShow show(*settings.console);
  show.start_at_scene(settings.first_scene);
  const ShowKit kit = settings.make_kit(show.clock());
  if (const SongSource* song = kit.song)
    show.set_order_wait_limit([song] { return order_wait_limit(song->song_seconds()); });
  int exit_code = 0;
  bool sink_ok = true;
  std::uint64_t frames = 0;
  try {
    CaptureSink sink(settings.directory, timeline, settings.encoder_threads, frames);
    show.add_sink(sink);
    show.set_interrupt_check([&settings, &sink] {
      const int signalled = settings.interrupted ? settings.interrupted() : 0;
      return signalled != 0 ? signalled : sink.failed() ? 1 : 0;
    });
    exit_code = show.run(*kit.kit);
    sink_ok = sink.finish();
    if (timeline_ok && sink.timeline_errno() != 0) {
      timeline_ok = false;
      timeline_errno = sink.timeline_errno();
    }
  } catch (...) {
    // Memory or a thread refused (main reports it): what was recorded stays as it is.
    std::fclose(timeline);
    if (frames == 0) directory.take_back();
    throw;
  }
  if (frames == 0) {
    // The show never began (the setup ended it, or the frame store was refused): nothing
    // was recorded, and the directory is left as it was found.
    std::fclose(timeline);
    directory.take_back();
    if (settings.first_scene > 1 && show.stalled()) {
      std::fprintf(stderr, "kakkademo: the show did not come to scene %d; nothing was recorded in %s\n",
                   settings.first_scene, utf8_text(settings.directory).c_str());
    } else {
      std::fprintf(stderr, "kakkademo: the show did not start; nothing was recorded in %s\n",
                   utf8_text(settings.directory).c_str());
    }
    return exit_code != 0 ? exit_code : 1;
  }
  if (!write_capture_sound(settings.directory, kit, show)) sink_ok = false;
  if (std::fclose(timeline) != 0 && timeline_ok) {
    timeline_ok = false;
    timeline_errno = errno;
  }
  if (!timeline_ok)
    std::fprintf(stderr, "kakkademo: cannot write %s: %s\n", utf8_text(timeline_path).c_str(),
                 std::strerror(timeline_errno));
  if (show.stalled())
    std::fprintf(stderr, "kakkademo: the capture in %s holds the show up to there\n",
                 utf8_text(settings.directory).c_str());
  if (!sink_ok || !timeline_ok) return exit_code != 0 ? exit_code : 1;
  return exit_code;
}

}  // namespace kakka
