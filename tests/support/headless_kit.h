// The kit of a headless run as tests and benchmarks make it: the song decoded here and its
// sound kept in step with a virtual clock, each part at hand.
#pragma once

#include <memory>
#include <utility>

#include "kit/kit.h"
#include "kit/song_decoder.h"
#include "kit/virtual_time_sink.h"
#include "machine/virtual_clock.h"

namespace kakka::testing {

class HeadlessKit {
 public:
  explicit HeadlessKit(const VirtualClock& clock)
      : HeadlessKit(std::make_unique<SongDecoder>(), std::make_unique<VirtualTimeSink>(clock)) {}

  SongDecoder& song;
  VirtualTimeSink& sound;
  Kit kit;

 private:
  HeadlessKit(std::unique_ptr<SongDecoder> decoder, std::unique_ptr<VirtualTimeSink> sink)
      : song(*decoder), sound(*sink), kit(std::move(decoder), std::move(sink)) {}
};

}  // namespace kakka::testing
