// The H.264 picture of an .mp4, encoded inside the program with libx264: the show hands
// over each sampled picture (64000 indices and a palette, cheap to copy) and goes on, while
// encoders on threads of their own widen the pictures to NV12 and compress them. The video
// is cut into stretches of a few seconds, each one stream of its own from a key frame and
// each made by one single-threaded encoder, so that the bytes are the same however many
// cores take part; two encoders at most, and a few seconds of pictures in flight between
// the show and them, whatever the cores. The streams go out in order as raw Annex B, which
// ffmpeg copies into the MP4 beside the sound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "machine/display.h"

namespace kakka {

class H264Encoder {
 public:
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;
  // Stops the encoding thread; a stream not finished is left incomplete.
  ~H264Encoder();

  // Takes the stream piece by piece, in order, from one encoding thread at a time; false
  // when it can take no more, which ends the encoding.
  using StreamSink = std::function<bool(std::span<const std::uint8_t>)>;

  // Whether libx264 opens an encoder of a video of `frames_per_second` at all; false with
  // the reason.
  static bool check(int frames_per_second, std::string& error);

  // Opens the encoder for a video of `frames_per_second`, its pictures with the look of a
  // VGA monitor when `crt`. On failure: empty, and `error` says why.
  static std::unique_ptr<H264Encoder> start(StreamSink sink, int frames_per_second,
                                            std::string& error, bool crt = false);

  // The next frame. Waits while the encoder is a few frames behind. False once encoding
  // has failed.
  bool encode(const DisplayMemory& memory, const Palette& palette);

  // Encodes what is still queued and hands the rest of the stream over. `error` says why
  // not.
  bool finish(std::string& error);

  struct State;

 private:
  H264Encoder() = default;
  std::unique_ptr<State> state_;
};

}  // namespace kakka
