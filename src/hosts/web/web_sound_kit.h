// The sound kit in a browser. The kit's common part (driver files, files, module, output
// format) runs here on the show's thread as everywhere; the device is an AudioWorklet on
// the page's audio thread with a decoder of its own (kit_stream_module.cpp, the same
// song stream compiled into the worklet's script), fed the module file's bytes and the
// card's format and the card. The audio context runs at the browser's own rate and the
// worklet plays the stream through the card's output stage at that rate (or the clean
// sound, as the page's checkbox says); the order heard is counted in stream frames.
//
// The worklet posts a mark (stream frame, order) whenever the order changes; they reach
// the kit's timeline through kakka_web_kit_mark. The order heard is the one of the stream
// frame leaving the output now (the page's estimate, site/page.js).
//
// A browser without Web Audio, or one that refuses to make an audio context, is a card
// that does not respond (load_driver's code 6). When the sound cannot start later (the
// worklet does not load or start within its time, the context stays suspended), the song
// goes on silently, paced by the page's clock from that moment, as the native kit goes on
// when its device cannot be opened; the page says so.
#pragma once

#include <cstdint>

#include "kit/kit_base.h"

namespace kakka {

class WebSoundKit : public KitBase {
 public:
  WebSoundKit();
  ~WebSoundKit() override;

  // A mark from the worklet (called from the page's message handler).
  void mark(std::uint64_t frame, std::uint8_t order);
  // Whether the song goes on without sound.
  bool silent() const { return silent_; }

 protected:
  bool device_responds(const CardOutput& format) override;
  void output_started(SongStream& stream) override;
  void with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) override;
  std::uint64_t frame_heard(SongStream& stream) override;
  void output_stopping(SongStream& stream) override;
  void device_released() override;
  void music_started(SongStream& stream) override;
  void jumped_to_order(SongStream& stream, std::uint8_t order) override;

 private:
  bool silent_ = false;
  double silent_since_ms_ = 0.0;
};

// The rate at which the card that menu key `key` selects will run the song: what the setup
// will ask of start_output, worked out ahead from the driver file and the song in the
// current directory, so that the page knows inside the viewer's gesture, before the setup
// runs, that the key chooses a card that can run, and makes its audio context there. 0 when
// the key selects no card or a file is missing or not valid.
std::uint32_t predicted_card_rate(int key);

}  // namespace kakka
