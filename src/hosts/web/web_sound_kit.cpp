#include "hosts/web/web_sound_kit.h"

#include <emscripten/emscripten.h>

#include <cmath>

#include "kit/song_stream.h"
#include "output/card_output_stage.h"

// The page's audio side lives in site/page.js as Module.kakkaAudio.
EM_JS(int, kakka_audio_available, (), { return Module.kakkaAudio.available() ? 1 : 0; });
// Starts the context and the worklet; resolves once the worklet has its song (its
// module-load code, 0 on success) or the context could not start (-1).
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
}  // namespace

WebSoundKit::WebSoundKit() {
  current_kit = this;
}

WebSoundKit::~WebSoundKit() {
  release_on_destruction();
  if (current_kit == this) current_kit = nullptr;
}

void WebSoundKit::mark(std::uint64_t frame, std::uint8_t order) {
  timeline().mark(frame, order);
}

// A browser without AudioWorklet (or a page opened from file://) has no card to drive.
bool WebSoundKit::device_responds(const CardOutput& /*format*/) {
  return kakka_audio_available() != 0;
}

void WebSoundKit::output_started(SongStream& stream) {
  const CardOutput& format = stream.output();
  const std::span<const std::uint8_t> file = module_file();
  // The card's output stage in the worklet knows the card by its number.
  const CardModel card = card_model_named(card_name()).value_or(CardModel::sb_16);
  kakka_audio_start(file.data(), static_cast<std::uint32_t>(file.size()), format.rate, format.bits,
                    format.channels, static_cast<std::uint32_t>(card));
}

// The stream here only keeps the kit's state (started, where it jumped); the sound is the
// worklet's, which follows through music_started and jumped_to_order.
void WebSoundKit::with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) {
  work(stream);
}

void WebSoundKit::music_started(SongStream& /*stream*/) {
  kakka_audio_start_music();
}

void WebSoundKit::jumped_to_order(SongStream& /*stream*/, std::uint8_t order) {
  kakka_audio_jump(order);
}

std::uint64_t WebSoundKit::frame_heard(SongStream& /*stream*/) {
  const double frame = kakka_audio_frame_heard();
  return frame > 0.0 ? static_cast<std::uint64_t>(std::floor(frame)) : 0;
}

void WebSoundKit::output_stopping(SongStream& /*stream*/) {
  kakka_audio_stop();
}

void WebSoundKit::device_released() {}

}  // namespace kakka

extern "C" EMSCRIPTEN_KEEPALIVE void kakka_web_kit_mark(double frame, int order) {
  if (kakka::current_kit != nullptr)
    kakka::current_kit->mark(static_cast<std::uint64_t>(frame), static_cast<std::uint8_t>(order));
}
