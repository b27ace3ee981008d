/*
 * Estimates how many bytes the process could still be given and tells whether a block of a wanted
 * size is worth trying for. The estimate starts from RAM plus swap and is lowered to what remains
 * under the process's address-space limit when one is set.
 */
#include "driver/memory_limit.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tilecast {
namespace {

// Address space the process already uses, from /proc/self/statm (in pages).
std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  // Returning 0 on a failed read makes the caller count the whole limit as free.
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int fields = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  if (fields != 1) return 0;
  const long page_size = sysconf(_SC_PAGESIZE);
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size > 0 ? page_size : 4096);
}

}  // namespace

std::uint64_t AllocatableMemory() {
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();

  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    limit = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * unit;
  }

  struct rlimit address_space {};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t cap = address_space.rlim_cur;
    const std::uint64_t used = AddressSpaceInUse();
    // Unsigned subtraction would wrap, so a cap of 100 with 120 in use has to give 0 here.
    limit = std::min(limit, cap > used ? cap - used : 0);
  }
  return limit;
}

bool MemoryCanHold(std::uint64_t bytes) {
  // Small blocks skip the look-up: if one cannot be had, the allocation itself says so.
  constexpr std::uint64_t kAlwaysTry = std::uint64_t{16} << 20;
  return bytes < kAlwaysTry || bytes <= AllocatableMemory();
}

}  // namespace tilecast
