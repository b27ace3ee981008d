#include "common/memory_limit.h"

#include <algorithm>
#include <atomic>

#include "platform/platform.h"

namespace tilecast {

namespace {

std::atomic<unsigned> running_conversions{1};

}  // namespace

std::uint64_t AllocatableMemory() {
  return std::min(platform::MachineMemory(), platform::AddressSpaceLeft()) / running_conversions.load();
}

void ShareMemoryAmong(unsigned conversions) { running_conversions.store(std::max(conversions, 1u)); }

bool MemoryCanHold(std::uint64_t bytes) {
  // Small blocks skip the look-up: if one cannot be had, the allocation itself says so.
  constexpr std::uint64_t kAlwaysTry = std::uint64_t{16} << 20;
  return bytes < kAlwaysTry || bytes <= AllocatableMemory();
}

}  // namespace tilecast
