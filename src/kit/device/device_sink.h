// The sink that plays through the host's audio device (SDL2). The device opens at 48 kHz
// (or the rate it offers instead) in 32-bit float stereo, and its callback pulls the song
// stream in the card's own format through the card's output stage, which renders at the
// device's rate: SDL has nothing to convert. With the clean sound the device opens in the
// card's own format, and SDL converts it to what the hardware takes. The order heard is
// the one of the frame leaving the device now: the start of the buffer last handed over,
// plus the time since, less what the device holds on top.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/sound_sink.h"
#include "sound/card_stage_feed.h"

namespace kakka {

struct DeviceSinkSettings {
  // Keeps the audio system's own complaints (ALSA's, as SDL probes it) off standard error.
  bool quiet = false;
  // The kit's samples as they are, converted by SDL; by default the card's output stage.
  bool clean_sound = false;
  // Where set, an audio device that cannot be opened leaves the song going on silently,
  // paced by the steady clock, and this is told why (SDL's words). Where empty, it
  // is a card that does not respond (load_driver's code 6).
  std::function<void(const std::string& reason)> without_device = nullptr;
};

class DeviceSink final : public SoundSink {
 public:
  explicit DeviceSink(DeviceSinkSettings settings = {});

  // The device's rate, once open: the card's with the clean sound, else the stage's.
  std::uint32_t device_rate() const { return device_rate_; }

  bool responds(const CardOutput& format) override;
  void start(const SongOutput& song) override;
  void change_now(const std::function<void()>& change) override;
  std::uint64_t frame_heard() override;
  void stop() override;
  void release() override;
  // Pauses the song where it is heard, or goes on from the same sample: the sound fades
  // out (and in again) over a few milliseconds, and between them the device plays silence
  // and the song stands still, its order heard with it. Without a device the silent song
  // stands still likewise. From any thread.
  void set_paused(bool paused);

 private:
  using Clock = std::chrono::steady_clock;
  static void callback(void* self, std::uint8_t* out, int length);
  // Fills the device's float stereo frames from the stream through the stage.
  void play_through_stage(float* out, std::uint64_t frames);
  // Device frames as stream frames (the same without the stage).
  std::uint64_t stream_frames_for(std::uint64_t device_frames) const;
  // Once a stop has begun: the callback's samples faded out, silence after the fade.
  void fade_out(std::uint8_t* out, std::uint64_t frames);
  // How many of the callback's frames the song fills while a pause fades in or out (all of
  // them while it plays, none once paused), and the fade over them.
  std::uint64_t frames_before_pause(std::uint64_t frames) const;
  void fade_for_pause(std::uint8_t* out, std::uint64_t frames);
  void scale_frame(std::uint8_t* out, std::uint64_t frame, float gain) const;
  // The steady clock's time that the song has played, less its pauses (without a device).
  double seconds_played() const;

  DeviceSinkSettings settings_;
  bool audio_initialised_ = false;
  std::uint32_t device_ = 0;
  SongStream* stream_ = nullptr;
  std::uint64_t stream_base_ = 0;  // the stream's frames handed out before the device started
  CardOutput card_;
  OrderTimeline* timeline_ = nullptr;
  std::uint32_t device_frames_ = 0;
  std::uint32_t device_rate_ = 0;
  std::uint32_t latency_frames_ = 0;
  // The card's output stage, when it plays (the device then takes float stereo), and the
  // stage samples of one callback.
  std::unique_ptr<CardStageFeed> stage_;
  std::vector<float> stage_samples_;
  Clock::time_point output_start_time_;

  // What the song stream threw in the callback, the callback's own (the stream's too).
  std::exception_ptr stream_failure_;

  // The fade that ends the sound when the output stops, so that it does not end in a
  // click: set under the device's lock, counted down by the callback.
  bool fading_ = false;
  std::uint64_t fade_frames_ = 0;       // the fade's length, in device frames
  std::uint64_t fade_frames_left_ = 0;  // of it still to play
  std::atomic<bool> faded_{false};      // a whole buffer after the fade has been handed over

  // The pause asked for, and its fade, the callback's own: its gain is level / length, moving a
  // step a frame towards the target (0 paused, the length playing).
  std::atomic<bool> pause_asked_{false};
  std::uint64_t pause_fade_frames_ = 1;
  std::uint64_t pause_level_ = 1;
  std::uint64_t pause_target_ = 1;

  // The last hand-over, written by the callback and read by frame_heard.
  std::mutex handover_mutex_;
  std::exception_ptr handed_over_failure_;  // passed on to the demo's thread
  bool handed_over_ = false;
  Clock::time_point handover_time_;
  std::uint64_t handover_first_frame_ = 0;
  std::uint64_t handover_frames_ = 0;
  // Without a device: the pause under way, and the time of those before it.
  bool silent_paused_ = false;
  Clock::time_point silent_paused_since_;
  Clock::duration silent_paused_total_{};
};

}  // namespace kakka
