#include "common/work_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace tilecast {
namespace {

std::atomic<unsigned> work_threads{0};  // 0 until set: the usable processors

class WorkPool {
 public:
  explicit WorkPool(unsigned threads) {
    for (unsigned t = 0; t < threads; ++t) std::thread([this] { Serve(); }).detach();
  }
  std::future<void> Run(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done;
  }

 private:
  void Serve() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> queue_;
};

}  // namespace

void SetWorkThreads(unsigned threads) { work_threads = std::max(1u, threads); }

unsigned WorkThreads() {
  const unsigned set = work_threads;
  return set != 0 ? set : platform::UsableProcessors();
}

std::future<void> RunInPool(std::function<void()> work) {
  // Made on first use, with as many threads as the run allows at that time,
  // and never taken down: its idle threads end with the process, which then
  // need not wait for them (nor, on Windows, join threads while it exits).
  static WorkPool* const pool = new WorkPool(WorkThreads());
  return pool->Run(std::move(work));
}

}  // namespace tilecast
