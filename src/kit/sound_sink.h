// Where the kit's sound goes: the audio device (DeviceSink, kit/device/), memory in step
// with a virtual clock (VirtualTimeSink), or the page's worklet (the web host's
// WorkletSink). The sink says which stream frame is being heard; the kit turns that into
// the song position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/card_format.h"
#include "kit/order_timeline.h"

namespace kakka {

class SongStream;

// The song as a sink plays it, from start to stop.
struct SongOutput {
  // The card's bytes to take, in `format`; none where the song plays where it is decoded
  // (the worklet), and a sink that takes bytes then plays silence.
  SongStream* stream = nullptr;
  CardOutput format;
  // The card the driver file names, whose output stage the sound goes through.
  std::string card_name;
  // The stream's order marks. A sink whose frame heard only moves on may forget the
  // marks before the one in force at it.
  OrderTimeline* timeline = nullptr;
};

class SoundSink {
 public:
  virtual ~SoundSink() = default;

  // Whether a card of `format` can play here (load_driver's code 6 when not).
  virtual bool responds(const CardOutput& format) = 0;
  virtual void start(const SongOutput& song) = 0;
  // Runs `change` on the song at the present moment: what belongs to the time before now
  // has gone out first, and nothing is taken from the stream while it runs.
  virtual void change_now(const std::function<void()>& change) = 0;
  // The stream frame whose sound is leaving now.
  virtual std::uint64_t frame_heard() = 0;
  virtual void stop() = 0;
  // The card is given up (the driver released).
  virtual void release() = 0;
};

}  // namespace kakka
