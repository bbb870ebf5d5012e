/*
 * Owns the decoded module and the stream that plays it, and turns the shell's song hooks into
 * device hooks. The stream is built on a bare pointer to the module, so the shell stops the output
 * before it unloads.
 */
#include "kit/kit_base.h"

#include <libopenmpt/libopenmpt.hpp>

#include "kit/module_loader.h"
#include "kit/song_stream.h"

namespace kakka {

KitBase::KitBase() = default;
KitBase::~KitBase() = default;

std::uint16_t KitBase::decode_module(std::span<const std::uint8_t> file, ModuleHeader& header) {
  LoadedModule loaded = load_gdm_module(file, header);
  if (loaded.code == 0) module_ = std::move(loaded.module);
  return loaded.code;
}

double KitBase::song_seconds() const {
  return module_ ? module_->get_duration_seconds() : 0.0;
}

void KitBase::song_output_started(const CardOutput& format) {
  stream_ = std::make_unique<SongStream>(module_.get(), format, timeline());
  output_started(*stream_);
}

void KitBase::song_music_started() {
  with_stream(*stream_, [](SongStream& stream) { stream.start_music(); });
}

void KitBase::song_jumped(std::uint8_t order) {
  with_stream(*stream_, [order](SongStream& stream) { stream.jump_to_order(order); });
}

std::uint64_t KitBase::song_frame_heard() {
  return frame_heard(*stream_);
}

void KitBase::song_output_stopping() {
  output_stopping(*stream_);
  // Destroyed only after the device hook has returned, since that hook still renders from the
  // stream.
  stream_.reset();
}

void KitBase::module_unloaded() {
  module_.reset();
}

}  // namespace kakka
