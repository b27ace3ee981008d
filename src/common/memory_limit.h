// What this process can still be given, so that a picture that cannot fit is
// refused up front instead of the process being killed when it touches it.
#pragma once

#include <cstdint>

namespace tilecast {

// Bytes that an allocation may ask for: the machine's memory (physical and
// swap), and what remains under the process's address-space limit, shared
// evenly among the conversions running at once.
std::uint64_t AllocatableMemory();

// How many conversions run at once from now on (1 at the start).
void ShareMemoryAmong(unsigned conversions);

// True when a block of `bytes` may be allocated.
bool MemoryCanHold(std::uint64_t bytes);

}  // namespace tilecast
