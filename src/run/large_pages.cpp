/*
 * Uses malloc below 2 MiB, and otherwise 2 MiB-aligned memory with a huge-page hint whose result
 * is ignored.
 */
#include "run/large_pages.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace vesk {

void* allocate_large_pages(size_t bytes) {
  constexpr size_t kPage = size_t{2} << 20;
  // malloc(0) may return null, which would look like failure.
  if (bytes < kPage) return std::malloc(bytes == 0 ? 1 : bytes);
  void* p = nullptr;
  if (posix_memalign(&p, kPage, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace vesk
