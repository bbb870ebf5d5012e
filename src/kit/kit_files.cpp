#include "kit/kit_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/path_text.h"

namespace kakka {

namespace {

// Handles count from 5 as on DOS, where 0 to 4 are the standard devices.
constexpr std::int16_t kFirstHandle = 5;
constexpr std::size_t kMostOpenFiles = 16;
// The kit holds at most this much module; more is "not enough memory".
constexpr std::uintmax_t kLargestModule = 64u << 20;
// A driver file is a few lines of text; anything larger is not one.
constexpr std::uintmax_t kLargestDriverFile = 64u << 10;

// ASCII letters in lower case, the rest as it is.
template <typename Text>
Text lower_case(Text text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<typename Text::value_type>(c + ('a' - 'A'));
  return text;
}

// DOS file names ignore case: an exact match first, else a name in the directory that
// equals it letter for letter without regard to case. Only plain files count (a directory
// would open as a stream here); the empty path when there is none. The names are compared
// as the system keeps them (UTF-16 on Windows), so that no other name in the directory
// needs converting.
std::filesystem::path find_in_directory(const std::filesystem::path& directory,
                                        const std::string& name) {
  std::error_code error;
  if (std::filesystem::is_regular_file(directory / name, error))
    return (directory / name).lexically_normal();
  const auto wanted = lower_case(std::filesystem::path(name).native());
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (lower_case(entry.path().filename().native()) == wanted && entry.is_regular_file(error))
      return entry.path().lexically_normal();
  }
  return {};
}

std::filesystem::path find_in(const std::vector<std::filesystem::path>& directories,
                              const std::string& name) {
  for (const std::filesystem::path& directory : directories) {
    std::filesystem::path found = find_in_directory(directory, name);
    if (!found.empty()) return found;
  }
  return {};
}

enum class ReadResult { ok, unreadable, too_large };

ReadResult read_whole(std::ifstream& in, std::uintmax_t largest, std::vector<std::uint8_t>& out) {
  const std::streampos start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  if (!in || start < 0 || end < start) return ReadResult::unreadable;
  const auto size = static_cast<std::uintmax_t>(end - start);
  if (size > largest) return ReadResult::too_large;
  out.resize(static_cast<std::size_t>(size));
  in.seekg(start);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  return in && static_cast<std::uintmax_t>(in.gcount()) == size ? ReadResult::ok
                                                                : ReadResult::unreadable;
}

// A plain file name, of a directory the kit looks in: no path separator, drive colon,
// "..", or control character. The kit opens nothing else.
bool is_plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':';
  });
}

}  // namespace

struct KitFiles::OpenFile {
  std::ifstream stream;
};

KitFiles::KitFiles() = default;
KitFiles::~KitFiles() = default;

void KitFiles::look_in(std::vector<std::filesystem::path> directories) {
  directories_ = std::move(directories);
}

void KitFiles::open_as(const std::string& name, std::filesystem::path file) {
  named_files_.push_back(NamedFile{lower_case(name), std::move(file)});
}

DriverParseResult KitFiles::read_driver(const std::string& name) const {
  DriverParseResult unreadable;
  unreadable.code = DriverLoad::driver_file_read_failure;
  // Names with a path in them would reach outside the current directory: refused as a
  // file that cannot be read.
  if (!is_plain_file_name(name)) return unreadable;
  const std::filesystem::path path = find_in(directories_, name);
  if (path.empty()) return unreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in) return unreadable;
  std::vector<std::uint8_t> bytes;
  switch (read_whole(in, kLargestDriverFile, bytes)) {
    case ReadResult::ok:
      break;
    case ReadResult::unreadable:
      return unreadable;
    case ReadResult::too_large: {
      DriverParseResult too_large;
      too_large.code = DriverLoad::invalid_driver_file;
      return too_large;
    }
  }
  DriverParseResult parsed = parse_driver_file(bytes);
  // The text screen shows only the code's message; which line of which file is wrong
  // goes beside it, on standard error.
  if (!parsed.ok())
    std::fprintf(stderr, "kakkademo: %s line %zu: %s\n", utf8_text(path).c_str(), parsed.line,
                 parsed.reason.c_str());
  return parsed;
}

void KitFiles::use_driver(DriverProfile profile, std::uint16_t over_rate) {
  profile_ = std::move(profile);
  over_rate_ = over_rate;
}

void KitFiles::forget_driver() {
  profile_.reset();
}

CardOutput KitFiles::output_for(std::uint8_t channels) const {
  CardOutput output;
  if (!profile_) return output;
  output.rate = output_rate(*profile_, over_rate_, channels);
  output.bits = profile_->bits;
  output.channels = profile_->output_channels;
  return output;
}

std::int16_t KitFiles::open_file(const std::string& file_name) {
  if (!is_plain_file_name(file_name)) return -1;
  const auto named =
      std::find_if(named_files_.begin(), named_files_.end(),
                   [&](const NamedFile& f) { return f.name == lower_case(file_name); });
  const std::filesystem::path path =
      named != named_files_.end() ? named->file : find_in(directories_, file_name);
  if (path.empty()) return -1;
  auto file = std::make_unique<OpenFile>();
  std::error_code error;
  // A directory would open as a stream that reads nothing.
  if (!std::filesystem::is_directory(path, error)) file->stream.open(path, std::ios::binary);
  if (!file->stream.is_open()) {
    if (named != named_files_.end()) {
      std::fprintf(stderr, "kakkademo: cannot open \"%s\" (%s)\n", utf8_text(path).c_str(),
                   !std::filesystem::exists(path, error)        ? "no such file"
                   : std::filesystem::is_directory(path, error) ? "it is a directory"
                                                                : "it cannot be read");
    }
    return -1;
  }
  auto free_slot = std::find(files_.begin(), files_.end(), nullptr);
  if (free_slot == files_.end()) {
    if (files_.size() == kMostOpenFiles) return -1;
    files_.push_back(nullptr);
    free_slot = std::prev(files_.end());
  }
  *free_slot = std::move(file);
  return static_cast<std::int16_t>(kFirstHandle + (free_slot - files_.begin()));
}

KitFiles::OpenFile* KitFiles::open_at(std::int16_t handle) const {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || static_cast<std::size_t>(slot) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(slot)].get();
}

bool KitFiles::is_open(std::int16_t handle) const {
  return open_at(handle) != nullptr;
}

void KitFiles::close_file(std::int16_t handle) {
  const int slot = handle - kFirstHandle;
  if (slot < 0 || static_cast<std::size_t>(slot) >= files_.size()) return;
  files_[static_cast<std::size_t>(slot)].reset();
}

void KitFiles::close_all() {
  files_.clear();
}

ModuleLoad KitFiles::read_module(std::int16_t handle, std::uint32_t file_offset,
                                 std::vector<std::uint8_t>& bytes) {
  OpenFile* file = open_at(handle);
  if (file == nullptr) return ModuleLoad::unreadable;
  std::ifstream& in = file->stream;
  in.clear();
  in.seekg(file_offset);
  switch (read_whole(in, kLargestModule, bytes)) {
    case ReadResult::ok:
      return ModuleLoad::ok;
    case ReadResult::unreadable:
      return ModuleLoad::unreadable;
    case ReadResult::too_large:
      return ModuleLoad::out_of_memory;
  }
  return ModuleLoad::unreadable;
}

}  // namespace kakka
