// The benchmark program runs named sections in a fixed order; each prints its own
// result lines ("filter NAME: X ns/pass", "scene N: X ns/frame", ...).
#pragma once

#include <string>
#include <vector>

namespace kakka::bench {

struct Section {
  int order;          // sections run in rising order
  const char* name;   // `kakka_bench NAME...` runs only the sections named
  void (*run)();
};

std::vector<Section>& sections();

struct RegisterSection {
  RegisterSection(int order, const char* name, void (*run)()) {
    sections().push_back(Section{order, name, run});
  }
};

}  // namespace kakka::bench

#define KAKKA_BENCH_SECTION(order, name, function) \
  static const ::kakka::bench::RegisterSection kakka_bench_section_##function{order, name, function}
