// Placeholder until this way of running the show is built.
#include <cstdio>

#include "app/options.h"

namespace kakka {

int run_in_window(const Options& /*options*/) {
  std::fputs("kakkademo: this way of running the show is not built yet\n", stderr);
  return 1;
}

}  // namespace kakka
