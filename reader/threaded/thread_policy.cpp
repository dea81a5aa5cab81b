// SPDX-License-Identifier: MIT
#include "quorbel/reader/thread_policy.hpp"

#include <sched.h>

#include <algorithm>

namespace quorbel::batch {

// Sets the thread count to the processors that this process may run on, kept between 1 and
// threadLimit; if the kernel call fails, ThreadPolicy's default stays.
ThreadPolicy ThreadPolicy::forThisMachine() noexcept {
  ThreadPolicy policy;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    policy.threads = std::clamp(static_cast<unsigned>(CPU_COUNT(&cpus)), 1U, threadLimit);
  return policy;
}

}  // namespace quorbel::batch
