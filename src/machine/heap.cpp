/*
 * Forwards to the global operators; a refused allocation gives nullptr, not an exception.
 */
#include "machine/heap.h"

#include <new>

namespace kakka {

void* SystemHeap::allocate(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

void SystemHeap::release(void* block) { ::operator delete(block); }

}  // namespace kakka
