// The sound kit in a browser. The kit's shell (driver files, files, the module file, the
// output format, the order timeline) runs here on the show's thread; the song is decoded
// only on the page's audio thread, by an AudioWorklet with the kit's decoder compiled in
// (kit_stream_module.cpp), so that the program itself carries no decoder. The audio
// context runs at the browser's own rate and the worklet plays the stream through the
// card's output stage at that rate (or the clean sound, as the page's checkbox says); the
// order heard is counted in stream frames.
//
// load_module hands the module file to the worklet and waits for its answer, the
// module-load code and the ModuleHeader, as the program waits for the page's other
// answers. The worklet is started there, in the format that start_output will ask for
// the song's channels; should start_output ask for another, it starts afresh in that one.
//
// The worklet posts a mark (stream frame, order) whenever the order changes; they reach
// the kit's timeline through kakka_web_kit_mark. The order heard is the one of the stream
// frame leaving the output now (the page's estimate, site/page.js).
//
// A browser without Web Audio, or one that refuses to make an audio context, is a card
// that does not respond (load_driver's code 6). When the sound cannot start later (the
// worklet does not load or start within its time, the context stays suspended), the page
// loads the same decoder on itself and the song goes on silently, paced by the page's
// clock from the music's start, as the native kit goes on when its device cannot be
// opened; the page says so. Without any decoder (the kit's files missing or damaged) the
// song cannot be loaded: module-load code 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/kit_shell.h"

namespace kakka {

class WebSoundKit : public KitShell {
 public:
  WebSoundKit();
  ~WebSoundKit() override;

  // A mark from the worklet (called from the page's message handler).
  void mark(std::uint64_t frame, std::uint8_t order);

 protected:
  bool device_responds(const CardOutput& format) override;

 private:
  std::uint16_t decode_module(std::span<const std::uint8_t> file, ModuleHeader& header) override;
  void song_output_started(const CardOutput& format) override;
  void song_music_started() override;
  void song_jumped(std::uint8_t order) override;
  std::uint64_t song_frame_heard() override;
  void song_output_stopping() override;
  void module_unloaded() override;
  void device_released() override;

  // Starts the worklet in `format` with the song `file`; its module-load code, or -1
  // when the audio context could not start.
  int open_worklet(std::span<const std::uint8_t> file, const CardOutput& format,
                   ModuleHeader& header);
  void close_worklet();

  // The format of the running worklet, which has the song loaded; none when none runs.
  std::optional<CardOutput> worklet_format_;
};

// The rate at which the card that menu key `key` selects will run the song: what the setup
// will ask of start_output, worked out ahead from the driver file and the song in the
// current directory, so that the page knows inside the viewer's gesture, before the setup
// runs, that the key chooses a card that can run, and makes its audio context there. 0 when
// the key selects no card or a file is missing or not valid.
std::uint32_t predicted_card_rate(int key);

}  // namespace kakka
