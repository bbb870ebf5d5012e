// The song decoded here, with libopenmpt, on the show's side: the module and its stream in
// the card's format (song_stream.h), for the window and the headless runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kit/song_source.h"

namespace openmpt {
class module;
}

namespace kakka {

class SongDecoder final : public SongSource {
 public:
  SongDecoder();
  ~SongDecoder() override;

  ModuleLoad load(std::span<const std::uint8_t> file, const CardOutput& format,
                  std::string_view card_name, ModuleHeader& header) override;
  double song_seconds() const override;
  SongStream* start(const CardOutput& format, std::string_view card_name,
                    OrderTimeline& timeline) override;
  void start_music() override;
  void jump_to_order(std::uint8_t order) override;
  void stop() override;
  void unload() override;

 private:
  std::unique_ptr<openmpt::module> module_;
  std::unique_ptr<SongStream> stream_;
};

}  // namespace kakka
