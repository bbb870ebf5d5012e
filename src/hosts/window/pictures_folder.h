// Where screenshots go: the user's pictures folder (`xdg-user-dir PICTURES` on Linux, the
// Pictures known folder on Windows), made if it is missing; else the current directory.
#pragma once

#include <filesystem>

namespace kakka {

std::filesystem::path pictures_folder();

}  // namespace kakka
