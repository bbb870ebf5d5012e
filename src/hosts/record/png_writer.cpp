/*
 * Runs a bounded queue between the caller's thread and the encoder threads: write copies a picture
 * in as a job, and workers take jobs from the front, then encode and write them outside the lock.
 * One mutex guards the queue, the count of jobs in progress, the stop flag and the error state,
 * while failed_ can be read without it. With several workers, files may be finished out of order.
 * Failures are kept, not thrown, and finish reports them.
 */
#include "hosts/record/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "hosts/record/output_file.h"
#include "hosts/record/video/cores.h"
#include "kit/path_text.h"
#include "picture/colours.h"

namespace kakka {

PngFramePool::PngFramePool(unsigned threads, std::size_t capacity) {
  // One core is left to the show itself.
  if (threads == 0) threads = std::max(1, usable_cores() - 1);
  // Counted from the threads asked for, not those granted: 8 usable cores give 7 threads and room
  // for 28 waiting pictures.
  capacity_ = capacity != 0 ? capacity : 4 * std::size_t{threads};
  // As many workers as the system grants, at least one: short of memory for thread stacks
  // the pictures are written more slowly, not lost.
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // With no worker the queue would never drain, and write and finish could wait for ever.
      if (workers_.empty()) throw;
      break;
    }
  }
}

PngFramePool::~PngFramePool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a worker between testing its condition and going to sleep
    // cannot miss the wake-up.
    stopping_ = true;
  }
  job_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void PngFramePool::write(std::filesystem::path file, const DisplayMemory& picture,
                         const Palette& palette) {
  std::unique_lock lock(mutex_);
  room_free_.wait(lock, [this] { return jobs_.size() < capacity_; });
  jobs_.push_back(Job{std::move(file), picture, palette});
  lock.unlock();
  job_ready_.notify_one();
}

bool PngFramePool::finish() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, as a worker may still be writing a job it has taken.
  all_done_.wait(lock, [this] { return jobs_.empty() && in_progress_ == 0; });
  return first_error_.empty() && !out_of_memory_;
}

std::string PngFramePool::first_error() const {
  std::lock_guard lock(mutex_);
  if (first_error_.empty() && out_of_memory_) return "not enough memory to write the frames";
  return first_error_;
}

void PngFramePool::work() {
  std::vector<std::uint8_t> image;
  for (;;) {
    std::unique_lock lock(mutex_);
    job_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping alone does not end a worker: jobs still queued are written first, which the
    // destructor relies on.
    if (jobs_.empty()) return;  // stopping, nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++in_progress_;
    lock.unlock();
    room_free_.notify_one();

    // Nothing may leave the thread: a failure is the pool's first error.
    std::string failure;
    bool out_of_memory = false;
    try {
      if (!encode_indexed_png(job.picture, job.palette, image)) {
        failure = "cannot encode " + utf8_text(job.file) + " (out of memory)";
      } else {
        // Cleared so that an older error is not reported; a failure that sets none is told as EIO.
        errno = 0;
        std::FILE* out = open_for_writing(job.file);
        bool written =
            out != nullptr && std::fwrite(image.data(), 1, image.size(), out) == image.size();
        // Closing flushes what stdio still buffers, so a write error may show only here.
        if (out != nullptr && std::fclose(out) != 0) written = false;
        // A full disk names itself.
        if (!written)
          failure = "cannot write " + utf8_text(job.file) + ": " +
                    std::strerror(errno != 0 ? errno : EIO);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;  // told by first_error, which needs no memory here
    } catch (const std::exception& error) {
      try {
        failure = "cannot write " + utf8_text(job.file) + ": " + error.what();
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    }

    lock.lock();
    // First by time of failure, which need not be the earliest frame.
    if (!failure.empty() && first_error_.empty()) first_error_ = std::move(failure);
    if (out_of_memory) out_of_memory_ = true;
    if (out_of_memory || !failure.empty()) failed_.store(true, std::memory_order_relaxed);
    --in_progress_;
    const bool idle = jobs_.empty() && in_progress_ == 0;
    lock.unlock();
    if (idle) all_done_.notify_all();
  }
}

}  // namespace kakka
