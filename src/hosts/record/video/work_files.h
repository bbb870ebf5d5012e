// The files that a video is made through: the hidden work file and directory beside the
// output, the scratch file that keeps ffmpeg's messages, and the finished file put in the
// output's place. Each system makes them its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kakka {

// A new directory in `parent` named `prefix` and six random characters; empty on failure,
// `reason` then says why.
std::optional<std::filesystem::path> make_unique_directory(const std::filesystem::path& parent,
                                                           std::string_view prefix,
                                                           std::string& reason);
// A new empty file in `parent` named `prefix`, six random characters and `suffix`; empty
// on failure, `reason` then says why.
std::optional<std::filesystem::path> make_unique_file(const std::filesystem::path& parent,
                                                      std::string_view prefix,
                                                      std::string_view suffix,
                                                      std::string& reason);
// Why an existing `output` cannot be replaced (a directory, not writable); empty when it
// can be, or does not exist.
std::string output_refusal(const std::string& output);
// Puts the file `from` in place of `to` (replacing it in one step), with the permissions
// that `to` had, or that a new file would get; false with the reason.
bool replace_file(const std::string& from, const std::string& to, std::string& reason);
// A new file at `path`, open for writing bytes; null on failure, `reason` then says why.
std::FILE* open_work_file(const std::filesystem::path& path, std::string& reason);

// A work file written from start to end: what fails (a full disk, say) is kept as the
// reason, and every write after it fails at once.
class WorkFile {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();

  // Makes the file at `path`; false with the reason.
  bool open(const std::filesystem::path& path);
  bool is_open() const { return file_ != nullptr; }
  // False once a write has failed.
  bool write(const void* data, std::size_t bytes);
  // Writes out what is buffered and closes the file; false when that or an earlier write
  // failed.
  bool close();
  // Why it failed ("No space left on device"), or empty.
  const std::string& reason() const { return reason_; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::string reason_;
};

// A scratch file open for reading and writing, gone once closed; null when none can be made.
std::FILE* open_scratch_file();
// Whether `stream` is a terminal (on Windows, a console).
bool is_terminal(std::FILE* stream);
// The descriptor of an open file, for a child's standard error.
int descriptor_of(std::FILE* file);
// The size of the file at `path`, 0 when there is none.
std::uint64_t file_size_or_zero(const std::string& path);

}  // namespace kakka
