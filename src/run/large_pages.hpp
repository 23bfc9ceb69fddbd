// Memory for large tables read at random: aligned to 2 MiB and marked for transparent huge
// pages, so that random reads do not also miss the address cache on nearly every access.
#pragma once

#include <cstddef>

namespace vesk {

// `bytes` of uninitialised memory, given back with std::free; null when memory is short. Tables
// below 2 MiB get ordinary pages.
void* allocate_large_pages(size_t bytes);

}  // namespace vesk
