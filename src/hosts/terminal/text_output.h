// The text a console writes for the viewer (the menu, the status lines) on a stream,
// standard output by default. The text is a copy for the viewer, never what a run makes:
// a write that fails (the reader of a pipe gone, as with `| head`, a full disk) is told
// once on standard error, the rest of the text is dropped, and the run goes on. The
// program ignores SIGPIPE, so such a write fails instead of ending the process.
#pragma once

#include <cstdio>
#include <string_view>

namespace kakka {

class TextOutput {
 public:
  explicit TextOutput(std::FILE* stream = stdout) : stream_(stream) {}
  // Writes the bytes as they are (buffered).
  void write(std::string_view bytes);
  // Hands what is buffered to the stream's file.
  void flush();
  // Whether a write has failed; nothing is written after that.
  bool failed() const { return failed_; }
  std::FILE* stream() const { return stream_; }

 private:
  void check(bool written);
  std::FILE* stream_;
  bool failed_ = false;
};

// Makes a write to a pipe whose reader has gone fail with EPIPE (a write error that the
// writer reports and survives) instead of ending the process with SIGPIPE.
void ignore_broken_pipes();

}  // namespace kakka
