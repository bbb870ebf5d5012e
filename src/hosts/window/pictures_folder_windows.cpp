/*
 * Takes the Pictures known folder, made if missing, and falls back to the current directory, or to
 * "." when that cannot be read.
 */
#include "hosts/window/pictures_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>

namespace kakka {

std::filesystem::path pictures_folder() {
  PWSTR known = nullptr;
  std::filesystem::path folder;
  if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &known) == S_OK)
    folder = std::filesystem::path(known);
  // Runs after a failure too; a null pointer is ignored.
  CoTaskMemFree(known);
  std::error_code failure;
  if (!folder.empty() && std::filesystem::is_directory(folder, failure)) return folder;
  std::filesystem::path here = std::filesystem::current_path(failure);
  return failure ? std::filesystem::path(".") : here;
}

}  // namespace kakka
