// The three ways to run the show, each put together from the hosts: the terminal gives the
// menu's console and Ctrl+C, the window or the recorder the rest. Each returns the
// program's exit code.
#pragma once

#include "main/options.h"

namespace kakka {

int run_in_window(const Options& options);
int run_capture(const Options& options);
int run_video(const Options& options);

}  // namespace kakka
