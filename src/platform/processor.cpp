#include "platform/processor.h"

namespace tilecast::platform {
namespace {

ProcessorFeatures AskTheProcessor() {
  ProcessorFeatures features;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The runtime's own cpuid test, which also asks whether the system saves the AVX registers.
  __builtin_cpu_init();
  features.ssse3 = __builtin_cpu_supports("ssse3") != 0;
  features.avx2 = __builtin_cpu_supports("avx2") != 0;
  // The AVX-512 forms also place bytes with BMI2's bit deposit and extract.
  features.avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                    __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("bmi2") != 0;
#endif
  return features;
}

}  // namespace

const ProcessorFeatures& ThisProcessor() {
  static const ProcessorFeatures features = AskTheProcessor();
  return features;
}

}  // namespace tilecast::platform
