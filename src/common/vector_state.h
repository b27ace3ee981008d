// ISA-L's AVX2 and AVX-512 code (inflate, deflate, the CRC and Adler-32 sums)
// returns with the upper halves of the vector registers still in use: it never
// issues vzeroupper. Until they are cleared, the SSE code that follows (the C
// library's cbrt and lround, the compiler's float code) runs far slower:
// -remap dither, which matches the rows between a PNG's chunk CRCs, took 1.5
// times as long. Each call into the library is followed by this.
#pragma once

#include "common/processor.h"

namespace tilecast {

inline void ClearUpperVectorHalves() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // vzeroupper needs AVX: the library takes its 256-bit and 512-bit forms only where AVX2 is.
  if (ThisProcessor().avx2)
    asm volatile("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                 "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

}  // namespace tilecast
