// Threads that take pieces of work (blocks of a PNG's image data) from every
// conversion of the run: one pool for the process, so that inputs converted
// side by side share its threads instead of each starting its own.
#pragma once

#include <functional>
#include <future>

namespace tilecast {

// The threads the pool may run, set once before the first input (from -j, or
// the processors this process may use); 1 means the callers do their work themselves.
void SetWorkThreads(unsigned threads);
unsigned WorkThreads();

// Runs `work` on one of the pool's threads; the future says when it is done
// and carries what it threw.
std::future<void> RunInPool(std::function<void()> work);

}  // namespace tilecast
