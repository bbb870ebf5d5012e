#include "hosts/terminal/host_process.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace kakka {

namespace {

bool usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void prepare_standard_streams() {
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
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);  // cut short: a longer buffer
  }
}

}  // namespace kakka
