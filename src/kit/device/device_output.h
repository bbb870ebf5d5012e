// The kit that plays through the host's audio device (SDL2). The device's callback pulls
// the song stream in the card's own format, and SDL converts it to what the hardware
// takes. The order heard is the one of the frame leaving the device now: the start of
// the buffer last handed over, plus the time since, less what the device holds on top.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>

#include "kit/kit_base.h"

namespace kakka {

struct SdlSoundKitSettings {
  // Keeps the audio system's own complaints (ALSA's, as SDL probes it) off standard error.
  bool quiet = false;
};

class SdlSoundKit : public KitBase {
 public:
  explicit SdlSoundKit(SdlSoundKitSettings settings = {});
  ~SdlSoundKit() override;

  // Frames the device buffer holds, as SDL granted it (0 before start_output).
  std::uint32_t device_buffer_frames() const { return device_frames_; }
  // Frames the kit counts between handing a buffer over and its sound leaving the device.
  std::uint32_t device_latency_frames() const { return latency_frames_; }

 protected:
  bool device_responds(const CardOutput& format) override;
  void output_started(SongStream& stream) override;
  void with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) override;
  std::uint64_t frame_heard(SongStream& stream) override;
  void output_stopping(SongStream& stream) override;
  void device_released() override;

 private:
  using Clock = std::chrono::steady_clock;
  static void callback(void* self, std::uint8_t* out, int length);

  SdlSoundKitSettings settings_;
  bool audio_initialised_ = false;
  std::uint32_t device_ = 0;
  SongStream* stream_ = nullptr;
  std::uint32_t device_frames_ = 0;
  std::uint32_t latency_frames_ = 0;
  Clock::time_point output_start_time_;

  // What the song stream threw in the callback, the callback's own (the stream's too).
  std::exception_ptr stream_failure_;

  // The last hand-over, written by the callback and read by frame_heard.
  std::mutex handover_mutex_;
  std::exception_ptr handed_over_failure_;  // passed on to the demo's thread
  bool handed_over_ = false;
  Clock::time_point handover_time_;
  std::uint64_t handover_first_frame_ = 0;
  std::uint64_t handover_frames_ = 0;
};

}  // namespace kakka
