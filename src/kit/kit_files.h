// The kit's files: the driver file and the card it describes, the files the program opens by
// name (each looked for in a list of directories, or given by its path), the module file's
// bytes and the card's output format. Plain work on the show's thread, the same wherever the
// song is decoded and wherever its sound goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/card_format.h"
#include "kit/driver_file.h"
#include "machine/sound_kit.h"

namespace kakka {

class KitFiles {
 public:
  KitFiles();
  ~KitFiles();
  KitFiles(const KitFiles&) = delete;
  KitFiles& operator=(const KitFiles&) = delete;

  // Where the files that the program opens by name (the driver files, the song) are
  // looked for, each file on its own, in this order; the first that holds it is taken.
  // Default: the current directory alone.
  void look_in(std::vector<std::filesystem::path> directories);
  // The file that the program opens by `name` (in any case) is `file`, wherever it lies,
  // in place of one of that name in those directories: a song given on the command line.
  // One that cannot be opened is said on standard error, beside the program's own message.
  void open_as(const std::string& name, std::filesystem::path file);

  // The driver file `name` read and parsed: its card, or the driver-load code of a file
  // that cannot be read or is not valid (which line of which file is wrong goes to
  // standard error). Nothing changes until use_driver.
  DriverParseResult read_driver(const std::string& name) const;
  // The card of a driver file read, run at the rate wished of load_driver.
  void use_driver(DriverProfile profile, std::uint16_t over_rate);
  void forget_driver();
  bool driver_loaded() const { return profile_.has_value(); }
  // The card the loaded driver file names ("SB Pro"); empty without a driver.
  std::string card_name() const { return profile_ ? profile_->card_name : std::string(); }
  // The format the card runs in for `channels` channels; without a driver the empty
  // format (rate 0).
  CardOutput output_for(std::uint8_t channels) const;

  // A handle from 5 on, as DOS gave them, or -1 when the file cannot be opened. Like the
  // driver file's, the name must be a plain one (no path separator, drive colon, "..", or
  // control character): the kit opens files of its directories alone.
  std::int16_t open_file(const std::string& file_name);
  bool is_open(std::int16_t handle) const;
  void close_file(std::int16_t handle);
  void close_all();
  // The open file's bytes from `file_offset` to its end into `bytes`: ok, unreadable, or
  // out_of_memory for more than the kit holds.
  ModuleLoad read_module(std::int16_t handle, std::uint32_t file_offset,
                         std::vector<std::uint8_t>& bytes);

 private:
  struct OpenFile;
  struct NamedFile {
    std::string name;  // in lower case
    std::filesystem::path file;
  };

  OpenFile* open_at(std::int16_t handle) const;

  std::vector<std::filesystem::path> directories_{"."};
  std::vector<NamedFile> named_files_;
  std::optional<DriverProfile> profile_;
  std::uint16_t over_rate_ = 0;
  std::vector<std::unique_ptr<OpenFile>> files_;
};

}  // namespace kakka
