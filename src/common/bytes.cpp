#include "common/bytes.h"

#include <sys/mman.h>

namespace tilecast {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  // Rounding must not wrap around.
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t length = RoundToHugePages(bytes);
  // Huge pages need a block aligned to their size: map one page more and trim both ends.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<std::uint8_t*>(mapped);
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(base) % kHugePage;
  const std::size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
  if (head != 0) ::munmap(base, head);
  ::munmap(base + head + length, kHugePage - head);
  std::uint8_t* block = base + head;
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint: without huge pages the block works as well
  return block;
}

void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept { ::munmap(block, RoundToHugePages(bytes)); }

}  // namespace tilecast
