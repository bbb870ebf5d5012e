// A pool of encoder threads that writes the pictures of the 320 x 200 display as PNG files
// (png/indexed_png.h) while the show goes on.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "machine/display.h"
#include "picture/colours.h"
#include "png/indexed_png.h"

namespace kakka {

// Encodes and writes pictures on worker threads. `write` copies the picture and returns
// at once unless `capacity` pictures are already waiting, which bounds the memory held.
class PngFramePool {
 public:
  explicit PngFramePool(unsigned threads = 0, std::size_t capacity = 0);
  ~PngFramePool();  // waits for every picture to be written
  PngFramePool(const PngFramePool&) = delete;
  PngFramePool& operator=(const PngFramePool&) = delete;

  void write(std::filesystem::path file, const DisplayMemory& picture, const Palette& palette);
  // Waits until every picture given so far is written; false if any could not be.
  bool finish();
  // The first failure, e.g. "cannot write frames/000012.png".
  std::string first_error() const;
  // Whether a picture has failed so far; cheap enough to ask at every frame.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  struct Job {
    std::filesystem::path file;
    DisplayMemory picture;
    Palette palette;
  };
  void work();

  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable job_ready_, room_free_, all_done_;
  std::deque<Job> jobs_;
  std::size_t in_progress_ = 0;
  bool stopping_ = false;
  std::string first_error_;
  bool out_of_memory_ = false;  // a picture failed for memory, where no message could be made
  std::atomic<bool> failed_{false};
  std::vector<std::thread> workers_;
};

}  // namespace kakka
