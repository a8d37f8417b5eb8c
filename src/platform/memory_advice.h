// Advice to the kernel about how memory the program owns will be used. Safe from any
// thread; advice the kernel does not take changes nothing but speed.
#pragma once

#include <cstddef>

namespace corvanite {

// Asks for the whole 2 MiB pages inside [data, data + bytes) to be backed by huge
// pages (where the kernel leaves that to the program), so that filling a buffer of
// tens of MB takes a fault per 2 MiB instead of one per 4 KiB; on virtual machines
// those faults are most of the cost of writing a large reply. Smaller ranges are
// left alone.
void prefer_huge_pages(const void* data, std::size_t bytes);

// Hands the memory the allocator holds free back to the kernel. After a burst of large
// short-lived buffers on worker threads (a pull's pages), the allocator would keep
// their high-water mark resident for the rest of the program's life.
void give_back_freed_memory();

}  // namespace corvanite
