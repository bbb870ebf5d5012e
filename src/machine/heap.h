// The one heap block the demo takes: its frame store.
#pragma once

#include <cstddef>

namespace kakka {

class Heap {
 public:
  virtual ~Heap() = default;
  // A block of `bytes` bytes, or nullptr when the heap refuses.
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void release(void* block) = 0;
};

// The process heap.
class SystemHeap : public Heap {
 public:
  void* allocate(std::size_t bytes) override;
  void release(void* block) override;
};

}  // namespace kakka
