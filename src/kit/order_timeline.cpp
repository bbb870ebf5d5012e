/*
 * Finds the order of a stream frame by binary search over marks sorted by frame. One mutex guards
 * every access, and marks() hands out a copy.
 */
#include "kit/order_timeline.h"

#include <algorithm>

namespace kakka {

namespace {
// First mark after `frame`.
template <typename Marks>
auto first_after(Marks& marks, std::uint64_t frame) {
  return std::upper_bound(marks.begin(), marks.end(), frame,
                          [](std::uint64_t f, const OrderMark& m) { return f < m.frame; });
}
}  // namespace

void OrderTimeline::mark(std::uint64_t frame, std::uint8_t order) {
  const std::lock_guard lock(mutex_);
  if (!marks_.empty() && marks_.back().order == order) return;
  // Keeps frames strictly rising, as the search needs: after (100, 4), mark(100, 5) leaves (100,
  // 5).
  if (!marks_.empty() && marks_.back().frame >= frame) {
    marks_.back().order = order;  // two changes within one frame: the later one holds
    return;
  }
  marks_.push_back(OrderMark{frame, order});
}

std::uint8_t OrderTimeline::order_at(std::uint64_t frame) const {
  const std::lock_guard lock(mutex_);
  const auto after = first_after(marks_, frame);
  // With marks at 100 and 200, frame 199 gets the first and frame 200 the second.
  return after == marks_.begin() ? 0 : std::prev(after)->order;
}

void OrderTimeline::forget_before(std::uint64_t frame) {
  const std::lock_guard lock(mutex_);
  const auto after = first_after(marks_, frame);
  if (after == marks_.begin()) return;
  // Marks at 100, 200 and 300 with frame 250 leave 200 and 300.
  marks_.erase(marks_.begin(), std::prev(after));
}

std::vector<OrderMark> OrderTimeline::marks() const {
  const std::lock_guard lock(mutex_);
  return {marks_.begin(), marks_.end()};
}

void OrderTimeline::clear() {
  const std::lock_guard lock(mutex_);
  marks_.clear();
}

}  // namespace kakka
