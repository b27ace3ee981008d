// The processor's features as the format rooms see them: they reach the
// system only through common/, so the question is asked in platform/ alone.
#pragma once

#include "platform/processor.h"

namespace tilecast {

using platform::ProcessorFeatures;
using platform::ThisProcessor;

}  // namespace tilecast
