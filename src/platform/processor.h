// What the processor runs beyond its architecture's base instruction set,
// for the loops that have a faster form. The answer is the processor's and the
// compiler's runtime's, the same on every operating system.
#pragma once

namespace tilecast::platform {

struct ProcessorFeatures {
  bool ssse3 = false;  // x86-64: the byte shuffle
  bool avx2 = false;   // x86-64: 256-bit integer vectors, where the system saves their registers
};

// Asked once, on the first call.
const ProcessorFeatures& ThisProcessor();

}  // namespace tilecast::platform
