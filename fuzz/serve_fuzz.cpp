// SPDX-License-Identifier: MIT
// quorbel-serve's request handling without sockets: any bytes parsed as a request by Beast,
// as the server parses them, and answered; every answer is well-formed UTF-8 with a known
// status. The bytes also go to the JSON reader directly: what it reads, written again and
// read back, gives the same strings, and any bytes written as a JSON string read back as
// themselves when they are UTF-8.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "utf8_json.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using quorbel::serve::Utf8StepAt;

void check(bool condition) {
  if (!condition) std::abort();
}

bool wellFormed(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto step = Utf8StepAt(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

// As the server reads a request: the head, then what the head alone decides, then the body
// within the limit.
void answerRequest(std::string_view bytes) {
  quorbel::serve::Limits limits;
  limits.maxBody = 1U << 16U;
  limits.maxNames = 64;
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(quorbel::serve::maxHeadBytes));
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  beast::error_code error;
  std::size_t used = 0;
  const auto feed = [&] {
    while (used < bytes.size() && !parser.is_done()) {
      if (parser.is_header_done() && !parser.eager()) break;
      const std::size_t taken =
          parser.put(boost::asio::const_buffer(bytes.data() + used, bytes.size() - used), error);
      used += taken;
      if (error || taken == 0) break;
    }
  };
  feed();
  if (!parser.is_header_done()) return;
  const auto& request = parser.get();
  std::optional<std::uint64_t> length;
  if (parser.content_length()) length = *parser.content_length();
  const std::optional<quorbel::serve::Reply> early =
      quorbel::serve::CheckHead(request.method_string(), request.target(),
                                request[http::field::content_type], length, limits);
  if (early) {
    check(early->status >= 400 || early->status == 204);
    check(wellFormed(early->body));
    return;
  }
  parser.body_limit(limits.maxBody);
  parser.eager(true);
  error = {};
  feed();
  if (!parser.is_done() && !error) parser.put_eof(error);
  if (error || !parser.is_done()) return;
  const quorbel::serve::Reply reply =
      quorbel::serve::Answer(request.method_string(), request.target(),
                             request[http::field::content_type], request.body(), limits);
  constexpr unsigned statuses[] = {200, 204, 400, 404, 405, 413, 415};
  bool known = false;
  for (const unsigned status : statuses) known = known || status == reply.status;
  check(known);
  check(wellFormed(reply.body));
  check((reply.status == 204) == reply.body.empty());
  if (reply.status >= 400) check(reply.body.rfind("{\"error\": \"", 0) == 0);
}

void readJson(std::string_view bytes) {
  std::string arena;
  std::vector<std::string_view> names;
  const auto result = quorbel::serve::ReadNameArray(bytes, 1000, arena, names);
  if (result.status == quorbel::serve::JsonStatus::ok) {
    std::string again = "[";
    for (std::size_t index = 0; index < names.size(); ++index) {
      check(wellFormed(names[index]));
      if (index > 0) again += ',';
      quorbel::serve::AppendJsonString(again, names[index]);
    }
    again += ']';
    std::string secondArena;
    std::vector<std::string_view> second;
    check(quorbel::serve::ReadNameArray(again, 1000, secondArena, second).status ==
          quorbel::serve::JsonStatus::ok);
    check(second == names);
  }
  // Any bytes as a string: always UTF-8, read back as themselves when they were.
  std::string written = "[";
  quorbel::serve::AppendJsonString(written, bytes);
  written += ']';
  check(wellFormed(written));
  std::string thirdArena;
  std::vector<std::string_view> third;
  check(quorbel::serve::ReadNameArray(written, 1, thirdArena, third).status ==
        quorbel::serve::JsonStatus::ok);
  check(third.size() == 1);
  if (wellFormed(bytes)) check(third[0] == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  answerRequest(bytes);
  readJson(bytes);
  return 0;
}
