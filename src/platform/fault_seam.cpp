/*
 * Makes chosen file operations fail, or disturbs them, on a schedule read from the environment
 * variable TILECAST_FAULTS, when built with TILECAST_FAULT_SEAM. The list is parsed once, at the
 * first query, into rules that name a step and the number of a call to it. InjectedFailure counts
 * the calls of each step and applies the rules that match. Without the macro, the same functions
 * are stubs that report no fault.
 */
#include "platform/fault_seam.h"

#ifdef TILECAST_FAULT_SEAM
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/publication.h"
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif
#endif

namespace tilecast::platform {

#ifdef TILECAST_FAULT_SEAM
namespace {

// InjectedFailure turns a FaultStep into an index and compares it with positions in kStepNames, so
// both must keep the same order.
constexpr int kSteps = 4;
constexpr const char* kStepNames[kSteps] = {"create", "link", "rename", "fsync"};

struct Rule {
  int step = 0;
  long call = 0;   // the Nth call, counted from 1
  int error = 0;   // the failure, when no signal
  int signal = 0;  // sent before the call instead
  bool late = false;  // Windows: the request's thread begins only once the run has had time to end
  bool make = false;  // a file of the destination's name made before the call instead
};

// The rules and flags are filled in only while TheFaults reads the list; after that only the
// counters change, and they are atomic.
struct Faults {
  std::vector<Rule> rules;
  bool no_unnamed = false;
  bool no_hardlinks = false;
  std::atomic<long> calls[kSteps] = {};
};

// Gives 0 for a name that is no signal here, which AddRule then passes to FaultError.
int SignalNamed(const std::string& name) {
  if (name == "TERM") return SIGTERM;
  if (name == "INT") return SIGINT;
#ifndef _WIN32
  if (name == "HUP") return SIGHUP;
#endif
  return 0;
}

// An item reads step@call:action. For example, "link@2:TERM-LATE" becomes step 1, call 2, SIGTERM,
// late. An item without '@', or with an unknown step, adds no rule.
void AddRule(Faults& faults, const std::string& item) {
  if (item == "no-unnamed") faults.no_unnamed = true;
  if (item == "no-hardlinks") faults.no_hardlinks = true;
  const std::size_t at = item.find('@');
  if (at == std::string::npos) return;
  for (int step = 0; step < kSteps; ++step) {
    if (item.compare(0, at, kStepNames[step]) != 0) continue;
    Rule rule;
    rule.step = step;
    // Parsing stops at the colon. Text that is not a number gives 0, which matches no call, as
    // counting starts at 1.
    rule.call = std::strtol(item.c_str() + at + 1, nullptr, 10);
    const std::size_t colon = item.find(':', at);
    const std::string after = colon == std::string::npos ? std::string() : item.substr(colon + 1);
    rule.late = after.ends_with("-LATE");
    // The 5 is the length of "-LATE".
    rule.signal = SignalNamed(rule.late ? after.substr(0, after.size() - 5) : after);
    rule.make = after == "MAKE";
    rule.error = rule.signal != 0 || rule.make ? 0 : FaultError(after);
    faults.rules.push_back(rule);
  }
}

Faults& TheFaults() {
  static Faults faults;
  static const bool read = [] {
    const char* text = std::getenv("TILECAST_FAULTS");
    const std::string list = text == nullptr ? "" : text;
    // For "a,b" the items start at 0 and 2, and the next start, 4, is past the size 3 and ends the
    // loop. An empty list yields one empty item, which adds nothing.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      AddRule(faults, list.substr(start, comma - start));
      start = comma + 1;
    }
    return true;
  }();
  static_cast<void>(read);
  return faults;
}

#ifdef _WIN32
std::atomic<void (*)()> console_request{nullptr};
#endif

void SendToProcess(int signal_number, bool late) {
#ifdef _WIN32
  // The ending is marked on this thread before the request's thread starts. That thread is
  // detached, so the caller goes on without waiting for it.
  if (void (*const request)() = console_request.load()) {
    publication::MarkEnding();
    std::thread([request, late] {
      if (late) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      request();
    }).detach();
    return;
  }
  std::raise(signal_number);
#else
  static_cast<void>(late);
  // To the process, not this thread: a thread that holds the signal back would keep it for ever.
  ::kill(::getpid(), signal_number);
#endif
}

}  // namespace

ErrorNumber InjectedFailure(FaultStep step, const char* destination) noexcept {
  Faults& faults = TheFaults();
  const int index = static_cast<int>(step);
  // The atomic increment gives each call its own number, even when threads reach the same step
  // together.
  const long call = ++faults.calls[index];
  // Signal and MAKE rules let the loop go on, so several rules can act on one call; the first
  // error rule returns at once.
  for (const Rule& rule : faults.rules) {
    if (rule.step != index || rule.call != call) continue;
    if (rule.signal != 0) {
      SendToProcess(rule.signal, rule.late);
      continue;
    }
    if (rule.make) {
      if (std::FILE* made = destination == nullptr ? nullptr : std::fopen(destination, "wb")) {
        std::fputs("made by another program", made);
        std::fclose(made);
      }
      continue;
    }
    return rule.error;
  }
  return 0;
}

bool UnnamedFilesRefused() noexcept { return TheFaults().no_unnamed; }
bool HardLinksRefused() noexcept { return TheFaults().no_hardlinks; }
#ifdef _WIN32
// Until a handler is set here, SendToProcess raises the signal itself.
void HandleFaultRequestsToEnd(void (*request_to_end)()) noexcept { console_request = request_to_end; }
#endif

#else

ErrorNumber InjectedFailure(FaultStep, const char*) noexcept { return 0; }
bool UnnamedFilesRefused() noexcept { return false; }
bool HardLinksRefused() noexcept { return false; }
#ifdef _WIN32
void HandleFaultRequestsToEnd(void (*)()) noexcept {}
#endif

#endif

}  // namespace tilecast::platform
