// Consoles beside the run's own.
#pragma once

#include <cstdio>

namespace tilecast {

// A console that keeps nothing: for a second pass over data whose notices the
// first pass has already printed.
std::FILE* DiscardingConsole();

}  // namespace tilecast
