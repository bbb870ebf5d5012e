/*
 * Carries a work file from open to close over C stdio, with one failure flag that, once a write
 * fails, keeps its reason through close.
 */
#include "hosts/record/video/work_files.h"

#include <cerrno>
#include <cstring>

namespace kakka {

WorkFile::~WorkFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool WorkFile::open(const std::filesystem::path& path) {
  file_ = open_work_file(path, reason_);
  failed_ = file_ == nullptr;
  return !failed_;
}

bool WorkFile::write(const void* data, std::size_t bytes) {
  if (failed_ || file_ == nullptr) return false;
  if (bytes > 0 && std::fwrite(data, 1, bytes, file_) != bytes) {
    reason_ = std::strerror(errno);
    failed_ = true;
  }
  return !failed_;
}

bool WorkFile::close() {
  if (file_ == nullptr) return !failed_;
  // The flush error is saved before fclose can overwrite errno, so a disk that fills up at the
  // flush is still named.
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!failed_ && (!flushed || !closed)) {
    reason_ = std::strerror(flush_error != 0 ? flush_error : errno);
    failed_ = true;
  }
  return !failed_;
}

}  // namespace kakka
