// SPDX-License-Identifier: MIT
// What quorbel-serve answers to a request, without sockets: the routes, the parameters, the
// bodies and every error, so that the server and the fuzzer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel::serve {

struct Limits {
  std::size_t maxBody = std::size_t{16} << 20U;
  std::size_t maxNames = 1'000'000;
  bool cors = false;
};

// The most that a request head may hold, its request line and fields counted together.
inline constexpr std::size_t maxHeadBytes = std::size_t{64} * 1024;

struct Reply {
  unsigned status = 200;
  std::string body;        // JSON, or empty for 204
  std::string_view allow;  // the Allow header of a 405 or an OPTIONS answer
  bool preflight = false;  // an OPTIONS answer: with --cors, the preflight headers
};

// {"error": MESSAGE} with the status.
Reply ErrorReply(unsigned status, std::string_view message);

// What the head alone decides (an unknown path, a method, a type, a body over the limit), so
// that such a request is answered before its body is read; nothing when the body is wanted.
std::optional<Reply> CheckHead(std::string_view method, std::string_view target,
                               std::string_view contentType,
                               std::optional<std::uint64_t> contentLength, const Limits& limits);

// The whole answer to a request whose body has arrived.
Reply Answer(std::string_view method, std::string_view target, std::string_view contentType,
             std::string_view body, const Limits& limits);

// For the access log: the path, when it is one of ours, and
// never anything a client chose (a name may be in it).
std::string_view LoggedPath(std::string_view target) noexcept;

}  // namespace quorbel::serve
