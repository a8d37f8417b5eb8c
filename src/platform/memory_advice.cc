/*
 * Passes memory hints to the kernel and the allocator, ignoring their results.
 */
#include "platform/memory_advice.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace corvanite {

void prefer_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down: 1 to 5 MiB advises 2 to 4 MiB, 1 to 3 MiB nothing.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void give_back_freed_memory() { (void)::malloc_trim(0); }

}  // namespace corvanite
