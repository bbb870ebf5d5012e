// The kit's work that does not depend on where the sound goes: the driver file, the files
// it opens by name (each looked for in a list of directories), the module, the card's output format and the song stream.
// The two kits below it differ only in the device: SdlSoundKit plays through the host's
// audio device, HeadlessSoundKit renders in step with virtual time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/card_format.h"
#include "kit/driver_file.h"
#include "kit/order_timeline.h"
#include "machine/sound_kit.h"

namespace openmpt {
class module;
}

namespace kakka {

class SongStream;

namespace driver_load {
inline constexpr std::uint16_t kOk = 0;
inline constexpr std::uint16_t kDeviceDoesNotRespond = 6;
inline constexpr std::uint16_t kOutOfMemory = 9;
inline constexpr std::uint16_t kInvalid = kDriverInvalid;          // 10
inline constexpr std::uint16_t kReadFailure = kDriverReadFailure;  // 11
}  // namespace driver_load

// A plain file name, of a directory the kit looks in: no path separator, drive colon, "..", or
// control character. The kit opens nothing else.
bool is_plain_file_name(const std::string& name);

class KitBase : public SoundKit {
 public:
  KitBase();
  ~KitBase() override;
  KitBase(const KitBase&) = delete;
  KitBase& operator=(const KitBase&) = delete;

  std::uint16_t load_driver(const std::string& driver_file, std::uint16_t over_rate,
                            std::uint16_t buffer_size, std::uint16_t& base_port, std::uint8_t& irq,
                            std::uint8_t& dma) final;
  bool ems_present() final;
  std::int16_t open_file(const std::string& file_name) final;
  std::uint16_t load_module(std::int16_t handle, std::uint32_t file_offset,
                            std::uint16_t& load_flags, ModuleHeader& header) final;
  void close_file(std::int16_t handle) final;
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) final;
  void start_music() final;
  std::uint8_t music_order(std::uint8_t order) final;
  void stop_output() final;
  void unload_module() final;
  void release_driver() final;

  // Where the files that the program opens by name (the driver files, the song) are
  // looked for, each file on its own, in this order; the first that holds it is taken.
  // Default: the current directory alone.
  void look_in(std::vector<std::filesystem::path> directories);

  // How long one pass of the loaded song lasts, up to where it starts over, in seconds;
  // 0 without a module.
  double song_seconds() const;

  // What the card puts out; meaningful once start_output has run.
  const CardOutput& card_output() const { return card_output_; }
  // The card the loaded driver file names ("SB Pro"); empty without a driver.
  std::string card_name() const { return profile_ ? profile_->card_name : std::string(); }
  bool output_running() const { return stream_ != nullptr; }
  // The order changes of the stream so far (stream frames), for tests and measurements.
  std::vector<OrderMark> order_marks() const { return timeline_.marks(); }

 protected:
  // Device hooks. Called with the stream alive from output_started to output_stopping.
  // Whether the device can be opened for this card (load_driver's code 6 otherwise).
  virtual bool device_responds(const CardOutput& format) = 0;
  virtual void output_started(SongStream& stream) = 0;
  // Runs `work` on the stream while the device does not touch it.
  virtual void with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) = 0;
  // The stream frame whose sound is leaving the device now.
  virtual std::uint64_t frame_heard(SongStream& stream) = 0;
  virtual void output_stopping(SongStream& stream) = 0;
  virtual void device_released() = 0;
  // For a device that plays a copy of the song of its own (the browser's audio thread has
  // its own decoder): told after the song has started or jumped on the kit's stream, so
  // that it can follow. Nothing by default.
  virtual void music_started(SongStream& /*stream*/) {}
  virtual void jumped_to_order(SongStream& /*stream*/, std::uint8_t /*order*/) {}
  // The module file's bytes as loaded; empty when no module is loaded.
  std::span<const std::uint8_t> module_file() const { return module_file_; }

  OrderTimeline& timeline() { return timeline_; }
  // Derived kits call this first in their destructor, while their device hooks still exist.
  void release_on_destruction();

 private:
  struct OpenFile;

  std::vector<std::filesystem::path> directories_{"."};
  std::optional<DriverProfile> profile_;
  std::uint16_t over_rate_ = 0;
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::unique_ptr<openmpt::module> module_;
  std::vector<std::uint8_t> module_file_;
  CardOutput card_output_;
  OrderTimeline timeline_;
  std::unique_ptr<SongStream> stream_;
  std::uint8_t last_order_ = 0;
  bool released_ = false;
};

}  // namespace kakka
