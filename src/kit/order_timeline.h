// Which song order each stretch of the output stream belongs to. The decoder writes a mark
// whenever the order changes; the question "which order is heard now" is answered for the
// stream frame that is leaving the device, which is behind what the decoder has reached.
// Safe to mark from the audio thread while the program's thread asks.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace kakka {

struct OrderMark {
  std::uint64_t frame = 0;  // first stream frame of the order
  std::uint8_t order = 0;
};

class OrderTimeline {
 public:
  // Marks come in rising frame order; a mark that repeats the current order is dropped.
  void mark(std::uint64_t frame, std::uint8_t order);
  // The order at `frame`: the last mark at or before it, 0 before the first mark.
  std::uint8_t order_at(std::uint64_t frame) const;
  // Drops the marks that no later question can need: all before the one in force at `frame`.
  void forget_before(std::uint64_t frame);
  std::vector<OrderMark> marks() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<OrderMark> marks_;
};

}  // namespace kakka
