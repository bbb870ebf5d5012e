// The sound kit: its files (kit_files.h), a song source (where the song is decoded) and a
// sound sink (where the sound goes), which the host chooses when it makes the kit:
//
//   window      SongDecoder   DeviceSink        (kit/device/)
//   headless    SongDecoder   VirtualTimeSink
//   web page    WorkletSong   WorkletSink       (hosts/web/)
//
// The kit keeps the run's state (output running, the order marks, the last position
// answered) and releases the driver when it goes, with its parts still there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/card_format.h"
#include "kit/kit_files.h"
#include "kit/order_timeline.h"
#include "kit/song_source.h"
#include "kit/sound_sink.h"
#include "machine/sound_kit.h"

namespace kakka {

class Kit final : public SoundKit {
 public:
  Kit(std::unique_ptr<SongSource> song, std::unique_ptr<SoundSink> sound);
  ~Kit() override;
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  DriverLoad load_driver(const std::string& driver_file, std::uint16_t over_rate,
                         std::uint16_t buffer_size, std::uint16_t& base_port, std::uint8_t& irq,
                         std::uint8_t& dma) override;
  bool ems_present() override;
  std::int16_t open_file(const std::string& file_name) override;
  ModuleLoad load_module(std::int16_t handle, std::uint32_t file_offset, std::uint16_t& load_flags,
                         ModuleHeader& header) override;
  void close_file(std::int16_t handle) override;
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override;
  void start_music() override;
  std::uint8_t music_order(std::uint8_t order) override;
  void stop_output() override;
  void unload_module() override;
  void release_driver() override;

  // Where the files are looked for, and a file given by its path (kit_files.h).
  void look_in(std::vector<std::filesystem::path> directories);
  void open_as(const std::string& name, std::filesystem::path file);

  // What the card puts out; meaningful once start_output has run.
  const CardOutput& card_output() const { return card_output_; }
  // The order changes of the stream so far (stream frames), for tests and measurements.
  std::vector<OrderMark> order_marks() const { return timeline_.marks(); }

 private:
  KitFiles files_;
  std::unique_ptr<SongSource> song_;
  std::unique_ptr<SoundSink> sound_;
  CardOutput card_output_;
  OrderTimeline timeline_;
  bool output_running_ = false;
  std::uint8_t last_order_ = 0;
  bool released_ = false;
};

}  // namespace kakka
