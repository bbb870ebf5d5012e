#include "kit/song_decoder.h"

#include <libopenmpt/libopenmpt.hpp>

#include "kit/module_loader.h"
#include "kit/song_stream.h"

namespace kakka {

SongDecoder::SongDecoder() = default;
SongDecoder::~SongDecoder() = default;

// The format is the stream's matter: the decoder takes any rate that start asks for.
ModuleLoad SongDecoder::load(std::span<const std::uint8_t> file, const CardOutput& /*format*/,
                             std::string_view /*card_name*/, ModuleHeader& header) {
  LoadedModule loaded = load_gdm_module(file, header);
  if (loaded.code == ModuleLoad::ok) module_ = std::move(loaded.module);
  return loaded.code;
}

double SongDecoder::song_seconds() const {
  return module_ ? module_->get_duration_seconds() : 0.0;
}

// Without a module the stream is silence.
SongStream* SongDecoder::start(const CardOutput& format, std::string_view /*card_name*/,
                               OrderTimeline& timeline) {
  stream_ = std::make_unique<SongStream>(module_.get(), format, timeline);
  return stream_.get();
}

void SongDecoder::start_music() {
  if (stream_) stream_->start_music();
}

void SongDecoder::jump_to_order(std::uint8_t order) {
  if (stream_) stream_->jump_to_order(order);
}

void SongDecoder::stop() {
  stream_.reset();
}

void SongDecoder::unload() {
  module_.reset();
}

}  // namespace kakka
