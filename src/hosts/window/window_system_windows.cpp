#include "hosts/window/window_system.h"

#include <windows.h>

#include <cstdio>

namespace kakka {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

bool standard_error_reaches_someone() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<std::string> window_system_missing() {
  return std::nullopt;
}

void tell_window_failure(const std::string& reason) {
  const std::string advice =
      "Record the show without a window instead, from a console: kakkademo.exe --capture DIR "
      "or kakkademo.exe --video FILE.mp4";
  std::fprintf(stderr, "kakkademo: cannot open a window for the show (%s).\n%s\n",
               reason.c_str(), advice.c_str());
  std::fflush(stderr);
  // Started from the desktop, the program has no console and its standard error goes
  // nowhere; a box says it there. From a console, or with the output redirected, the text
  // is read there, and a box would hold up a run that nobody watches.
  if (standard_error_reaches_someone()) return;
  const std::wstring text = widen("The window for the show cannot open (" + reason + ").\n\n" +
                                  advice + ".");
  MessageBoxW(nullptr, text.c_str(), L"kakkademo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace kakka
