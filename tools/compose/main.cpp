// kakka_compose: writes the demo's song or its short fixture as a GDM file.
//   kakka_compose song OUT.gdm
//   kakka_compose fixture OUT.gdm
#include <cstdio>
#include <string>

#include "gdm/gdm_writer.h"
#include "song.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s song|fixture OUT.gdm\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  if (which != "song" && which != "fixture") {
    std::fprintf(stderr, "unknown module '%s': song or fixture\n", which.c_str());
    return 2;
  }
  const auto module =
      which == "song" ? kakka::compose::compose_song() : kakka::compose::compose_fixture();
  const auto written = kakka::gdm::write_module_file(module, argv[2]);
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", argv[2], written.error().message.c_str());
    return 1;
  }
  return 0;
}
