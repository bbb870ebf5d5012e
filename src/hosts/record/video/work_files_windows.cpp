/*
 * Makes the work files through the Win32 API and the C runtime. Unique names are drawn here and
 * tried until one can be created; the entries are hidden, and replace_file takes that attribute
 * off before it moves the file over the output. Paths that come as strings are turned from UTF-8
 * into wide ones first. Win32 calls leave their error in GetLastError, _wfopen in errno, so the
 * two kinds of failure get their text in different ways.
 */
#include "hosts/record/video/work_files.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "kit/path_text.h"

namespace kakka {

namespace {

// The limit on names tried when each one is already taken; any other error ends the loop at once.
constexpr int kAttempts = 100;

// To be called before another Win32 call replaces the thread's last error.
std::string last_error_text() {
  return std::system_category().message(static_cast<int>(GetLastError()));
}

std::filesystem::path unique_name(const std::filesystem::path& parent, std::string_view prefix,
                                  std::string_view suffix) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded once and kept between calls, so that each further attempt goes on in the sequence
  // instead of repeating a name.
  static std::mt19937 random{std::random_device{}()};
  // The array holds 62 letters and digits and a closing null, 63 bytes; the bounds are inclusive,
  // so the last index is 63 - 2 = 61.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  name += suffix;
  return parent / name;
}

}  // namespace

std::optional<std::filesystem::path> make_unique_directory(const std::filesystem::path& parent,
                                                           std::string_view prefix,
                                                           std::string& reason) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate = unique_name(parent, prefix, "");
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      // CreateDirectoryW takes no attributes, so the directory is hidden in a second step.
      SetFileAttributesW(candidate.c_str(), FILE_ATTRIBUTE_HIDDEN);
      return candidate;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  reason = last_error_text();
  return std::nullopt;
}

std::optional<std::filesystem::path> make_unique_file(const std::filesystem::path& parent,
                                                      std::string_view prefix,
                                                      std::string_view suffix,
                                                      std::string& reason) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path candidate = unique_name(parent, prefix, suffix);
    // CREATE_NEW fails when the name exists, which makes the check and the creation one step.
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return candidate;
    }
    // CreateFileW reports a taken name with this code, CreateDirectoryW with ERROR_ALREADY_EXISTS.
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  reason = last_error_text();
  return std::nullopt;
}

std::string output_refusal(const std::string& output) {
  const std::filesystem::path path = path_from_utf8(output);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A path whose attributes cannot be read counts as free to use.
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a directory";
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return "the file is read-only";
  return {};
}

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
  const std::filesystem::path source = path_from_utf8(from);
  const std::filesystem::path target = path_from_utf8(to);
  // The finished video is no hidden file any more.
  SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    reason = last_error_text();
    return false;
  }
  return true;
}

std::FILE* open_work_file(const std::filesystem::path& path, std::string& reason) {
  std::FILE* const file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) reason = std::strerror(errno);
  return file;
}

std::FILE* open_scratch_file() {
  // The C runtime's tmpfile() makes its file in the root of the drive, which users may not
  // write to; this one lies in the user's temporary directory and goes when closed ("D").
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, directory) == 0) return nullptr;
  // With 0 as its number, GetTempFileNameW picks a free name and creates the empty file, which
  // _wfopen then opens again.
  if (GetTempFileNameW(directory, L"kak", 0, name) == 0) return nullptr;
  return _wfopen(name, L"w+bD");
}

bool is_terminal(std::FILE* stream) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so a stream sent to a file or pipe gives
  // false; the mode itself is not used.
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

int descriptor_of(std::FILE* file) {
  return _fileno(file);
}

std::uint64_t file_size_or_zero(const std::string& path) {
  std::error_code error;
  // The overload with an error code does not throw; a missing file sets the code and gives 0.
  const std::uintmax_t size = std::filesystem::file_size(path_from_utf8(path), error);
  return error ? std::uint64_t{0} : static_cast<std::uint64_t>(size);
}

}  // namespace kakka
