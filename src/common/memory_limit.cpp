#include "common/memory_limit.h"

#include <algorithm>

#include "platform/platform.h"

namespace tilecast {

std::uint64_t AllocatableMemory() { return std::min(platform::MachineMemory(), platform::AddressSpaceLeft()); }

bool MemoryCanHold(std::uint64_t bytes) {
  // Small blocks skip the look-up: if one cannot be had, the allocation itself says so.
  constexpr std::uint64_t kAlwaysTry = std::uint64_t{16} << 20;
  return bytes < kAlwaysTry || bytes <= AllocatableMemory();
}

}  // namespace tilecast
