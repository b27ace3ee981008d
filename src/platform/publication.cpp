#include "platform/publication.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace tilecast::platform {
namespace {

// The steps in flight, and the ending mark in the top bit.
constexpr std::uint32_t kEnding = std::uint32_t{1} << 31;
std::atomic<std::uint32_t> steps{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "read inside a signal handler");

// Publications nest: only the outermost one of a thread counts.
thread_local int depth = 0;
thread_local volatile int deferred_signal = 0;

std::mutex hidden_mutex;
// Never destroyed: a request to end the run may still read it on its own
// thread (Windows) while the process ends.
std::unordered_set<std::string>& Hidden() {
  static auto& names = *new std::unordered_set<std::string>;
  return names;
}

}  // namespace

namespace publication {

bool MarkEnding() noexcept { return (steps.fetch_or(kEnding) & kEnding) == 0; }
unsigned StepsInFlight() noexcept { return steps.load() & ~kEnding; }
bool Ending() noexcept { return (steps.load() & kEnding) != 0; }
bool InStep() noexcept { return depth > 0; }
void Defer(int signal_number) noexcept { deferred_signal = signal_number; }

void AddHidden(const std::string& name) {
  const std::lock_guard lock(hidden_mutex);
  Hidden().insert(name);
}

void RemoveHidden(const std::string& name) noexcept {
  const std::lock_guard lock(hidden_mutex);
  Hidden().erase(name);
}

const std::unordered_set<std::string>& HiddenNamesOnceEnded() noexcept { return Hidden(); }

bool OpenShare::Take() noexcept {
  long now = left_.load();
  do {
    if (now <= 0) return false;
  } while (!left_.compare_exchange_weak(now, now - 1));
  return true;
}

}  // namespace publication

// A file published alone goes through the same steps as one of a group.
ErrorNumber ReplacementFile::Publish() {
  if (state_ != State::kWriting) return PublishStaged();
  if (const ErrorNumber error = Stage(); error != 0) return error;
  if (const ErrorNumber error = PublishStaged(); error != 0) return error;
  Settle();
  return 0;
}

// The steps of publishing that are the same on every system; the platform
// files hold the system calls (KeepAside, PlaceNew, Placed, PutBack, RemoveName).
ErrorNumber ReplacementFile::PublishStaged() {
  const Publication step;
  if (!step.Allowed()) return Publication::EndingError();
  if (const ErrorNumber error = KeepAside(); error != 0) return error;
  if (const ErrorNumber error = PlaceNew(); error != 0) {
    // The final name as it was: the moved file back, a second name dropped.
    DropKept();
    return error;
  }
  state_ = State::kPublished;
  if (const ErrorNumber error = Placed(); error != 0) {
    Restore();
    return error;
  }
  return 0;
}

void ReplacementFile::DropKept() noexcept {
  if (kept_name_.empty()) return;
  if (moved_aside_) {
    // Where it cannot go back the kept file stays under its hidden name, for
    // the report to name: no longer listed, so that nothing removes it.
    if (publication::PutBack(kept_name_, final_name_) != 0) {
      publication::RemoveHidden(kept_name_);
      return;
    }
  } else {
    publication::RemoveName(kept_name_);
  }
  publication::RemoveHidden(kept_name_);
  kept_name_.clear();
  moved_aside_ = false;
}

ErrorNumber ReplacementFile::Restore() {
  if (state_ != State::kPublished) return 0;
  const Publication step;
  if (!step.Allowed()) return Publication::EndingError();
  const ErrorNumber error =
      kept_name_.empty() ? publication::RemoveName(final_name_) : publication::PutBack(kept_name_, final_name_);
  // A kept file that could not go back stays where it is, for the report to
  // name: no longer listed, so that nothing removes it.
  if (!kept_name_.empty()) publication::RemoveHidden(kept_name_);
  kept_name_.clear();
  moved_aside_ = false;
  state_ = State::kNone;
  return error;
}

void ReplacementFile::Settle() noexcept {
  if (state_ != State::kPublished) return;
  const Publication step;
  if (!kept_name_.empty() && step.Allowed()) {
    publication::RemoveName(kept_name_);
    publication::RemoveHidden(kept_name_);
  }
  kept_name_.clear();
  moved_aside_ = false;
  state_ = State::kNone;
}

bool ReplacementFile::Identity(FileIdentity& identity) const {
  if (!identified_) return false;
  identity = identity_;
  return true;
}

Publication::Publication() noexcept {
  static_cast<void>(Hidden());  // made now, never first inside a request to end
  if (depth > 0) {
    ++depth;
    allowed_ = true;
    return;
  }
  std::uint32_t now = steps.load();
  do {
    if ((now & kEnding) != 0) return;  // the run is ending: no new step
  } while (!steps.compare_exchange_weak(now, now + 1));
  depth = 1;
  allowed_ = true;
}

Publication::~Publication() {
  if (!allowed_) return;
  if (--depth > 0) return;
  steps.fetch_sub(1);
  if (const int signal_number = deferred_signal; signal_number != 0) {
    deferred_signal = 0;
    publication::EndDeferred(signal_number);
  }
}

}  // namespace tilecast::platform
