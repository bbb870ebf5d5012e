// The sound kit's parts in a browser. The kit itself (its files, the run's state, the order
// timeline) runs here on the show's thread; the song is decoded only on the page's audio
// thread, by an AudioWorklet with the kit's decoder compiled in (kit_stream_module.cpp),
// so that the program itself carries no decoder: the worklet is both the song's source
// (WorkletSong) and where its sound goes (WorkletSink). The audio context runs at the
// browser's own rate and the worklet plays the stream through the card's output stage at
// that rate (or the clean sound, as the page's checkbox says); the order heard is counted
// in stream frames.
//
// WorkletSong::load hands the module file to the worklet and waits for its answer, the
// module-load code and the ModuleHeader, as the program waits for the page's other
// answers. The worklet is started there, in the format that start_output will most likely
// ask for; should start_output ask for another, it starts afresh in that one.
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
#include <string>
#include <vector>

#include "kit/song_source.h"
#include "kit/sound_sink.h"
#include "show/scene_skip.h"

namespace kakka {

class WorkletSong final : public SongSource {
 public:
  WorkletSong();
  ~WorkletSong() override;
  WorkletSong(const WorkletSong&) = delete;
  WorkletSong& operator=(const WorkletSong&) = delete;

  // A mark from the worklet (called from the page's message handler).
  void mark(std::uint64_t frame, std::uint8_t order);

  ModuleLoad load(std::span<const std::uint8_t> file, const CardOutput& format,
                  std::string_view card_name, ModuleHeader& header) override;
  // The song's length is the worklet's to know; a page waits for its orders as a window does.
  double song_seconds() const override { return 0.0; }
  SongStream* start(const CardOutput& format, std::string_view card_name,
                    OrderTimeline& timeline) override;
  void start_music() override;
  void jump_to_order(std::uint8_t order) override;
  void stop() override;
  void unload() override;

 private:
  // Starts the worklet in `format` with the song `file`; its module-load code, or -1
  // when the audio context could not start.
  int open_worklet(std::span<const std::uint8_t> file, const CardOutput& format,
                   std::string_view card_name, ModuleHeader& header);
  void close_worklet();

  // The module file as loaded, for a start in another format; empty without a song.
  std::vector<std::uint8_t> file_;
  // The format of the running worklet, which has the song loaded; none when none runs.
  std::optional<CardOutput> worklet_format_;
  OrderTimeline* timeline_ = nullptr;
};

// While a skip to a later scene lasts (show/scene_skip.h), the worklet holds its sound
// back and the frame heard is the skip's (VirtualTimeSink::frames_before of its time, as a
// headless run counts it): the worklet renders the song unheard up to it and decodes a
// little ahead, so that the order marks are known before they are asked for. At the
// hand-over the worklet plays on from that frame.
class WorkletSink final : public SoundSink {
 public:
  explicit WorkletSink(SceneSkip* skip = nullptr);
  // A browser without AudioWorklet (or a page opened from file://) has no card to drive.
  bool responds(const CardOutput& format) override;
  // The worklet plays the song it decodes: nothing to take here.
  void start(const SongOutput& song) override;
  void change_now(const std::function<void()>& change) override { change(); }
  // The page's estimate; 0 while no song plays.
  std::uint64_t frame_heard() override;
  void stop() override { timeline_ = nullptr; }
  void release() override {}

 private:
  SceneSkip* skip_;
  OrderTimeline* timeline_ = nullptr;
  std::uint32_t rate_ = 0;
  std::uint64_t decoded_through_ = 0;  // while skipping: the stream frame decoded up to
};

// The rate at which the card that menu key `key` selects will run the song: what the setup
// will ask of start_output, worked out ahead from the driver file and the song in the
// current directory, so that the page knows inside the viewer's gesture, before the setup
// runs, that the key chooses a card that can run, and makes its audio context there. 0 when
// the key selects no card or a file is missing or not valid.
std::uint32_t predicted_card_rate(int key);

}  // namespace kakka
