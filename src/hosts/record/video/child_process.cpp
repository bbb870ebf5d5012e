// What a child process is on every system: its moves and its end, and the watch over
// children being finished.
#include "hosts/record/video/child_process.h"

#include <utility>

namespace kakka {

// A child has one owner at a time: a move takes its process id and pipe descriptors and leaves -1
// behind, and finish() collects whatever is still held. The watch polls byte counts on its own
// thread and kills children that stall.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      extra_fd_(std::exchange(other.extra_fd_, -1)),
      bytes_taken_(other.bytes_taken_.load()) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Overwriting pid_ first would leave the old child uncollected and its pipes open; this may
    // block until it exits.
    finish();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    extra_fd_ = std::exchange(other.extra_fd_, -1);
    bytes_taken_ = other.bytes_taken_.load();
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  finish();
}

ChildWatch::ChildWatch(std::vector<ChildProcess*> children, std::function<bool()> give_up,
                       std::chrono::milliseconds stall, std::function<std::uint64_t()> progress)
    : children_(std::move(children)),
      give_up_(std::move(give_up)),
      stall_(stall),
      progress_(std::move(progress)) {
  // Started last, since watch() reads the other members at once.
  thread_ = std::thread([this] { watch(); });
}

ChildWatch::~ChildWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  thread_.join();
}

void ChildWatch::watch() {
  using Clock = std::chrono::steady_clock;
  auto taken = [this] {
    std::uint64_t total = 0;
    for (const ChildProcess* child : children_) total += child->bytes_taken();
    return progress_ ? total + progress_() : total;
  };
  std::uint64_t last_taken = taken();
  Clock::time_point last_progress = Clock::now();
  std::unique_lock lock(mutex_);
  // Times out with false every 100 ms, which runs one poll; a stop wakes it early and ends the
  // loop.
  while (!stop_changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
    const std::uint64_t now_taken = taken();
    if (now_taken != last_taken) {
      last_taken = now_taken;
      last_progress = Clock::now();
    }
    if ((give_up_ && give_up_()) || Clock::now() - last_progress > stall_) {
      // Set before the kills, so that a thread they release already finds fired() true.
      fired_ = true;
      for (ChildProcess* child : children_) child->kill();
      return;
    }
  }
}

}  // namespace kakka
