// What the platform files share about the steps that give files names or
// take them away, and about a run that is asked to end. Inside platform/ only.
//
// Every such step (making a hidden file, publishing a group, putting one back,
// removing a hidden file) runs inside a Publication. A request to end the run
// marks the run as ending, so that no new step begins, and waits until none
// is in flight; then the hidden names are steady and are removed. A step on
// the thread that the request interrupts is let finish first: the request is
// acted on when the step ends.
#pragma once

#include <atomic>
#include <string>
#include <unordered_set>

#include "platform/platform.h"

namespace tilecast::platform::publication {

// Async-signal-safe: marks the run as ending; true when it was not yet.
bool MarkEnding() noexcept;
// Async-signal-safe: true once the run is marked as ending.
bool Ending() noexcept;
// Async-signal-safe: how many steps are still in flight on other threads.
unsigned StepsInFlight() noexcept;
// Async-signal-safe: true while this thread is inside a step.
bool InStep() noexcept;
// Async-signal-safe: the request `signal_number` waits until this thread's step ends.
void Defer(int signal_number) noexcept;

// The hidden names that exist now (or may, a moment before or after their
// file). Changed only inside a step; read by the ending request only once no
// step is in flight.
void AddHidden(const std::string& name);
void RemoveHidden(const std::string& name) noexcept;
const std::unordered_set<std::string>& HiddenNamesOnceEnded() noexcept;

// How many finished files may wait open (unnamed, or marked for removal);
// past that they are closed under their hidden names.
class OpenShare {
 public:
  explicit OpenShare(long share) : left_(share) {}
  bool Take() noexcept;
  void Give() noexcept { ++left_; }

 private:
  std::atomic<long> left_;
};

// Defined by each platform file: ends the run for a request that was deferred.
void EndDeferred(int signal_number) noexcept;

// Defined by each platform file, the system calls of the steps that
// ReplacementFile's publishing shares between the systems (publication.cpp):
// the kept file `kept` back under `final_name`, over whatever is there;
ErrorNumber PutBack(const std::string& kept, const std::string& final_name) noexcept;
// the name `name` removed.
ErrorNumber RemoveName(const std::string& name) noexcept;

}  // namespace tilecast::platform::publication
