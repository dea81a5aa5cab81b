// SPDX-License-Identifier: MIT
// A few threads that take jobs in order of arrival; the owner waits for each job in its own
// order, doing waiting jobs itself meanwhile, so that it never sits idle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbel::batch {

class Job {
 public:
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  Job(Job&&) = delete;
  Job& operator=(Job&&) = delete;
  virtual ~Job() = default;
  virtual void run() noexcept = 0;

 private:
  friend class WorkQueue;
  bool done_ = false;
};

class WorkQueue {
 public:
  // `threads` counts the owner: threads - 1 are started.
  explicit WorkQueue(unsigned threads);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  WorkQueue(WorkQueue&&) = delete;
  WorkQueue& operator=(WorkQueue&&) = delete;
  // Drops the jobs not yet begun and waits for the threads.
  ~WorkQueue();

  void push(Job& job);
  void await(Job& job);

 private:
  void serve();
  void finished(Job& job);

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> waiting_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorbel::batch
