// The most heap a piece of work holds at once, counted through the
// sanitizer's allocation hooks (the fuzz build runs under AddressSanitizer):
// the bytes asked for, not the sanitizer's own red zones around them.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace tilecast::fuzzing {

class PeakMemory {
 public:
  // Runs `work` and returns the most bytes it held at once beyond what was
  // held before; an exception from `work` comes through after the count.
  template <class Work>
  static std::size_t During(Work&& work) {
    Install();
    live_ = 0;
    peak_ = 0;
    armed_ = true;
    struct Disarm {
      ~Disarm() { armed_ = false; }
    } disarm;
    work();
    return static_cast<std::size_t>(std::max<long long>(peak_, 0));
  }

 private:
  static void Install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    // Without the hooks nothing would be counted and every check would pass.
    if (!installed) std::abort();
  }
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!armed_) return;
    const long long now = live_ += static_cast<long long>(size);
    long long peak = peak_;
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  // Blocks held from before the work, freed during it, count against it:
  // the count can only come out lower than the truth, never higher.
  static void OnFree(const volatile void* block) {
    if (armed_) live_ -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
  }

  static inline std::atomic<bool> armed_{false};
  static inline std::atomic<long long> live_{0};
  static inline std::atomic<long long> peak_{0};
};

}  // namespace tilecast::fuzzing
