/*
 * Runs the registered sections in rising order, either all of them or just those named as
 * arguments. The sections add themselves to one shared list during static initialisation, before
 * main sorts it.
 */
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bench.h"

namespace kakka::bench {

// The list is built on the first call, so a RegisterSection in another file can add to it whatever
// order the files are initialised in.
std::vector<Section>& sections() {
  static std::vector<Section> all;
  return all;
}

}  // namespace kakka::bench

int main(int argc, char** argv) {
  auto& all = kakka::bench::sections();
  // Stable, so sections with equal order keep the order they registered in.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  for (const auto& section : all) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::string_view(argv[i]) == section.name;
    if (!wanted) continue;
    section.run();
    std::fflush(stdout);
  }
  return 0;
}
