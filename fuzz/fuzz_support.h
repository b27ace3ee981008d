// What every fuzz target shares: a quiet console and the picture-size cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tilecast::fuzzing {

// Pictures above this many pixels are skipped to stay inside the fuzzer's
// memory limit; the program itself accepts any size memory allows.
inline constexpr std::int64_t kMaxFuzzPixels = std::int64_t{1} << 18;

// The fuzz bytes read in turn; past their end every byte reads as 0.
class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Half() { return Next() | (Next() << 8); }
  std::uint32_t Word() { return Next() | (Next() << 8) | (Next() << 16) | (static_cast<std::uint32_t>(Next()) << 24); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline std::FILE* QuietConsole() {
  static std::FILE* null_file = std::fopen("/dev/null", "w");
  return null_file;
}

}  // namespace tilecast::fuzzing
