// kakkademo --video FILE: the show runs headless on the virtual clock while a monitor's
// view of it, one picture per refresh, goes to the picture's encoder; the song that the kit
// renders in step with the same clock goes to the sound's encoder as it comes, through the
// card's output stage at 48 kHz (or as the card's own bytes with the clean sound).
#include "hosts/record/video_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hosts/record/headless_show.h"
#include "hosts/record/video/child_process.h"
#include "hosts/record/video/encoding.h"
#include "hosts/record/video/ffmpeg_writer.h"
#include "hosts/record/video/progress.h"
#include "hosts/record/video/sampler.h"
#include "hosts/record/video/work_files.h"
#include "kit/path_text.h"
#include "show/scene_names.h"
#include "sound/card_stage_feed.h"

namespace kakka {

namespace {

constexpr std::size_t kSoundChunkBytes = 64 * 1024;
// The sound track's rate with the card's output stage, what video players play as it is.
constexpr std::uint32_t kStageSoundRate = 48000;
// During the show the stage stays this far behind the present, so that the card's sound
// that its kernel reaches ahead to has been rendered.
constexpr std::uint64_t kStageLagFrames = 4096;

// The progress line on a terminal, redrawn in place a few times a second; nothing when
// standard error goes to a file or a pipe.
class ProgressLine {
 public:
  ProgressLine() : on_terminal_(is_terminal(stderr)) {}
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(const VideoProgress& progress, bool now = false) {
    if (!on_terminal_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && drawn_ && time - last_drawn_ < std::chrono::milliseconds(200)) return;
    last_drawn_ = time;
    std::fprintf(stderr, "\r%s\x1b[K", progress_line(progress).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  void end() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool on_terminal_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_drawn_{};
};

// Keeps the song position of the last completed frame, for the progress line.
class OrderSink : public ShowSink {
 public:
  void frame_completed(const FrameRecord& record) override {
    if (record.order) order_ = *record.order;
  }
  int order() const { return order_; }

 private:
  int order_ = 0;
};

// Where each scene begins, for the chapters.
class SceneStartSink : public ShowSink {
 public:
  void scene_began(int scene, std::int64_t time) override {
    starts_.push_back(SceneStart{scene, time});
  }
  const std::vector<SceneStart>& starts() const { return starts_; }

 private:
  std::vector<SceneStart> starts_;
};

// Where a video cut short goes when a file is at its path: beside it, named as partial
// (keep.mp4: keep.partial.mp4).
std::string partial_name(const std::string& output_file) {
  const std::filesystem::path output = path_from_utf8(output_file);
  std::filesystem::path partial = output.stem();
  partial += ".partial";
  partial += output.extension();
  return utf8_text(output.parent_path() / partial);
}

bool file_is_there(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path_from_utf8(path), error).type() !=
         std::filesystem::file_type::not_found;
}

// Setting up: the video's format from its name, ffmpeg found and its writer started; none
// when the video cannot be written, which standard error says.
std::unique_ptr<FfmpegVideoWriter> start_writer(const VideoRunSettings& settings,
                                                const std::string& output_file,
                                                VideoFormat& format) {
  const std::optional<VideoFormat> named = video_format_for(output_file);
  if (!named) {
    std::fprintf(stderr,
                 "kakkademo: cannot write the video \"%s\": the file name must end in .mp4 "
                 "(H.264) or .mkv (lossless FFV1)\n",
                 output_file.c_str());
    return nullptr;
  }
  format = *named;
  const std::optional<std::string> ffmpeg = find_program_on_path("ffmpeg", settings.program_directory);
  if (!ffmpeg) {
#ifdef _WIN32
    std::fputs(
        "kakkademo: --video needs ffmpeg.exe, and none was found beside kakkademo.exe or on "
        "PATH.\nPut ffmpeg.exe beside kakkademo.exe, or use --capture DIR to write the frames "
        "as PNG files instead.\n",
        stderr);
#else
    std::fputs(
        "kakkademo: --video needs the ffmpeg program, and none was found on PATH.\n"
        "Install it (on Debian: apt install ffmpeg), or use --capture DIR to write the "
        "frames as PNG files instead.\n",
        stderr);
#endif
    return nullptr;
  }
#ifdef SIGPIPE
  // A failing ffmpeg must show as a failed write, not end the program unannounced.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  std::string error;
  std::unique_ptr<FfmpegVideoWriter> writer = FfmpegVideoWriter::start(
      *ffmpeg, format, output_file, error,
      VideoWriterSettings{.frames_per_second = settings.frames_per_second,
                          .verbose = settings.verbose,
                          .crt = settings.crt,
                          .give_up = settings.give_up});
  if (!writer) std::fprintf(stderr, "kakkademo: %s\n", error.c_str());
  return writer;
}

// The sound feed: the sound goes to its encoder as the kit renders it, up to the present
// and never beyond (the sound before virtual time t is frames_before(t) frames), in pieces
// large enough not to wake the encoder at every refresh; as the card's own bytes with the
// clean sound, else through the card's output stage, 16-bit at 48 kHz, as long as the
// picture (the last few frames, whose kernel reaches past the show's end, hear silence
// there).
class VideoSoundFeed {
 public:
  VideoSoundFeed(VirtualTimeSink& kit, FfmpegVideoWriter& writer, bool clean_sound)
      : kit_(kit), writer_(writer), clean_sound_(clean_sound) {}

  // The sound track starts at virtual time `origin` rather than 0: the sound before it
  // is let go.
  void start_at(std::int64_t origin) {
    if (!kit_.output_ran()) return;
    origin_ = origin;
    kit_.render_until(origin);
    const CardOutput& card = kit_.format();
    sound_bytes_fed_ = card_bytes_taken_ =
        VirtualTimeSink::frames_before(origin, card.rate) * card.bytes_per_frame();
    kit_.let_pcm_go_before(sound_bytes_fed_);
  }

  // False when the encoder no longer takes the sound.
  bool feed_until(std::int64_t time, bool all) {
    if (!kit_.output_ran()) return true;
    return clean_sound_ ? feed_card_bytes_until(time, all) : feed_stage_until(time, all);
  }

 private:
  bool feed_card_bytes_until(std::int64_t time, bool all) {
    const CardOutput& card = kit_.format();
    // The sink holds the sound from pcm_start() on: all that is not handed on yet.
    const std::size_t wanted =
        std::min(kit_.pcm_start() + kit_.pcm().size(),
                 VirtualTimeSink::frames_before(time, card.rate) * card.bytes_per_frame());
    if (wanted <= sound_bytes_fed_ || (!all && wanted - sound_bytes_fed_ < kSoundChunkBytes)) {
      return true;
    }
    const std::span<const std::uint8_t> next =
        kit_.pcm().subspan(sound_bytes_fed_ - kit_.pcm_start(), wanted - sound_bytes_fed_);
    sound_bytes_fed_ = wanted;
    const bool written = writer_.write_sound(card, next);
    kit_.let_pcm_go_before(sound_bytes_fed_);
    return written;
  }

  bool feed_stage_until(std::int64_t time, bool all) {
    const CardOutput& card = kit_.format();
    if (!stage_) {
      const CardStageFeed::Card side{
          .rate = card.rate, .channels = card.channels, .bits = card.bits};
      stage_.emplace(card_sound_named(kit_.card_name()), side, kStageSoundRate);
    }
    const CardOutput track{.rate = kStageSoundRate, .bits = 16, .channels = card.channels};
    std::uint64_t wanted = VirtualTimeSink::frames_before(time - origin_, kStageSoundRate);
    if (!all) wanted = wanted > kStageLagFrames ? wanted - kStageLagFrames : 0;
    if (wanted <= stage_->frames_rendered()) return true;
    const std::uint64_t frames = wanted - stage_->frames_rendered();
    if (!all && frames * track.bytes_per_frame() < kSoundChunkBytes) return true;
    // The sink holds the card's sound from pcm_start() on: all the stage has not taken yet.
    const std::span<const std::uint8_t> held = kit_.pcm().subspan(
        std::min(card_bytes_taken_ - kit_.pcm_start(), kit_.pcm().size()));
    if (!all && held.size() < stage_->card_bytes_needed(frames)) return true;  // not rendered yet
    stage_samples_.resize(frames * card.channels);
    stage_->render(stage_samples_.data(), frames, [&](std::span<std::uint8_t> into) {
      const std::size_t count = std::min(into.size(), held.size());
      std::copy_n(held.begin(), count, into.begin());
      card_bytes_taken_ += count;
      return count;
    });
    kit_.let_pcm_go_before(card_bytes_taken_);
    pack_pcm16(stage_samples_, stage_bytes_);
    return writer_.write_sound(track, stage_bytes_);
  }

  VirtualTimeSink& kit_;
  FfmpegVideoWriter& writer_;
  bool clean_sound_;
  std::int64_t origin_ = 0;
  std::size_t sound_bytes_fed_ = 0;
  std::size_t card_bytes_taken_ = 0;
  std::optional<CardStageFeed> stage_;
  std::vector<std::uint8_t> stage_bytes_;
  std::vector<double> stage_samples_;
};

// What the recording left to finish once the show has run.
struct ShowRecorded {
  HeadlessShow& show;
  VirtualTimeSink& kit;
  FfmpegVideoWriter& writer;
  VideoSoundFeed& sound;
  bool encoder_failed;
  int show_exit_code;
};

// Finishing: the show's last sound, then the video under its name, or beside a file that
// was there when the run was cut short; returns the run's exit code.
int finish_video(const VideoRunSettings& settings, const std::string& output_file,
                 const ShowRecorded& recorded) {
  FfmpegVideoWriter& writer = recorded.writer;
  const int show_exit_code = recorded.show_exit_code;
  std::string error;
  // A signal that came while the video was being finished still ends the run with its
  // code, as one during the show does.
  const auto failed_exit_code = [&] {
    const int signalled = settings.interrupted ? settings.interrupted() : 0;
    return signalled != 0 ? signalled : show_exit_code != 0 ? show_exit_code : 1;
  };
  if (recorded.encoder_failed) {
    writer.finish(error);  // collects ffmpeg's end
    std::fprintf(stderr, "kakkademo: %s; no video was written\n",
                 error.empty() ? "ffmpeg stopped taking the show" : error.c_str());
    return failed_exit_code();
  }
  if (!recorded.kit.output_ran() || writer.frames_written() == 0) {
    // The setup ended the program before the show began (it has said why), or the song
    // stalled before the scene the video starts at.
    if (settings.first_scene > 1 && recorded.show.stalled()) {
      std::fprintf(stderr, "kakkademo: the show did not come to scene %d; no video was written\n",
                   settings.first_scene);
    } else {
      std::fprintf(stderr, "kakkademo: the show did not start; no video was written\n");
    }
    return show_exit_code != 0 ? show_exit_code : 1;
  }
  // The sound from virtual time 0 to the end of the show, as long as the picture.
  const std::int64_t end = recorded.show.clock().now();
  recorded.kit.render_until(end);
  if (!recorded.sound.feed_until(end, /*all=*/true)) {
    writer.finish(error);  // tells why the sound could not be written
    std::fprintf(stderr, "kakkademo: %s; no video was written\n", error.c_str());
    return failed_exit_code();
  }
  // A run cut short (a signal, a song that stalled) never puts its fragment in place of a
  // file that was there.
  const bool cut_short =
      show_exit_code != 0 || (settings.interrupted && settings.interrupted() != 0);
  const bool file_was_there = file_is_there(output_file);
  const std::string finished_file =
      cut_short && file_was_there ? partial_name(output_file) : output_file;
  writer.finish_as(finished_file);
  if (!writer.finish(error)) {
    std::fprintf(stderr, "kakkademo: %s; no video was written\n", error.c_str());
    return failed_exit_code();
  }
  if (cut_short) {
    const double seconds =
        static_cast<double>(writer.frames_written()) / settings.frames_per_second;
    if (file_was_there) {
      std::fprintf(stderr,
                   "kakkademo: the run was cut short; \"%s\" is kept as it was, and the "
                   "%.1f s of the show recorded so far are in \"%s\"\n",
                   output_file.c_str(), seconds, finished_file.c_str());
    } else {
      std::fprintf(stderr,
                   "kakkademo: the run was cut short; \"%s\" is a partial video, the first "
                   "%.1f s of the show\n",
                   output_file.c_str(), seconds);
    }
  }
  return show_exit_code;
}

}  // namespace

std::vector<VideoChapter> scene_chapters(const std::vector<SceneStart>& scene_starts,
                                         std::int64_t video_end) {
  std::vector<VideoChapter> chapters;
  for (std::size_t i = 0; i < scene_starts.size(); ++i) {
    const std::int64_t start = std::max<std::int64_t>(scene_starts[i].time, 0);
    const std::int64_t end = i + 1 < scene_starts.size() ? scene_starts[i + 1].time : video_end;
    if (start >= end) continue;  // a scene the video has no frame of
    chapters.push_back(VideoChapter{start, end, std::string(scene_name(scene_starts[i].scene))});
  }
  return chapters;
}

bool is_video_file_name(const std::string& file_name) {
  return video_format_for(file_name).has_value();
}

bool is_lossless_video_file_name(const std::string& file_name) {
  return video_format_for(file_name) == VideoFormat::ffv1_mkv;
}

int record_video(const VideoRunSettings& settings) {
  // The video's files are named as UTF-8 text from here on, as ffmpeg takes them.
  const std::string output_file = utf8_text(settings.output_file);
  VideoFormat format{};
  const std::unique_ptr<FfmpegVideoWriter> writer = start_writer(settings, output_file, format);
  if (!writer) return 1;

  HeadlessShow show(*settings.console);
  const ShowKit show_kit = settings.make_kit(show.clock());
  VirtualTimeSink& kit = *show_kit.sound;  // what the kit puts out
  show.set_order_wait_limit(
      [song = show_kit.song] { return order_wait_limit(song ? song->song_seconds() : 0.0); });
  OrderSink orders;
  show.add_sink(orders);
  SceneStartSink scene_starts;
  show.add_sink(scene_starts);
  show.start_at_scene(settings.first_scene);
  ProgressLine progress;
  const auto started = std::chrono::steady_clock::now();
  auto progress_now = [&] {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    return VideoProgress{
        .order = orders.order(),
        .frames = writer->frames_written(),
        .virtual_seconds = static_cast<double>(show.clock().now()) / VirtualClock::kUnitsPerSecond,
        .wall_seconds = wall.count()};
  };
  VideoSoundFeed sound(kit, *writer, settings.clean_sound);

  bool encoder_failed = false;
  VideoSampler sampler(show.display(),
                       [&](std::int64_t, const DisplayMemory& memory, const Palette& palette) {
                         if (encoder_failed) return;
                         encoder_failed = !writer->write_frame(memory, palette) ||
                                          !sound.feed_until(show.clock().now(), /*all=*/false);
                         progress.show(progress_now());
                       },
                       SamplerSettings{.frames_per_second = settings.frames_per_second,
                                       .gentle = settings.gentle,
                                       // The lossless video shows the colours as they are.
                                       .red_margin = format == VideoFormat::h264_mp4
                                                         ? kLossyVideoRedMargin
                                                         : 0.0});
  sampler.attach(show.clock());
  // A video from a later scene starts at the first refresh at or after its start,
  // so that its frames are those of the whole video from there on.
  std::int64_t video_origin = 0;
  if (settings.first_scene > kFirstScene) {
    sampler.hold_start();
    show.on_start([&](std::int64_t start) {
      video_origin = refreshes_before(start) * VirtualClock::kUnitsPerRefresh;
      sampler.start_at(video_origin);
      sound.start_at(video_origin);
    });
  }
  // A stopped encoder ends the show as a closed window would.
  show.set_interrupt_check([&] {
    const int signalled = settings.interrupted ? settings.interrupted() : 0;
    return signalled != 0 ? signalled : encoder_failed ? 1 : 0;
  });

  const int show_exit_code = show.run(*show_kit.kit);
  // The scenes' starts as the video's times: from its origin, not the shown run's start.
  std::vector<SceneStart> starts = scene_starts.starts();
  const std::int64_t run_start = show.start_time().value_or(0);
  for (SceneStart& start : starts) start.time += run_start - video_origin;
  writer->set_chapters(scene_chapters(
      starts, writer->frames_written() * VirtualClock::kUnitsPerSecond / settings.frames_per_second));
  progress.show(progress_now(), /*now=*/true);
  progress.end();
  return finish_video(settings, output_file,
                      ShowRecorded{show, kit, *writer, sound, encoder_failed, show_exit_code});
}

}  // namespace kakka
