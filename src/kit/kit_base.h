// The kit that decodes the song itself, with libopenmpt, on the show's side: the module
// and the song stream over the shell's common part (kit_shell.h). The two kits below it
// differ only in the device: SdlSoundKit plays through the host's audio device,
// HeadlessSoundKit renders in step with virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "kit/kit_shell.h"

namespace openmpt {
class module;
}

namespace kakka {

class SongStream;

class KitBase : public KitShell {
 public:
  KitBase();
  ~KitBase() override;

  // How long one pass of the loaded song lasts, up to where it starts over, in seconds;
  // 0 without a module.
  double song_seconds() const;

 protected:
  // Device hooks. Called with the stream alive from output_started to output_stopping.
  virtual void output_started(SongStream& stream) = 0;
  // Runs `work` on the stream while the device does not touch it.
  virtual void with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) = 0;
  // The stream frame whose sound is leaving the device now.
  virtual std::uint64_t frame_heard(SongStream& stream) = 0;
  virtual void output_stopping(SongStream& stream) = 0;

 private:
  std::uint16_t decode_module(std::span<const std::uint8_t> file, ModuleHeader& header) final;
  void song_output_started(const CardOutput& format) final;
  void song_music_started() final;
  void song_jumped(std::uint8_t order) final;
  std::uint64_t song_frame_heard() final;
  void song_output_stopping() final;
  void module_unloaded() final;

  std::unique_ptr<openmpt::module> module_;
  std::unique_ptr<SongStream> stream_;
};

}  // namespace kakka
