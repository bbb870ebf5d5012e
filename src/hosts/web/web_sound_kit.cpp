#include "hosts/web/web_sound_kit.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/sound_setup.h"
#include "hosts/web/page.h"
#include "kit/driver_file.h"
#include "kit/gdm_check.h"
#include "kit/song_stream.h"
#include "output/card_output_stage.h"

// The page's audio side lives in site/page.js as Module.kakkaAudio.
EM_JS(int, kakka_audio_available, (), { return Module.kakkaAudio.available() ? 1 : 0; });
// Starts the context and the worklet; resolves once the worklet plays its song (0) or the
// sound could not start within the page's time limit (-1), which the page says.
EM_ASYNC_JS(int, kakka_audio_start,
            (const std::uint8_t* module, std::uint32_t size, std::uint32_t rate, std::uint32_t bits,
             std::uint32_t channels, std::uint32_t card),
            {
              return await Module.kakkaAudio.start(HEAPU8.slice(module, module + size), rate, bits,
                                                   channels, card);
            });
EM_JS(void, kakka_audio_start_music, (), { Module.kakkaAudio.post({type : 'start-music'}); });
EM_JS(void, kakka_audio_jump, (int order), { Module.kakkaAudio.post({type : 'jump', order}); });
EM_JS(double, kakka_audio_frame_heard, (), { return Module.kakkaAudio.frameHeard(); });
EM_JS(void, kakka_audio_stop, (), { Module.kakkaAudio.stop(); });

namespace kakka {

namespace {
WebSoundKit* current_kit = nullptr;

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
}  // namespace

WebSoundKit::WebSoundKit() {
  current_kit = this;
}

WebSoundKit::~WebSoundKit() {
  release_on_destruction();
  if (current_kit == this) current_kit = nullptr;
}

void WebSoundKit::mark(std::uint64_t frame, std::uint8_t order) {
  if (!silent_) timeline().mark(frame, order);
}

// A browser without AudioWorklet, or one that refused the audio context, has no card.
bool WebSoundKit::device_responds(const CardOutput& /*format*/) {
  return kakka_audio_available() != 0;
}

void WebSoundKit::output_started(SongStream& stream) {
  const CardOutput& format = stream.output();
  const std::span<const std::uint8_t> file = module_file();
  // The card's output stage in the worklet knows the card by its number.
  const CardModel card = card_model_named(card_name()).value_or(CardModel::sb_16);
  silent_ = kakka_audio_start(file.data(), static_cast<std::uint32_t>(file.size()), format.rate,
                              format.bits, format.channels,
                              static_cast<std::uint32_t>(card)) != 0;
  silent_since_ms_ = page::now_ms();
}

// The stream here keeps the kit's state (started, where it jumped) and, without sound,
// plays the song silently; with sound it is the worklet's, which follows through
// music_started and jumped_to_order.
void WebSoundKit::with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) {
  work(stream);
}

void WebSoundKit::music_started(SongStream& /*stream*/) {
  if (!silent_) kakka_audio_start_music();
}

void WebSoundKit::jumped_to_order(SongStream& /*stream*/, std::uint8_t order) {
  if (!silent_) kakka_audio_jump(order);
}

std::uint64_t WebSoundKit::frame_heard(SongStream& stream) {
  std::uint64_t heard = 0;
  if (silent_) {
    // As the native kit without its device: the song rendered and dropped up to the
    // frame that the page's clock has reached.
    const double elapsed_s = std::max(0.0, (page::now_ms() - silent_since_ms_) / 1000.0);
    heard = static_cast<std::uint64_t>(elapsed_s * stream.output().rate);
    std::vector<std::uint8_t> discarded;
    while (stream.frames_out() < heard) {
      const std::uint64_t frames = std::min<std::uint64_t>(heard - stream.frames_out(), 4096);
      discarded.resize(frames * stream.output().bytes_per_frame());
      stream.fill(discarded.data(), frames);
    }
    stream.decode_through(heard);
  } else {
    const double frame = kakka_audio_frame_heard();
    heard = frame > 0.0 ? static_cast<std::uint64_t>(std::floor(frame)) : 0;
  }
  // The frame heard only moves on: the marks before the one in force are not needed again.
  timeline().forget_before(heard);
  return heard;
}

void WebSoundKit::output_stopping(SongStream& /*stream*/) {
  kakka_audio_stop();
}

void WebSoundKit::device_released() {}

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
  if (kakka::current_kit != nullptr)
    kakka::current_kit->mark(static_cast<std::uint64_t>(frame), static_cast<std::uint8_t>(order));
}

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t kakka_web_card_rate(int key) {
  return kakka::predicted_card_rate(key);
}
