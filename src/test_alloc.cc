// Allocation failures on demand, for the unit tests of running out of
// memory: this test program's operator new fails when told to.
#include <atomic>
#include <cstdlib>
#include <new>

#include "test_util.h"

namespace tavro {

namespace {

// Allocations left before they fail; negative: none fail.
std::atomic<long> allocationsLeft{-1};

void* allocate(std::size_t n) {
  long left = allocationsLeft.load();
  while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void failAllocationsAfter(long n) { allocationsLeft = n; }
void stopFailingAllocations() { allocationsLeft = -1; }

}  // namespace tavro

void* operator new(std::size_t n) { return tavro::allocate(n); }
void* operator new[](std::size_t n) { return tavro::allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return tavro::allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
