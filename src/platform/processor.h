// What the processor runs beyond its architecture's base instruction set,
// for the loops that have a faster form. The answer is the processor's and the
// compiler's runtime's, the same on every operating system.
#pragma once

namespace tilecast::platform {

struct ProcessorFeatures {
  bool ssse3 = false;  // x86-64: the byte shuffle
  bool avx2 = false;   // x86-64: 256-bit integer vectors, where the system saves their registers
  // x86-64: 512-bit vectors of bytes (AVX-512 F and BW) with the byte compress of VBMI2, where the
  // system saves their registers
  bool avx512 = false;
};

// Asked once, on the first call.
const ProcessorFeatures& ThisProcessor();

}  // namespace tilecast::platform
