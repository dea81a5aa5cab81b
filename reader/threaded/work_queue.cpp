// SPDX-License-Identifier: MIT
#include "quorbel/reader/work_queue.hpp"

namespace quorbel::batch {

// Starts jobs in the order they were pushed, on threads - 1 helper threads; the thread that calls
// await is the remaining one and runs waiting jobs itself until its own is done. One mutex guards
// the waiting list, the stop flag and each job's done_. With threads at 1 no helper starts, and
// await does all the work.
WorkQueue::WorkQueue(unsigned threads) {
  for (unsigned helper = 1; helper < threads; ++helper) threads_.emplace_back([this] { serve(); });
}

WorkQueue::~WorkQueue() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    // Jobs not yet started are dropped; one already running is finished before join returns.
    waiting_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkQueue::push(Job& job) {
  {
    const std::lock_guard lock(mutex_);
    job.done_ = false;
    waiting_.push_back(&job);
  }
  work_.notify_one();
}

void WorkQueue::finished(Job& job) {
  {
    const std::lock_guard lock(mutex_);
    job.done_ = true;
  }
  done_.notify_one();
}

void WorkQueue::serve() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      job = waiting_.front();
      waiting_.pop_front();
    }
    job->run();
    finished(*job);
  }
}

void WorkQueue::await(Job& job) {
  for (;;) {
    Job* helped = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (job.done_) return;
      if (waiting_.empty()) {
        done_.wait(lock, [&] { return job.done_ || !waiting_.empty(); });
        continue;
      }
      helped = waiting_.front();
      waiting_.pop_front();
    }
    helped->run();
    finished(*helped);
  }
}

}  // namespace quorbel::batch
