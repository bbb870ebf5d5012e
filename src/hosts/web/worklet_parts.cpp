#include "hosts/web/worklet_parts.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/sound_setup.h"
#include "kit/driver_file.h"
#include "kit/gdm_check.h"
#include "kit/virtual_time_sink.h"
#include "sound/card_output_stage.h"

// The page's audio side lives in site/page.js as Module.kakkaAudio.
EM_JS(int, kakka_audio_available, (), { return Module.kakkaAudio.available() ? 1 : 0; });
// Starts a context in the card's format with the kit's worklet and hands it the song;
// resolves with the kit's module-load code (0: the song is ready, its ModuleHeader
// written to `header`; the page's own decoder answers when the sound cannot start), or -1
// when there is no decoder at all.
EM_ASYNC_JS(int, kakka_audio_load,
            (const std::uint8_t* module, std::uint32_t size, std::uint32_t rate, std::uint32_t bits,
             std::uint32_t channels, std::uint32_t card, std::uint8_t* header),
            {
              const loaded = await Module.kakkaAudio.load(HEAPU8.slice(module, module + size),
                                                          {rate, bits, channels, card});
              if (loaded.code === 0) HEAPU8.set(loaded.header, header);
              return loaded.code;
            });
EM_JS(void, kakka_audio_start_music, (), { Module.kakkaAudio.post({type : 'start-music'}); });
EM_JS(void, kakka_audio_jump, (int order), { Module.kakkaAudio.post({type : 'jump', order}); });
EM_JS(double, kakka_audio_frame_heard, (), { return Module.kakkaAudio.frameHeard(); });
EM_JS(void, kakka_audio_stop, (), { Module.kakkaAudio.stop(); });
// The song rendered unheard up to stream frame `now` and decoded up to `ahead`; resolves
// once the marks up to there have come.
EM_ASYNC_JS(void, kakka_audio_skip, (double now, double ahead),
            { await Module.kakkaAudio.skip(now, ahead); });
EM_JS(void, kakka_audio_play_from, (double frame), { Module.kakkaAudio.playFrom(frame); });

namespace kakka {

namespace {

WorkletSong* current_song = nullptr;

std::vector<std::uint8_t> read_file(const char* name) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return bytes;
  std::uint8_t buffer[4096];
  for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

bool same_format(const CardOutput& a, const CardOutput& b) {
  return a.rate == b.rate && a.bits == b.bits && a.channels == b.channels;
}

}  // namespace

WorkletSong::WorkletSong() {
  current_song = this;
}

WorkletSong::~WorkletSong() {
  if (current_song == this) current_song = nullptr;
}

void WorkletSong::mark(std::uint64_t frame, std::uint8_t order) {
  if (timeline_ != nullptr) timeline_->mark(frame, order);
}

int WorkletSong::open_worklet(std::span<const std::uint8_t> file, const CardOutput& format,
                              std::string_view card_name, ModuleHeader& header) {
  close_worklet();
  // The card's output stage in the worklet knows the card by its number.
  const CardModel card = card_model_named(card_name).value_or(CardModel::sb_16);
  const int code = kakka_audio_load(file.data(), static_cast<std::uint32_t>(file.size()),
                                    format.rate, format.bits, format.channels,
                                    static_cast<std::uint32_t>(card), header.bytes.data());
  if (code == static_cast<int>(ModuleLoad::ok))
    worklet_format_ = format;
  else
    close_worklet();
  return code;
}

void WorkletSong::close_worklet() {
  if (!worklet_format_) return;
  kakka_audio_stop();
  worklet_format_.reset();
}

ModuleLoad WorkletSong::load(std::span<const std::uint8_t> file, const CardOutput& format,
                             std::string_view card_name, ModuleHeader& header) {
  const int code = open_worklet(file, format, card_name, header);
  // No decoder to be had (the page has said why): the kit cannot read the song.
  if (code < 0) return ModuleLoad::unreadable;
  if (code == static_cast<int>(ModuleLoad::ok)) file_.assign(file.begin(), file.end());
  return static_cast<ModuleLoad>(code);
}

SongStream* WorkletSong::start(const CardOutput& format, std::string_view card_name,
                               OrderTimeline& timeline) {
  timeline_ = &timeline;
  if (worklet_format_ && same_format(*worklet_format_, format)) return nullptr;
  if (file_.empty()) return nullptr;  // no song: silence, which needs no worklet
  ModuleHeader header;
  open_worklet(file_, format, card_name, header);
  return nullptr;
}

void WorkletSong::start_music() {
  if (worklet_format_) kakka_audio_start_music();
}

void WorkletSong::jump_to_order(std::uint8_t order) {
  if (worklet_format_) kakka_audio_jump(order);
}

void WorkletSong::stop() {
  close_worklet();
  timeline_ = nullptr;
}

void WorkletSong::unload() {
  close_worklet();
  file_.clear();
}

namespace {
// How far ahead of the skip's present the song is decoded at each round with the worklet.
constexpr std::uint64_t kSkipAheadSeconds = 2;
}  // namespace

WorkletSink::WorkletSink(SceneSkip* skip) : skip_(skip) {
  if (skip_ == nullptr) return;
  skip_->on_handover([this](std::int64_t time) {
    if (timeline_ != nullptr)
      kakka_audio_play_from(static_cast<double>(VirtualTimeSink::frames_before(time, rate_)));
  });
}

bool WorkletSink::responds(const CardOutput& /*format*/) {
  return kakka_audio_available() != 0;
}

void WorkletSink::start(const SongOutput& song) {
  timeline_ = song.timeline;
  rate_ = song.format.rate;
  decoded_through_ = 0;
}

std::uint64_t WorkletSink::frame_heard() {
  if (skip_ != nullptr && skip_->skipping()) {
    const std::uint64_t frame = VirtualTimeSink::frames_before(skip_->time(), rate_);
    if (frame >= decoded_through_) {
      decoded_through_ = frame + kSkipAheadSeconds * rate_;
      kakka_audio_skip(static_cast<double>(frame), static_cast<double>(decoded_through_));
    }
    if (timeline_ != nullptr) timeline_->forget_before(frame);
    return frame;
  }
  const double frame = kakka_audio_frame_heard();
  const std::uint64_t heard = frame > 0.0 ? static_cast<std::uint64_t>(std::floor(frame)) : 0;
  // The frame heard only moves on: the marks before the one in force are not needed again.
  if (timeline_ != nullptr) timeline_->forget_before(heard);
  return heard;
}

std::uint32_t predicted_card_rate(int key) {
  const std::string_view driver = driver_file_for_key(key);
  if (driver.empty()) return 0;
  const std::vector<std::uint8_t> driver_bytes = read_file(std::string(driver).c_str());
  const std::vector<std::uint8_t> song = read_file(module_file_name().c_str());
  if (driver_bytes.empty() || song.empty()) return 0;
  const DriverParseResult parsed = parse_driver_file(driver_bytes);
  if (!parsed.ok()) return 0;
  const auto channels = static_cast<std::uint8_t>(gdm_channel_count(song));
  return output_rate(parsed.profile, kWishedRate, channels);
}

}  // namespace kakka

extern "C" EMSCRIPTEN_KEEPALIVE void kakka_web_kit_mark(double frame, int order) {
  if (kakka::current_song != nullptr)
    kakka::current_song->mark(static_cast<std::uint64_t>(frame), static_cast<std::uint8_t>(order));
}

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t kakka_web_card_rate(int key) {
  return kakka::predicted_card_rate(key);
}
