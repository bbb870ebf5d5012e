#include "kit/device/device_sink.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "kit/device/quiet_audio_system.h"
#include "kit/song_stream.h"

namespace kakka {

namespace {

// About 11 ms at 45 kHz: short enough that the order heard is known closely, long
// enough for a busy machine.
constexpr Uint16 kDeviceBufferFrames = 512;

// The sound ends with a fade this long wherever it stops (the show's end, the window
// closed, Ctrl+C, a signal): a few milliseconds, too short to hear as a fade, long enough
// that the last sample does not step to silence.
constexpr std::chrono::milliseconds kFadeLength{5};
// How long a stop waits for the device to take the fade; a device that has stopped
// calling (a stalled audio system) is closed without it.
constexpr std::chrono::milliseconds kFadeWaitLimit{250};

// The card's output stage plays at a common rate in float stereo, what the audio systems
// of today mix in, so that SDL has nothing to convert.
constexpr int kStageRate = 48000;
constexpr std::size_t kDeviceChannels = 2;

SDL_AudioSpec stage_spec() {
  SDL_AudioSpec wanted{};
  wanted.freq = kStageRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = kDeviceChannels;
  wanted.samples = kDeviceBufferFrames;
  return wanted;
}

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

DeviceSink::DeviceSink(DeviceSinkSettings settings) : settings_(settings) {}

bool DeviceSink::responds(const CardOutput& format) {
  const auto no_device = [this] {
    const std::string reason = SDL_GetError();
    if (audio_initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_initialised_ = false;
    if (!settings_.without_device) return false;
    settings_.without_device(reason);
    return true;  // start finds no device and plays silently
  };
  if (!audio_initialised_) {
    if (settings_.quiet) quiet_audio_system();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return no_device();
    audio_initialised_ = true;
  }
  SDL_AudioSpec wanted = wanted_spec(format);
  wanted.callback = nullptr;  // a queue-fed device, opened paused: nothing plays
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (probe == 0) return no_device();
  SDL_CloseAudioDevice(probe);
  return true;
}

void DeviceSink::start(const SongOutput& song) {
  stream_ = song.stream;
  // A stream may have been played unheard up to here (a show started at a later scene):
  // the device plays on from where it stands.
  stream_base_ = stream_ != nullptr ? stream_->frames_out() : 0;
  card_ = song.format;
  timeline_ = song.timeline;
  stream_failure_ = nullptr;  // no callback runs before the device opens below
  {
    const std::lock_guard lock(handover_mutex_);
    handed_over_ = false;
    handed_over_failure_ = nullptr;
  }
  const CardOutput& card = song.format;
  stage_.reset();
  device_rate_ = 0;
  fading_ = false;
  faded_ = false;
  {
    const std::lock_guard lock(handover_mutex_);
    silent_paused_ = pause_asked_;
    silent_paused_since_ = Clock::now();
    silent_paused_total_ = {};
  }
  SDL_AudioSpec wanted = settings_.clean_sound ? wanted_spec(card) : stage_spec();
  wanted.callback = &DeviceSink::callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // The clean sound allows no changes: SDL converts the card's format to the hardware's
  // itself. The stage takes the rate that the device offers, so that SDL converts nothing.
  const int changes = settings_.clean_sound ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
  // Without a stream to play there is nothing to open: a sink of a song that plays where
  // it is decoded.
  device_ = audio_initialised_ && stream_ != nullptr
                ? SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes)
                : 0;
  output_start_time_ = Clock::now();
  // Without a device the song goes on silently, paced by the steady clock.
  if (device_ == 0) return;
  device_rate_ = static_cast<std::uint32_t>(obtained.freq);
  pause_fade_frames_ =
      std::max<std::uint64_t>(1, std::uint64_t{device_rate_} * kFadeLength.count() / 1000);
  pause_level_ = pause_target_ = pause_asked_ ? 0 : pause_fade_frames_;
  if (!settings_.clean_sound) {
    stage_ = std::make_unique<CardStageFeed>(
        card_sound_named(song.card_name),
        CardStageFeed::Card{.rate = card.rate, .channels = card.channels, .bits = card.bits},
        device_rate_);
    // Room for the largest callback, so that the callback allocates nothing.
    stage_->reserve(obtained.samples);
    stage_samples_.resize(std::size_t{obtained.samples} * card.channels);
  }
  device_frames_ = obtained.samples;
  // Counted in stream frames, as the order marks are.
  latency_frames_ = driver_plays_at_hand_over() ? 0 : stream_frames_for(obtained.samples);
  SDL_PauseAudioDevice(device_, 0);
}

void DeviceSink::callback(void* self, std::uint8_t* out, int length) {
  auto& sink = *static_cast<DeviceSink*>(self);
  const Clock::time_point now = Clock::now();
  const CardOutput& card = sink.card_;
  const std::size_t bytes_per_frame =
      sink.stage_ ? kDeviceChannels * sizeof(float) : card.bytes_per_frame();
  const std::uint64_t frames = static_cast<std::uint64_t>(length) / bytes_per_frame;
  // The stream frame heard at the buffer's first frame: with the stage, the device frame
  // at the card's rate.
  const std::uint64_t first_frame =
      sink.stage_ ? sink.stream_base_ + sink.stage_->frames_rendered() * card.rate / sink.device_rate_
                 : sink.stream_->frames_out();
  // Called from SDL's audio thread, through its C frames: nothing may leave. A failure
  // (memory refused to the decoder) plays silence from then on, and the demo's thread,
  // at its next song-position query, ends the show with it.
  // A pause takes no more of the song once its fade is out.
  sink.pause_target_ = sink.pause_asked_ ? 0 : sink.pause_fade_frames_;
  const std::uint64_t taken = sink.frames_before_pause(frames);
  const int silence = sink.stage_ ? 0 : card.silence_byte();
  if (sink.stream_failure_ == nullptr && taken > 0) {
    try {
      if (sink.stage_) {
        sink.play_through_stage(reinterpret_cast<float*>(out), taken);
      } else {
        sink.stream_->fill(out, taken);
      }
    } catch (...) {
      sink.stream_failure_ = std::current_exception();
    }
  }
  if (sink.stream_failure_ != nullptr) {
    std::memset(out, silence, static_cast<std::size_t>(length));
  } else {
    std::memset(out + taken * bytes_per_frame, silence,
                static_cast<std::size_t>((frames - taken) * bytes_per_frame));
    sink.fade_for_pause(out, taken);
  }
  if (sink.fading_) sink.fade_out(out, frames);
  {
    const std::lock_guard lock(sink.handover_mutex_);
    if (sink.stream_failure_ != nullptr) sink.handed_over_failure_ = sink.stream_failure_;
    sink.handed_over_ = true;
    sink.handover_time_ = now;
    sink.handover_first_frame_ = first_frame;
    sink.handover_frames_ = sink.stage_ ? sink.stream_frames_for(taken) : taken;
  }
  // The marks are forgotten by frame_heard, after the lookup they serve: forgotten here,
  // between a hand-over and the lookup it led to, the order asked for could be gone.
}

void DeviceSink::play_through_stage(float* out, std::uint64_t frames) {
  const int channels = card_.channels;
  const std::size_t bytes_per_frame = card_.bytes_per_frame();
  while (frames > 0) {
    const std::uint64_t now = std::min<std::uint64_t>(frames, device_frames_);
    stage_->render(stage_samples_.data(), now,
                   [this, bytes_per_frame](std::span<std::uint8_t> into) {
                     stream_->fill(into.data(), into.size() / bytes_per_frame);
                     return into.size();
                   });
    // A mono card on both of the device's channels.
    for (std::uint64_t f = 0; f < now; ++f) {
      out[2 * f] = stage_samples_[f * channels];
      out[2 * f + 1] = stage_samples_[f * channels + channels - 1];
    }
    out += 2 * now;
    frames -= now;
  }
}

void DeviceSink::scale_frame(std::uint8_t* out, std::uint64_t frame, float gain) const {
  const std::size_t channels = stage_ ? kDeviceChannels : card_.channels;
  for (std::size_t c = 0; c < channels; ++c) {
    if (stage_) {
      float* sample = reinterpret_cast<float*>(out) + frame * channels + c;
      *sample *= gain;
    } else if (card_.bits == 8) {
      std::uint8_t& sample = out[frame * channels + c];
      sample =
          static_cast<std::uint8_t>(0x80 + static_cast<int>(std::lround((sample - 0x80) * gain)));
    } else {
      std::uint8_t* bytes = out + (frame * channels + c) * 2;  // little-endian 16 bits
      const auto value = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
      const auto faded =
          static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * gain)));
      bytes[0] = static_cast<std::uint8_t>(faded & 0xFF);
      bytes[1] = static_cast<std::uint8_t>(faded >> 8);
    }
  }
}

void DeviceSink::fade_out(std::uint8_t* out, std::uint64_t frames) {
  for (std::uint64_t f = 0; f < frames; ++f) {
    // Linear: 1 at the fade's first frame, 1/length at its last, 0 after it.
    const float gain = static_cast<float>(fade_frames_left_) / static_cast<float>(fade_frames_);
    if (fade_frames_left_ > 0) --fade_frames_left_;
    scale_frame(out, f, gain);
  }
  // The buffer that holds the fade's last frame is played once this returns; the device
  // may close after that (closing waits for it).
  if (fade_frames_left_ == 0) faded_ = true;
}

std::uint64_t DeviceSink::frames_before_pause(std::uint64_t frames) const {
  return pause_target_ == 0 ? std::min(frames, pause_level_) : frames;
}

void DeviceSink::fade_for_pause(std::uint8_t* out, std::uint64_t frames) {
  if (pause_level_ == pause_target_) return;  // playing, nothing to fade
  for (std::uint64_t f = 0; f < frames; ++f) {
    if (pause_level_ < pause_target_) {
      ++pause_level_;
    } else if (pause_level_ > pause_target_) {
      --pause_level_;
    }
    scale_frame(out, f, static_cast<float>(pause_level_) / static_cast<float>(pause_fade_frames_));
  }
}

void DeviceSink::set_paused(bool paused) {
  // The callback takes it up at its next buffer; the silent song at its next look.
  pause_asked_ = paused;
  const std::lock_guard lock(handover_mutex_);
  if (paused == silent_paused_) return;
  silent_paused_ = paused;
  const Clock::time_point now = Clock::now();
  if (paused) {
    silent_paused_since_ = now;
  } else {
    silent_paused_total_ += now - silent_paused_since_;
  }
}

double DeviceSink::seconds_played() const {
  const Clock::time_point now = Clock::now();
  Clock::duration held = silent_paused_total_;
  if (silent_paused_) held += now - silent_paused_since_;
  return std::chrono::duration<double>(now - output_start_time_ - held).count();
}

std::uint64_t DeviceSink::stream_frames_for(std::uint64_t device_frames) const {
  if (!stage_) return device_frames;
  return device_frames * card_.rate / device_rate_;
}

void DeviceSink::change_now(const std::function<void()>& change) {
  const DeviceLock lock(device_);
  change();
}

std::uint64_t DeviceSink::frame_heard() {
  if (device_ == 0) {
    double elapsed = 0;
    {
      const std::lock_guard lock(handover_mutex_);
      elapsed = seconds_played();
    }
    const auto target = stream_base_ + static_cast<std::uint64_t>(elapsed * card_.rate);
    if (stream_ != nullptr) {
      std::vector<std::uint8_t> discarded;
      while (stream_->frames_out() < target) {
        const std::uint64_t frames = std::min<std::uint64_t>(target - stream_->frames_out(), 4096);
        discarded.resize(frames * card_.bytes_per_frame());
        stream_->fill(discarded.data(), frames);
      }
      stream_->decode_through(target);
    }
    timeline_->forget_before(target);
    return target;
  }
  std::uint64_t heard = 0;
  {
    const std::lock_guard lock(handover_mutex_);
    if (handed_over_failure_ != nullptr) std::rethrow_exception(handed_over_failure_);
    if (!handed_over_) return stream_base_;
    const double elapsed = std::chrono::duration<double>(Clock::now() - handover_time_).count();
    const auto played = static_cast<std::uint64_t>(
        std::clamp(elapsed * card_.rate, 0.0, static_cast<double>(handover_frames_)));
    const std::uint64_t leaving = handover_first_frame_ + played;
    heard = leaving > latency_frames_ ? leaving - latency_frames_ : 0;
  }
  // What is asked next is never earlier than this (the frame heard only moves on), so the
  // marks before the one in force here are no longer needed, and the one in force stays.
  timeline_->forget_before(heard);
  return heard;
}

void DeviceSink::stop() {
  if (device_ != 0) {
    {
      const DeviceLock lock(device_);
      fade_frames_ =
          std::max<std::uint64_t>(1, std::uint64_t{device_rate_} * kFadeLength.count() / 1000);
      fade_frames_left_ = fade_frames_;
      faded_ = false;
      fading_ = true;
    }
    const auto until = Clock::now() + kFadeWaitLimit;
    while (!faded_ && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SDL_CloseAudioDevice(device_);  // waits for a callback under way
  }
  device_ = 0;
  stream_ = nullptr;
  stage_.reset();
}

void DeviceSink::release() {
  if (!audio_initialised_) return;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_initialised_ = false;
}

}  // namespace kakka
