// SPDX-License-Identifier: MIT
// The HTTP side of quorbel-serve, on Boost.Beast and Asio: listening sockets, one session a
// connection on a strand, the deadlines, the lingering close and the drain on a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "answer.hpp"

namespace quorbel::serve {

struct ServerOptions {
  Limits limits;
  std::size_t threads = 1;
  // A request head must arrive whole within headTimeout of its first byte, its body within
  // bodyTimeout; a keep-alive connection waits idleTimeout for the next request.
  std::chrono::milliseconds headTimeout{10'000};
  std::chrono::milliseconds bodyTimeout{30'000};
  std::chrono::milliseconds idleTimeout{60'000};
  // How long an early answer's connection reads and drops what the client still sends.
  std::chrono::milliseconds lingerTime{2'000};
  bool accessLog = true;
};

// Serves on the listening sockets (already bound and listening) until SIGTERM or SIGINT, then
// answers what has arrived and returns 0; 1 when serving failed.
int Serve(const std::vector<int>& listeners, const ServerOptions& options);

}  // namespace quorbel::serve
