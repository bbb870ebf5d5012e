#include "kit/device/device_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/device/quiet_audio_system.h"
#include "kit/song_stream.h"

namespace kakka {

namespace {

// About 11 ms at 45 kHz: short enough that the order heard is known closely, long
// enough for a busy machine.
constexpr Uint16 kDeviceBufferFrames = 512;

SDL_AudioSpec wanted_spec(const CardOutput& format) {
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format.rate);
  wanted.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  wanted.channels = format.channels;
  wanted.samples = kDeviceBufferFrames;
  return wanted;
}

// The file and null drivers write out what they are handed at once; real devices keep
// about one more buffer queued before it reaches the speaker.
bool driver_plays_at_hand_over() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver != nullptr &&
         (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Holds the audio device's lock (the callback does not run meanwhile); none for no device.
class DeviceLock {
 public:
  explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  ~DeviceLock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  SDL_AudioDeviceID device_;
};

}  // namespace

SdlSoundKit::SdlSoundKit(SdlSoundKitSettings settings) : settings_(settings) {}
SdlSoundKit::~SdlSoundKit() {
  release_on_destruction();
}

bool SdlSoundKit::device_responds(const CardOutput& format) {
  if (!audio_initialised_) {
    if (settings_.quiet) quiet_audio_system();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audio_initialised_ = true;
  }
  SDL_AudioSpec wanted = wanted_spec(format);
  wanted.callback = nullptr;  // a queue-fed device, opened paused: nothing plays
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (probe == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_initialised_ = false;
    return false;
  }
  SDL_CloseAudioDevice(probe);
  return true;
}

void SdlSoundKit::output_started(SongStream& stream) {
  stream_ = &stream;
  stream_failure_ = nullptr;  // no callback runs before the device opens below
  {
    const std::lock_guard lock(handover_mutex_);
    handed_over_ = false;
    handed_over_failure_ = nullptr;
  }
  SDL_AudioSpec wanted = wanted_spec(stream.output());
  wanted.callback = &SdlSoundKit::callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts the card's format to the hardware's itself.
  device_ = audio_initialised_ ? SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0) : 0;
  output_start_time_ = Clock::now();
  // Without a device the song goes on silently, paced by the steady clock.
  if (device_ == 0) return;
  device_frames_ = obtained.samples;
  latency_frames_ = driver_plays_at_hand_over() ? 0 : obtained.samples;
  SDL_PauseAudioDevice(device_, 0);
}

void SdlSoundKit::callback(void* self, std::uint8_t* out, int length) {
  auto& kit = *static_cast<SdlSoundKit*>(self);
  const Clock::time_point now = Clock::now();
  const std::size_t bytes_per_frame = kit.stream_->output().bytes_per_frame();
  const std::uint64_t frames = static_cast<std::uint64_t>(length) / bytes_per_frame;
  const std::uint64_t first_frame = kit.stream_->frames_out();
  // Called from SDL's audio thread, through its C frames: nothing may leave. A failure
  // (memory refused to the decoder) plays silence from then on, and the demo's thread,
  // at its next song-position query, ends the show with it.
  if (kit.stream_failure_ == nullptr) {
    try {
      kit.stream_->fill(out, frames);
    } catch (...) {
      kit.stream_failure_ = std::current_exception();
    }
  }
  if (kit.stream_failure_ != nullptr) {
    std::memset(out, kit.stream_->output().silence_byte(), static_cast<std::size_t>(length));
  }
  {
    const std::lock_guard lock(kit.handover_mutex_);
    if (kit.stream_failure_ != nullptr) kit.handed_over_failure_ = kit.stream_failure_;
    kit.handed_over_ = true;
    kit.handover_time_ = now;
    kit.handover_first_frame_ = first_frame;
    kit.handover_frames_ = frames;
  }
  // The marks are forgotten by frame_heard, after the lookup they serve: forgotten here,
  // between a hand-over and the lookup it led to, the order asked for could be gone.
}

void SdlSoundKit::with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) {
  const DeviceLock lock(device_);
  work(stream);
}

std::uint64_t SdlSoundKit::frame_heard(SongStream& stream) {
  if (device_ == 0) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - output_start_time_).count();
    const auto target = static_cast<std::uint64_t>(elapsed * stream.output().rate);
    std::vector<std::uint8_t> discarded;
    while (stream.frames_out() < target) {
      const std::uint64_t frames = std::min<std::uint64_t>(target - stream.frames_out(), 4096);
      discarded.resize(frames * stream.output().bytes_per_frame());
      stream.fill(discarded.data(), frames);
    }
    stream.decode_through(target);
    timeline().forget_before(target);
    return target;
  }
  std::uint64_t heard = 0;
  {
    const std::lock_guard lock(handover_mutex_);
    if (handed_over_failure_ != nullptr) std::rethrow_exception(handed_over_failure_);
    if (!handed_over_) return 0;
    const double elapsed = std::chrono::duration<double>(Clock::now() - handover_time_).count();
    const auto played = static_cast<std::uint64_t>(
        std::clamp(elapsed * stream.output().rate, 0.0, static_cast<double>(handover_frames_)));
    const std::uint64_t leaving = handover_first_frame_ + played;
    heard = leaving > latency_frames_ ? leaving - latency_frames_ : 0;
  }
  // What is asked next is never earlier than this (the frame heard only moves on), so the
  // marks before the one in force here are no longer needed, and the one in force stays.
  timeline().forget_before(heard);
  return heard;
}

void SdlSoundKit::output_stopping(SongStream& /*stream*/) {
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback under way
  device_ = 0;
  stream_ = nullptr;
}

void SdlSoundKit::device_released() {
  if (!audio_initialised_) return;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_initialised_ = false;
}

}  // namespace kakka
