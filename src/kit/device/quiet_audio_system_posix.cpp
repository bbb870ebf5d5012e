#include "kit/device/quiet_audio_system.h"

#include <dlfcn.h>

namespace kakka {

namespace {

extern "C" void say_nothing(const char* /*file*/, int /*line*/, const char* /*function*/,
                            int /*error*/, const char* /*format*/, ...) {}

}  // namespace

void quiet_audio_system() {
  // Loaded here by name, it is the same copy that SDL opens later.
  static const bool quieted = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(&say_nothing);
    return true;  // left loaded: SDL uses it
  }();
  (void)quieted;
}

}  // namespace kakka
