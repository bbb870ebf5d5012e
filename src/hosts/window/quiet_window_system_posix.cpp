#include "hosts/window/quiet_window_system.h"

#include <dlfcn.h>

#include <cstdarg>

namespace kakka {

namespace {

extern "C" void wayland_says_nothing(const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

void quiet_window_system() {
  // Loaded here by name, it is the copy that SDL opens later.
  static const bool quieted = [] {
    void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (wayland == nullptr) return false;
    using Handler = void (*)(const char*, va_list);
    using SetHandler = void (*)(Handler);
    auto set_handler = reinterpret_cast<SetHandler>(dlsym(wayland, "wl_log_set_handler_client"));
    if (set_handler != nullptr) set_handler(&wayland_says_nothing);
    return true;  // left loaded: SDL uses it
  }();
  (void)quieted;
}

}  // namespace kakka
