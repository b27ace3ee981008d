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
std::unordered_set<std::string>& Hidden() {
  static std::unordered_set<std::string> names;
  return names;
}

}  // namespace

namespace publication {

bool MarkEnding() noexcept { return (steps.fetch_or(kEnding) & kEnding) == 0; }
unsigned StepsInFlight() noexcept { return steps.load() & ~kEnding; }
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
