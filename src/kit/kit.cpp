#include "kit/kit.h"

#include <new>

#include "kit/gdm_check.h"

namespace kakka {

Kit::Kit(std::unique_ptr<SongSource> song, std::unique_ptr<SoundSink> sound)
    : song_(std::move(song)), sound_(std::move(sound)) {}

Kit::~Kit() {
  // Releasing may still render the sound up to the present (the headless sink); short of
  // memory for it (a run already ending on a refused allocation) it stays as it is.
  try {
    release_driver();
  } catch (const std::bad_alloc&) {
  }
}

void Kit::look_in(std::vector<std::filesystem::path> directories) {
  files_.look_in(std::move(directories));
}

void Kit::open_as(const std::string& name, std::filesystem::path file) {
  files_.open_as(name, std::move(file));
}

DriverLoad Kit::load_driver(const std::string& driver_file, std::uint16_t over_rate,
                            std::uint16_t /*buffer_size*/, std::uint16_t& base_port,
                            std::uint8_t& irq, std::uint8_t& dma) {
  // The buffer size is the sink's matter here: the host's device picks its own buffers.
  try {
    DriverParseResult parsed = files_.read_driver(driver_file);
    if (!parsed.ok()) return parsed.code;
    // Asked with the card's own format at its highest rate.
    CardOutput probe;
    probe.rate = parsed.profile.max_rate;
    probe.bits = parsed.profile.bits;
    probe.channels = parsed.profile.output_channels;
    if (!sound_->responds(probe)) return DriverLoad::device_does_not_respond;
    // Detection always finds the card where its file says; values that were given are
    // overwritten as a driver with fixed settings would.
    base_port = parsed.profile.base_port;
    irq = parsed.profile.irq;
    dma = parsed.profile.dma;
    files_.use_driver(std::move(parsed.profile), over_rate);
    released_ = false;
    return DriverLoad::ok;
  } catch (const std::bad_alloc&) {
    return DriverLoad::no_memory_for_driver_file;
  }
}

// No expanded memory exists on the host: modules live in ordinary memory, and the load
// flags stay 0.
bool Kit::ems_present() {
  return false;
}

std::int16_t Kit::open_file(const std::string& file_name) {
  return files_.open_file(file_name);
}

void Kit::close_file(std::int16_t handle) {
  files_.close_file(handle);
}

ModuleLoad Kit::load_module(std::int16_t handle, std::uint32_t file_offset,
                            std::uint16_t& /*load_flags*/, ModuleHeader& header) {
  // The load flags ask for expanded memory, which the kit never uses; they stay as given.
  if (!files_.is_open(handle)) return ModuleLoad::unreadable;
  try {
    unload_module();
    std::vector<std::uint8_t> bytes;
    const ModuleLoad read = files_.read_module(handle, file_offset, bytes);
    if (read != ModuleLoad::ok) return read;
    // The format start_output will ask for: the channels the program counts in the
    // header are the ones the decoder plays.
    const CardOutput expected =
        files_.output_for(static_cast<std::uint8_t>(gdm_channel_count(bytes)));
    return song_->load(bytes, expected, files_.card_name(), header);
  } catch (const std::bad_alloc&) {
    return ModuleLoad::out_of_memory;
  }
}

std::uint16_t Kit::start_output(std::uint8_t channels, std::uint8_t /*options*/) {
  // Without a driver there is no card to run.
  if (!files_.driver_loaded()) return 0;
  stop_output();
  card_output_ = files_.output_for(channels);
  timeline_.clear();
  last_order_ = 0;
  output_running_ = true;
  SongOutput output;
  output.card_name = files_.card_name();
  output.stream = song_->start(card_output_, output.card_name, timeline_);
  output.format = card_output_;
  output.timeline = &timeline_;
  sound_->start(output);
  return static_cast<std::uint16_t>(card_output_.rate);
}

void Kit::start_music() {
  if (!output_running_) return;
  sound_->change_now([this] { song_->start_music(); });
}

std::uint8_t Kit::music_order(std::uint8_t order) {
  if (!output_running_) return last_order_;
  // Any other value than 0xFF moves the song there.
  if (order != 0xFF) sound_->change_now([this, order] { song_->jump_to_order(order); });
  last_order_ = timeline_.order_at(sound_->frame_heard());
  return last_order_;
}

void Kit::stop_output() {
  if (!output_running_) return;
  sound_->stop();
  song_->stop();
  output_running_ = false;
}

void Kit::unload_module() {
  // The song cannot play on without its module.
  stop_output();
  song_->unload();
}

void Kit::release_driver() {
  if (released_) return;
  released_ = true;
  stop_output();
  unload_module();
  files_.close_all();
  if (files_.driver_loaded()) sound_->release();
  files_.forget_driver();
}

}  // namespace kakka
