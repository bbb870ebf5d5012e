// The window's show started at a later scene (show/scene_skip.h): the clock and the sound
// sink that keep the unseen part on the skip's virtual clock and hand over to real time
// and the audio device at the first scene shown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/sound_sink.h"
#include "machine/clock.h"
#include "show/scene_skip.h"

namespace kakka {

class ShowInterruption;

// While the skip lasts a wait moves the skip's clock and returns at once; after it, the
// real clock waits.
class SkippingClock : public Clock {
 public:
  SkippingClock(Clock& real, SceneSkip& skip, ShowInterruption& interruption)
      : real_(real), skip_(skip), interruption_(interruption) {}
  void delay_ms(std::uint16_t milliseconds) override;

 private:
  Clock& real_;
  SceneSkip& skip_;
  ShowInterruption& interruption_;
};

// While the skip lasts the song stream is rendered unheard, in step with the skip's clock
// (the frame heard at virtual time t is VirtualTimeSink::frames_before(t), as in a
// headless run), and the device stays shut; at the hand-over the device starts on the
// stream where it stands, so that it plays on from the sample a whole run plays there.
class SkippingSoundSink final : public SoundSink {
 public:
  SkippingSoundSink(std::unique_ptr<SoundSink> device, SceneSkip& skip);

  bool responds(const CardOutput& format) override { return device_->responds(format); }
  void start(const SongOutput& song) override;
  void change_now(const std::function<void()>& change) override;
  std::uint64_t frame_heard() override;
  void stop() override;
  void release() override { device_->release(); }

 private:
  // Renders the stream unheard up to the skip's present.
  std::uint64_t catch_up();
  void hand_over();

  std::unique_ptr<SoundSink> device_;
  SceneSkip& skip_;
  SongOutput song_;
  bool held_ = false;  // started while skipping, the device not yet
  std::vector<std::uint8_t> unheard_;
};

}  // namespace kakka
