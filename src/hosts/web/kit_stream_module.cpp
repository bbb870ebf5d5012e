// The sound kit's song stream for the browser's audio thread, the one part of the site
// with a decoder: the module checked and decoded by libopenmpt (for the program's
// load_module too, through the page) and quantised to the card's format exactly as the
// native kit does it, then through the card's output stage (or the clean sound) at the audio context's rate, as
// the float samples that Web Audio plays. Both stages are fed the same card bytes all the
// time, so that the page's "Clean sound" can switch between them at any moment without a
// jump. The AudioWorklet processor (site/kit_processor.js) drives it through these C
// functions; the order marks it reads back are the kit's own timeline, counted in stream
// frames (the card's) from the first frame rendered.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <span>
#include <vector>

#include "kit/card_format.h"
#include "kit/module_loader.h"
#include "kit/order_timeline.h"
#include "kit/song_stream.h"
#include "sound/card_stage_feed.h"

namespace {

struct KitStream {
  std::unique_ptr<openmpt::module> module;
  kakka::OrderTimeline timeline;
  std::unique_ptr<kakka::SongStream> stream;
  // The card's output stage (0) and the clean sound (1), fed the same card bytes.
  std::unique_ptr<kakka::CardStageFeed> stages;
  bool clean = false;
  std::vector<float> stage_samples;  // interleaved, the stage heard
  std::vector<float> other_samples;  // interleaved, the other one
  std::vector<float> samples;  // planar: all of channel 0, then all of channel 1
  std::vector<kakka::OrderMark> marks;  // taken by the last kit_stream_take_marks
  bool marks_taken = false;
  std::uint64_t last_mark_taken = 0;
  std::uint64_t card_hash = 0xcbf29ce484222325ULL;  // FNV-1a of every card byte so far
  std::uint64_t card_bytes_hashed = 0;
  std::uint64_t card_hash_at = 0;  // card bytes after which card_hash_kept is taken; 0: none
  std::uint64_t card_hash_kept = 0;
  std::uint64_t stage_hash = 0xcbf29ce484222325ULL;  // of the float samples heard so far
};

void hash_card_bytes(KitStream& k, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    k.card_hash = (k.card_hash ^ byte) * 0x100000001b3ULL;
    if (++k.card_bytes_hashed == k.card_hash_at) k.card_hash_kept = k.card_hash;
  }
}

const char* hex_text(std::uint64_t value) {
  static char text[17];
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) text[i] = digits[(value >> (60 - 4 * i)) & 0xF];
  text[16] = '\0';
  return text;
}

KitStream* kit = nullptr;

}  // namespace

extern "C" {

// Takes the module file's bytes (copied), the card's format, the card (a CardModel
// value), the context's rate and whether the clean sound plays; returns the kit's
// module-load code, 0 when the song is ready (silent until kit_stream_start_music), its
// ModuleHeader then written to `header` (kModuleHeaderBytes bytes).
EMSCRIPTEN_KEEPALIVE int kit_stream_load(const std::uint8_t* file, std::uint32_t size,
                                         std::uint32_t rate, std::uint32_t bits,
                                         std::uint32_t channels, std::uint32_t card,
                                         std::uint32_t output_rate, std::uint32_t clean,
                                         std::uint8_t* header) {
  delete kit;
  kit = new KitStream;
  kakka::ModuleHeader loaded_header;
  kakka::LoadedModule loaded = kakka::load_gdm_module(std::span(file, size), loaded_header);
  if (loaded.code != kakka::ModuleLoad::ok) return static_cast<int>(loaded.code);
  std::copy(loaded_header.bytes.begin(), loaded_header.bytes.end(), header);
  kit->module = std::move(loaded.module);
  kakka::CardOutput output;
  output.rate = rate;
  output.bits = static_cast<std::uint8_t>(bits);
  output.channels = static_cast<std::uint8_t>(channels);
  kit->stream = std::make_unique<kakka::SongStream>(kit->module.get(), output, kit->timeline);
  const auto model = card <= static_cast<std::uint32_t>(kakka::CardModel::gus)
                         ? static_cast<kakka::CardModel>(card) : kakka::CardModel::sb_16;
  const kakka::CardSound sounds[] = {kakka::card_sound(model), kakka::clean_sound()};
  kit->stages = std::make_unique<kakka::CardStageFeed>(
      sounds,
      kakka::CardStageFeed::Card{
          .rate = rate, .channels = static_cast<int>(channels), .bits = static_cast<int>(bits)},
      output_rate);
  kit->clean = clean != 0;
  return static_cast<int>(kakka::ModuleLoad::ok);
}

// The clean sound (1) or the card's output stage (0) from the next frame on.
EMSCRIPTEN_KEEPALIVE void kit_stream_set_clean(std::uint32_t clean) {
  if (kit != nullptr) kit->clean = clean != 0;
}

// The card hash is also kept as it stands after `frames` stream frames (for the checks).
EMSCRIPTEN_KEEPALIVE void kit_stream_keep_card_hash_at(double frames) {
  if (kit == nullptr || !kit->stream) return;
  kit->card_hash_at = static_cast<std::uint64_t>(frames) * kit->stream->output().bytes_per_frame();
}

EMSCRIPTEN_KEEPALIVE void kit_stream_start_music() {
  if (kit != nullptr && kit->stream) kit->stream->start_music();
}

EMSCRIPTEN_KEEPALIVE void kit_stream_jump_to_order(std::uint32_t order) {
  if (kit != nullptr && kit->stream) kit->stream->jump_to_order(static_cast<std::uint8_t>(order));
}

// Renders the next `frames` frames at the context's rate; returns the planar float
// samples (frames per channel), or null without a stream.
EMSCRIPTEN_KEEPALIVE const float* kit_stream_render(std::uint32_t frames) {
  if (kit == nullptr || !kit->stream) return nullptr;
  const kakka::CardOutput& output = kit->stream->output();
  const std::size_t count = std::size_t{frames} * output.channels;
  kit->stage_samples.resize(count);
  kit->other_samples.resize(count);
  float* const heard = kit->stage_samples.data();
  float* const other = kit->other_samples.data();
  float* const outputs[] = {kit->clean ? other : heard, kit->clean ? heard : other};
  kit->stages->render(std::span<float* const>(outputs), frames, [](std::span<std::uint8_t> into) {
    kit->stream->fill(into.data(), into.size() / kit->stream->output().bytes_per_frame());
    hash_card_bytes(*kit, into);
    return into.size();
  });
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kit->stage_samples.data());
  for (std::size_t i = 0; i < count * sizeof(float); ++i)
    kit->stage_hash = (kit->stage_hash ^ bytes[i]) * 0x100000001b3ULL;
  kit->samples.resize(count);
  for (std::uint32_t frame = 0; frame < frames; ++frame)
    for (std::uint32_t channel = 0; channel < output.channels; ++channel)
      kit->samples[std::size_t{channel} * frames + frame] =
          kit->stage_samples[std::size_t{frame} * output.channels + channel];
  return kit->samples.data();
}

// A show started at a later scene: the stream's card bytes handed out unheard up to stream
// frame `now` (nothing goes through the stages, which start afresh where the sound is
// heard), and the song decoded ahead up to `ahead`, so that the marks up to there are
// known.
EMSCRIPTEN_KEEPALIVE void kit_stream_skip(double now, double ahead) {
  if (kit == nullptr || !kit->stream) return;
  kakka::SongStream& stream = *kit->stream;
  const auto target = static_cast<std::uint64_t>(now);
  std::vector<std::uint8_t> unheard;
  while (stream.frames_out() < target) {
    const std::uint64_t frames = std::min<std::uint64_t>(target - stream.frames_out(), 4096);
    unheard.resize(frames * stream.output().bytes_per_frame());
    stream.fill(unheard.data(), frames);
  }
  stream.decode_through(static_cast<std::uint64_t>(ahead));
}

// The stream frames handed out so far.
EMSCRIPTEN_KEEPALIVE double kit_stream_frames_out() {
  return kit != nullptr && kit->stream ? static_cast<double>(kit->stream->frames_out()) : 0.0;
}

// The order marks not yet taken: their count, then each one's stream frame and order.
// Once taken they are forgotten, all but the one in force, which the timeline keeps so
// that a repeat of its order is no new mark: what is copied here stays a few marks, however
// long the song loops.
EMSCRIPTEN_KEEPALIVE std::uint32_t kit_stream_take_marks() {
  if (kit == nullptr) return 0;
  kit->marks.clear();
  for (const kakka::OrderMark& mark : kit->timeline.marks())
    if (!kit->marks_taken || mark.frame > kit->last_mark_taken) kit->marks.push_back(mark);
  if (!kit->marks.empty()) {
    kit->marks_taken = true;
    kit->last_mark_taken = kit->marks.back().frame;
    kit->timeline.forget_before(kit->last_mark_taken);
  }
  return static_cast<std::uint32_t>(kit->marks.size());
}
EMSCRIPTEN_KEEPALIVE double kit_stream_mark_frame(std::uint32_t index) {
  return index < kit->marks.size() ? static_cast<double>(kit->marks[index].frame) : -1.0;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t kit_stream_mark_order(std::uint32_t index) {
  return index < kit->marks.size() ? kit->marks[index].order : 0;
}

// The FNV-1a hash of the card bytes rendered so far (or as it stood at the frame that
// kit_stream_keep_card_hash_at named, once passed), as 16 hexadecimal digits.
EMSCRIPTEN_KEEPALIVE const char* kit_stream_card_hash() {
  if (kit == nullptr) return hex_text(0);
  const bool kept = kit->card_hash_at != 0 && kit->card_bytes_hashed >= kit->card_hash_at;
  return hex_text(kept ? kit->card_hash_kept : kit->card_hash);
}

// The FNV-1a hash of the float samples heard so far (the bytes of each float in turn).
EMSCRIPTEN_KEEPALIVE const char* kit_stream_stage_hash() {
  return hex_text(kit == nullptr ? 0 : kit->stage_hash);
}

}  // extern "C"
