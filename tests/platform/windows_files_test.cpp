// Windows' own file rules, through the real binary: device names, both
// separators, drive letters, and files that may not or cannot be replaced.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace tilecast {
namespace {

}  // namespace
}  // namespace tilecast
