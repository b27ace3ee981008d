// What the processor says of itself, asked with the cpuid instruction rather
// than through the compiler runtime's feature test that the program uses:
// AVX2 counts only where the system saves the vector registers.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TILECAST_CAN_PROBE_PROCESSOR 1
#include <cpuid.h>

namespace tilecast::testing {

struct ProbedFeatures {
  bool ssse3 = false;
  bool avx2 = false;
  bool avx512 = false;  // F, BW and VBMI2, their registers saved by the system
};

inline ProbedFeatures ProbeTheProcessor() {
  ProbedFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.ssse3 = ((ecx >> 9) & 1) != 0;
  const bool avx_usable = ((ecx >> 27) & 1) != 0 && ((ecx >> 28) & 1) != 0;  // OSXSAVE and AVX
  if (!avx_usable) return features;
  unsigned saved_low = 0, saved_high = 0;
  __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  if ((saved_low & 6) != 6) return features;  // the system saves the SSE and AVX registers
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.avx2 = ((ebx >> 5) & 1) != 0;
  // The opmask registers and both halves of the 512-bit ones are saved too.
  constexpr unsigned kAvx512State = 0xE0;
  features.avx512 = (saved_low & kAvx512State) == kAvx512State && ((ebx >> 16) & 1) != 0 &&  // AVX512F
                    ((ebx >> 30) & 1) != 0 && ((ecx >> 6) & 1) != 0;                       // AVX512BW, VBMI2
  return features;
}

}  // namespace tilecast::testing
#else
#define TILECAST_CAN_PROBE_PROCESSOR 0
#endif
