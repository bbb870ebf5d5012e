/*
 * Asks Win32 for the arguments, streams and executable path, converting only the arguments from
 * UTF-16 to UTF-8.
 */
#include "hosts/terminal/host_process.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace kakka {

namespace {

// Null means no such stream, INVALID_HANDLE_VALUE a failed call.
bool usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// UTF-16 as UTF-8; none for text that is not valid UTF-16.
std::optional<std::string> utf8_of(const wchar_t* text) {
  const int length = static_cast<int>(std::wcslen(text));
  // WideCharToMultiByte fails on a zero length, so an empty argument would otherwise pass for
  // invalid text.
  if (length == 0) return std::string();
  // Measures first, then fills; with an explicit length no terminating null is counted or written.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), bytes, nullptr,
                      nullptr);
  return utf8;
}

}  // namespace

std::optional<std::vector<std::string>> program_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  // One LocalFree releases the array and its strings together, on every return path.
  const std::unique_ptr<wchar_t*, decltype(&LocalFree)> words(
      CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  if (!words) return std::nullopt;
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::optional<std::string> argument = utf8_of(words.get()[i]);
    if (!argument) return std::nullopt;
    arguments.push_back(std::move(*argument));
  }
  return arguments;
}

void prepare_standard_streams() {
  // All three are checked before attaching, as AttachConsole can change the handles and a
  // redirected stream must keep its file or pipe.
  const bool input = usable(STD_INPUT_HANDLE);
  const bool output = usable(STD_OUTPUT_HANDLE);
  const bool error = usable(STD_ERROR_HANDLE);
  if (input && output && error) return;
  // Started from a console: its window shows the text. A double-click has none to attach.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!output) std::freopen("CONOUT$", "w", stdout);
  if (!error) std::freopen("CONOUT$", "w", stderr);
  if (!input) std::freopen("CONIN$", "r", stdin);
}

std::filesystem::path own_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the buffer's full size: 260 from a 260-character buffer means a
    // retry with 520.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);  // cut short: a longer buffer
  }
}

}  // namespace kakka
