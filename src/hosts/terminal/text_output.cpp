/*
 * Writes text to a C stream until the first failure: write and flush hand their result to check,
 * which sets failed_, and from then on both return at once.
 */
#include "hosts/terminal/text_output.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace kakka {

void TextOutput::write(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  errno = 0;
  check(std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size());
}

void TextOutput::flush() {
  if (failed_) return;
  errno = 0;
  check(std::fflush(stream_) == 0);
}

void TextOutput::check(bool written) {
  if (written && std::ferror(stream_) == 0) return;
  // A stream can fail without setting errno; the callers clear it first, so a zero here is told as
  // EIO.
  const int error = errno != 0 ? errno : EIO;
  failed_ = true;
  std::fprintf(stderr, "kakkademo: cannot write the text to %s (%s); the run goes on without it\n",
               stream_ == stdout ? "standard output" : "its output", std::strerror(error));
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kakka
