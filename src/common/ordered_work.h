// Frames of a sprite worked on side by side on the work pool and taken in
// order: a window of them in flight, each in memory lent to its task.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "common/work_pool.h"

namespace tilecast {

// Frames in flight for each thread of the work pool: while the oldest is
// still being taken, the threads go on with the next ones. Each frame in
// flight holds a frame's memory, which is new memory the system has to find:
// past eight at once (measured on 1024 x 1024 frames) that costs more than
// the threads gain.
constexpr std::size_t kFramesInFlightPerThread = 2;
constexpr std::size_t kMostFramesInFlight = 8;

// Memory lent to the pool's tasks, one piece a task at a time, and used again
// by the next task: as many pieces as tasks run at once, whatever the frame count.
template <class Piece>
class Lender {
 public:
  class Loan {
   public:
    Loan(Lender& lender, std::unique_ptr<Piece> piece) : lender_(lender), piece_(std::move(piece)) {}
    ~Loan() { lender_.GiveBack(std::move(piece_)); }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    Piece& operator*() const { return *piece_; }
    Piece* operator->() const { return piece_.get(); }

   private:
    Lender& lender_;
    std::unique_ptr<Piece> piece_;
  };

  Loan Borrow() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) return Loan(*this, std::make_unique<Piece>());
    std::unique_ptr<Piece> piece = std::move(free_.back());
    free_.pop_back();
    return Loan(*this, std::move(piece));
  }

 private:
  void GiveBack(std::unique_ptr<Piece> piece) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(piece));
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<Piece>> free_;
};

// Runs work(n, slot) for every n below `count` on the work pool, a window of
// frames at a time, and take(n, slot) on this thread for each in order as
// soon as it is done. Work n writes only into its slot, slots[n % window],
// which take(n) reads before the slot goes to frame n + window. A refusal
// (thrown by a task or by take) ends the loop in frame order, once the tasks
// still running, which use the caller's memory, are done.
template <class Slot, class Work, class Take>
void InOrderOnPool(std::size_t count, const Work& work, const Take& take) {
  const unsigned threads = WorkThreads();
  if (threads <= 1 || count <= 1) {
    Slot slot;
    for (std::size_t n = 0; n < count; ++n) {
      work(n, slot);
      take(n, slot);
    }
    return;
  }
  std::vector<Slot> slots(std::min<std::size_t>({count, std::size_t{threads} * kFramesInFlightPerThread, kMostFramesInFlight}));
  std::deque<std::future<void>> running;
  struct WaitForAll {
    std::deque<std::future<void>>& running;
    ~WaitForAll() {
      for (std::future<void>& task : running)
        if (task.valid()) task.wait();  // the one whose refusal is on its way out is done
    }
  } wait_for_all{running};
  const auto start = [&](std::size_t n) {
    Slot& slot = slots[n % slots.size()];
    running.push_back(RunInPool([&work, &slot, n] { work(n, slot); }));
  };
  for (std::size_t n = 0; n < slots.size(); ++n) start(n);
  for (std::size_t n = 0; n < count; ++n) {
    running.front().get();  // a frame's refusal comes here, in frame order
    running.pop_front();
    take(n, slots[n % slots.size()]);
    // The slot is free again: the frame that takes it is started.
    if (n + slots.size() < count) start(n + slots.size());
  }
}

}  // namespace tilecast
