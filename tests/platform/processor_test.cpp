#include "platform/processor.h"

#include <gtest/gtest.h>

#include "support/processor_probe.h"

namespace tilecast {
namespace {

// The program's answer is the processor's own (run under emulated processors
// by tests/cpu/run_cpu_models.sh, where the two differ from this machine's).
TEST(Processor, FeaturesAreWhatTheProcessorSays) {
#if TILECAST_CAN_PROBE_PROCESSOR
  const testing::ProbedFeatures probed = testing::ProbeTheProcessor();
  EXPECT_EQ(platform::ThisProcessor().ssse3, probed.ssse3);
  EXPECT_EQ(platform::ThisProcessor().avx2, probed.avx2);
  EXPECT_EQ(platform::ThisProcessor().avx512, probed.avx512);
#else
  EXPECT_FALSE(platform::ThisProcessor().ssse3);
  EXPECT_FALSE(platform::ThisProcessor().avx2);
  EXPECT_FALSE(platform::ThisProcessor().avx512);
#endif
}

}  // namespace
}  // namespace tilecast
