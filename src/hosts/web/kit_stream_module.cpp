// The sound kit's song stream for the browser's audio thread, the one part of the site
// with a decoder: the module checked and decoded by libopenmpt (for the program's
// load_module too, through the page), quantised to the card's format exactly as the
// native kit does it, then widened to the float samples that Web Audio plays. The
// AudioWorklet processor (site/kit_processor.js) drives it through these C functions; the
// order marks it reads back are the kit's own timeline, counted in stream frames from the
// first frame rendered.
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

namespace {

struct KitStream {
  std::unique_ptr<openmpt::module> module;
  kakka::OrderTimeline timeline;
  std::unique_ptr<kakka::SongStream> stream;
  std::vector<std::uint8_t> card_bytes;
  std::vector<float> samples;  // planar: all of channel 0, then all of channel 1
  std::vector<kakka::OrderMark> marks;  // taken by the last kit_stream_take_marks
  bool marks_taken = false;
  std::uint64_t last_mark_taken = 0;
  std::uint64_t card_hash = 0xcbf29ce484222325ULL;  // FNV-1a of every card byte so far
};

KitStream* kit = nullptr;

}  // namespace

extern "C" {

// Takes the module file's bytes (copied) and the card's format; returns the kit's
// module-load code, 0 when the song is ready (silent until kit_stream_start_music), its
// ModuleHeader then written to `header` (kModuleHeaderBytes bytes).
EMSCRIPTEN_KEEPALIVE int kit_stream_load(const std::uint8_t* file, std::uint32_t size,
                                         std::uint32_t rate, std::uint32_t bits,
                                         std::uint32_t channels, std::uint8_t* header) {
  delete kit;
  kit = new KitStream;
  kakka::ModuleHeader loaded_header;
  kakka::LoadedModule loaded = kakka::load_gdm_module(std::span(file, size), loaded_header);
  if (loaded.code != 0) return loaded.code;
  std::copy(loaded_header.bytes.begin(), loaded_header.bytes.end(), header);
  kit->module = std::move(loaded.module);
  kakka::CardOutput output;
  output.rate = rate;
  output.bits = static_cast<std::uint8_t>(bits);
  output.channels = static_cast<std::uint8_t>(channels);
  kit->stream = std::make_unique<kakka::SongStream>(kit->module.get(), output, kit->timeline);
  return 0;
}

EMSCRIPTEN_KEEPALIVE void kit_stream_start_music() {
  if (kit != nullptr && kit->stream) kit->stream->start_music();
}

EMSCRIPTEN_KEEPALIVE void kit_stream_jump_to_order(std::uint32_t order) {
  if (kit != nullptr && kit->stream) kit->stream->jump_to_order(static_cast<std::uint8_t>(order));
}

// Renders the next `frames` frames; returns the planar float samples (frames per channel),
// or null without a stream.
EMSCRIPTEN_KEEPALIVE const float* kit_stream_render(std::uint32_t frames) {
  if (kit == nullptr || !kit->stream) return nullptr;
  const kakka::CardOutput& output = kit->stream->output();
  kit->card_bytes.resize(std::size_t{frames} * output.bytes_per_frame());
  kit->stream->fill(kit->card_bytes.data(), frames);
  for (const std::uint8_t byte : kit->card_bytes)
    kit->card_hash = (kit->card_hash ^ byte) * 0x100000001b3ULL;
  kit->samples.resize(std::size_t{frames} * output.channels);
  const std::uint8_t* in = kit->card_bytes.data();
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (std::uint32_t channel = 0; channel < output.channels; ++channel) {
      float value = 0.0F;
      if (output.bits == 8) {
        value = static_cast<float>(int{*in} - 128) / 128.0F;
        in += 1;
      } else {
        const auto word = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
        value = static_cast<float>(static_cast<std::int16_t>(word)) / 32768.0F;
        in += 2;
      }
      kit->samples[std::size_t{channel} * frames + frame] = value;
    }
  }
  return kit->samples.data();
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

// The FNV-1a hash of the card bytes rendered so far, as 16 hexadecimal digits.
EMSCRIPTEN_KEEPALIVE const char* kit_stream_card_hash() {
  static char text[17];
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i)
    text[i] = digits[(kit == nullptr ? 0 : kit->card_hash >> (60 - 4 * i)) & 0xF];
  text[16] = '\0';
  return text;
}

}  // extern "C"
