// The kit's work on the show's thread that needs no decoder: the driver file, the files it
// opens by name (each looked for in a list of directories), the module file's bytes, the card's output format and the order
// timeline. Where the song is decoded is the derived kit's matter: KitBase (kit_base.h)
// decodes it here with libopenmpt, for the window and the headless runs; the browser's
// kit has it decoded by its audio thread, so that the page's program carries no decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/card_format.h"
#include "kit/driver_file.h"
#include "kit/order_timeline.h"
#include "machine/sound_kit.h"

namespace kakka {

namespace driver_load {
inline constexpr std::uint16_t kOk = 0;
inline constexpr std::uint16_t kDeviceDoesNotRespond = 6;
inline constexpr std::uint16_t kOutOfMemory = 9;
inline constexpr std::uint16_t kInvalid = kDriverInvalid;          // 10
inline constexpr std::uint16_t kReadFailure = kDriverReadFailure;  // 11
}  // namespace driver_load

// A plain file name, of a directory the kit looks in: no path separator, drive colon,
// "..", or control character. The kit opens nothing else.
bool is_plain_file_name(const std::string& name);

class KitShell : public SoundKit {
 public:
  KitShell();
  ~KitShell() override;
  KitShell(const KitShell&) = delete;
  KitShell& operator=(const KitShell&) = delete;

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
  // The file that the program opens by `name` (in any case) is `file`, wherever it lies,
  // in place of one of that name in those directories: a song given on the command line.
  // One that cannot be opened is said on standard error, beside the program's own message.
  void open_as(const std::string& name, std::filesystem::path file);

  // What the card puts out; meaningful once start_output has run.
  const CardOutput& card_output() const { return card_output_; }
  // The card the loaded driver file names ("SB Pro"); empty without a driver.
  std::string card_name() const { return profile_ ? profile_->card_name : std::string(); }
  bool output_running() const { return output_running_; }
  // The order changes of the stream so far (stream frames), for tests and measurements.
  std::vector<OrderMark> order_marks() const { return timeline_.marks(); }

 protected:
  // Whether the device can be opened for this card (load_driver's code 6 otherwise).
  virtual bool device_responds(const CardOutput& format) = 0;
  // The song's hooks, in the order of a run. `decode_module` gets the whole module file
  // and returns the module-load code (gdm_check.h), filling `header` when it is 0; the
  // song is then ready and silent. From `song_output_started` to `song_output_stopping`
  // the song's stream runs in `format`, silent until `song_music_started`.
  virtual std::uint16_t decode_module(std::span<const std::uint8_t> file,
                                      ModuleHeader& header) = 0;
  virtual void song_output_started(const CardOutput& format) = 0;
  virtual void song_music_started() = 0;
  virtual void song_jumped(std::uint8_t order) = 0;
  // The stream frame whose sound is leaving the device now.
  virtual std::uint64_t song_frame_heard() = 0;
  virtual void song_output_stopping() = 0;
  virtual void module_unloaded() = 0;
  virtual void device_released() = 0;

  // The format start_output would run the card in for `channels` channels, once a driver
  // is loaded (before, the empty format: rate 0).
  CardOutput output_for(std::uint8_t channels) const;
  // The module file's bytes as loaded; empty when no module is loaded.
  std::span<const std::uint8_t> module_file() const { return module_file_; }

  OrderTimeline& timeline() { return timeline_; }
  // Derived kits call this first in their destructor, while their hooks still exist.
  void release_on_destruction();

 private:
  struct OpenFile;

  std::vector<std::filesystem::path> directories_{"."};
  struct NamedFile {
    std::string name;  // in lower case
    std::filesystem::path file;
  };
  std::vector<NamedFile> named_files_;
  std::optional<DriverProfile> profile_;
  std::uint16_t over_rate_ = 0;
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::vector<std::uint8_t> module_file_;
  CardOutput card_output_;
  OrderTimeline timeline_;
  bool output_running_ = false;
  std::uint8_t last_order_ = 0;
  bool released_ = false;
};

}  // namespace kakka
