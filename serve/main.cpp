// SPDX-License-Identifier: MIT
// quorbel-serve: the classifier as a local HTTP service. Options, the listening sockets (its
// own, or systemd's), then the server.
#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server.hpp"

namespace {

using quorbel::serve::ServerOptions;

constexpr std::string_view helpText =
    "Usage: quorbel-serve [OPTION]...\n"
    "Answer HTTP requests for the gender that quorbel guesses from first names, as\n"
    "'quorbel-batch -s' answers them: GET /?name=NAME, or POST / with a JSON array of\n"
    "strings, text/plain lines or text/csv (with ?column=). Without --listen or --port it\n"
    "listens on 127.0.0.1:8080 only; under systemd it takes the sockets it is given.\n"
    "\n"
    "  -l, --listen=ADDR:PORT   listen there (an IPv4 address, or [IPv6]); repeatable\n"
    "  -p, --port=PORT          listen on 127.0.0.1:PORT\n"
    "      --cors               allow every origin (Access-Control-Allow-Origin: *) and\n"
    "                           answer OPTIONS preflights\n"
    "      --max-body=BYTES     the largest request body (default 16M; K, M, G: KiB...)\n"
    "      --max-names=N        the most names in one request (default 1000000)\n"
    "      --threads=N          threads answering requests (default: the processors)\n"
    "      --head-timeout=SECONDS  a request head must arrive within this (default 10)\n"
    "      --body-timeout=SECONDS  a body must arrive within this (default 30)\n"
    "      --idle-timeout=SECONDS  how long a keep-alive connection waits (default 60)\n"
    "      --no-access-log      write no line a request on standard error\n"
    "      --help               display this help and exit\n"
    "      --version            output version information and exit\n"
    "\n"
    "Each request is logged on standard error with its time, status and sizes, never a\n"
    "name. SIGTERM or SIGINT stops it: what has arrived is answered, then it exits 0.\n"
    "\n"
    "quorbel home page: <" QUORBEL_HOMEPAGE ">\n";

constexpr std::string_view versionText =
    "quorbel-serve (quorbel) " QUORBEL_VERSION
    "\n"
    "Copyright the quorbel developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The message is an argument and not the format, so a percent sign in a user's value is printed as
// it is.
void say(const std::string& message) {
  std::fprintf(stderr, "quorbel-serve: %s\n", message.c_str());
}

int usageError(const std::string& message) {
  say(message);
  std::fputs("Try 'quorbel-serve --help' for more information.\n", stderr);
  return 2;
}

// Accepts a whole decimal number, followed by at most one K, k, M or G when suffixes is true: 16M
// is 16 shifted left by 20, or 16777216. A small m or g stays in rest and is refused. value is
// written only on success.
bool parseCount(std::string_view text, std::size_t& value, bool suffixes) {
  std::uint64_t number = 0;
  // from_chars takes no sign or leading space here and reports overflow, so such texts fail on the
  // next line. It stops at the first byte that is not a digit, which leaves a suffix for rest.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return false;
  std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
  unsigned shift = 0;
  if (suffixes && rest.size() == 1) {
    if (rest == "K" || rest == "k") shift = 10;
    if (rest == "M") shift = 20;
    if (rest == "G") shift = 30;
    if (shift != 0) rest.remove_prefix(1);
  }
  // Tested before the shift, so that no high bits are lost: with G, number may be at most 2^34 -
  // 1.
  if (!rest.empty() || number > (UINT64_MAX >> shift)) return false;
  value = static_cast<std::size_t>(number << shift);
  return true;
}

bool parseSeconds(const char* text, std::chrono::milliseconds& value) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it otherwise, so an old value would look
  // like a failure.
  errno = 0;
  const double seconds = std::strtod(text, &end);
  // NaN, which strtod can return, fails !(seconds > 0), where seconds <= 0 would let it through.
  // Infinity fails the upper bound of one day.
  if (errno != 0 || end == text || *end != '\0' || !(seconds > 0) || seconds > 86400) return false;
  // Rounding up keeps a tiny time from becoming zero: 0.0001 seconds is 0.1 ms and is stored as 1
  // ms.
  value = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  return true;
}

// length is the size of the IPv4 or IPv6 structure copied into storage, as bind needs it; it is 0
// until parseAddress succeeds.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

bool parseAddress(std::string_view text, Address& address) {
  // Splitting at the last colon leaves those of an IPv6 address in the host: [::1]:8080 gives
  // [::1] and 8080. Without brackets an IPv6 address goes to the IPv4 branch, where inet_pton
  // refuses it.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  std::size_t port = 0;
  // Port 0 is accepted: the kernel then picks a free port at bind, and describe reads the real one
  // back.
  if (!parseCount(text.substr(colon + 1), port, false) || port > 65535) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &six.sin6_addr) != 1)
      return false;
    std::memcpy(&address.storage, &six, sizeof six);
    address.length = sizeof six;
    return true;
  }
  sockaddr_in four{};
  four.sin_family = AF_INET;
  four.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &four.sin_addr) != 1) return false;
  std::memcpy(&address.storage, &four, sizeof four);
  address.length = sizeof four;
  return true;
}

std::string describe(int descriptor) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return "?";
  // Begins as a question mark followed by zero bytes, so it is a complete string even if inet_ntop
  // fails. The size for IPv6 is enough for IPv4 too.
  std::array<char, INET6_ADDRSTRLEN> host{'?'};
  unsigned port = 0;
  if (storage.ss_family == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &six->sin6_addr, host.data(), host.size());
    port = ntohs(six->sin6_port);
    std::string text = "[";
    text.append(host.data()).append("]:").append(std::to_string(port));
    return text;
  }
  const auto* four = reinterpret_cast<const sockaddr_in*>(&storage);
  ::inet_ntop(AF_INET, &four->sin_addr, host.data(), host.size());
  port = ntohs(four->sin_port);
  return std::string(host.data()) + ":" + std::to_string(port);
}

// Returns a listening descriptor that the caller owns, or -1 once the reason has been printed.
int listenOn(const Address& address, const std::string& text) {
  const int descriptor =
      ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) {
    say("cannot create a socket for " + text + ": " + std::strerror(errno));
    return -1;
  }
  // SO_REUSEADDR lets a restarted service bind its port while old connections are still in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.storage.ss_family == AF_INET6)
    ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address.storage), address.length) !=
          0 ||
      ::listen(descriptor, SOMAXCONN) != 0) {
    // The message comes before close, which may change errno.
    say("cannot listen on " + text + ": " + std::strerror(errno));
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// Many idle keep-alive connections each hold a descriptor: take all that the hard limit allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privilege. If either call fails,
  // the old limit stays and the start goes on.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum : int {
    // The numbers start above the char values, so that long options without a letter cannot
    // collide with 'l', 'p', ':' or '?'.
    optionCors = 256,
    optionMaxBody,
    optionMaxNames,
    optionThreads,
    optionHeadTimeout,
    optionBodyTimeout,
    optionIdleTimeout,
    optionNoAccessLog,
    optionHelp,
    optionVersion,
  };
  // The 13 entries include the last one of zeros, by which getopt_long finds the end.
  static const std::array<option, 13> longOptions = {{
      {"listen", required_argument, nullptr, 'l'},
      {"port", required_argument, nullptr, 'p'},
      {"cors", no_argument, nullptr, optionCors},
      {"max-body", required_argument, nullptr, optionMaxBody},
      {"max-names", required_argument, nullptr, optionMaxNames},
      {"threads", required_argument, nullptr, optionThreads},
      {"head-timeout", required_argument, nullptr, optionHeadTimeout},
      {"body-timeout", required_argument, nullptr, optionBodyTimeout},
      {"idle-timeout", required_argument, nullptr, optionIdleTimeout},
      {"no-access-log", no_argument, nullptr, optionNoAccessLog},
      {"help", no_argument, nullptr, optionHelp},
      {"version", no_argument, nullptr, optionVersion},
      {nullptr, 0, nullptr, 0},
  }};
  ServerOptions options;
  // hardware_concurrency returns 0 when it cannot tell the number.
  options.threads = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::pair<Address, std::string>> addresses;
  int choice = 0;
  // Keeps getopt_long from printing messages of its own. The colon that opens the option string
  // makes a missing argument come back as ':' and not as '?'.
  opterr = 0;
  while ((choice = getopt_long(argc, argv, ":l:p:", longOptions.data(), nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (choice) {
      case 'l': {
        Address address;
        if (!parseAddress(value, address))
          return usageError("invalid address '" + value + "': give ADDR:PORT or [ADDR]:PORT");
        addresses.emplace_back(address, value);
        break;
      }
      case 'p': {
        Address address;
        std::string text = "127.0.0.1:";
        text += value;
        if (!parseAddress(text, address)) return usageError("invalid port '" + value + "'");
        addresses.emplace_back(address, text);
        break;
      }
      case optionCors:
        options.limits.cors = true;
        break;
      case optionMaxBody:
        if (!parseCount(value, options.limits.maxBody, true))
          return usageError("invalid body size '" + value + "'");
        break;
      case optionMaxNames:
        if (!parseCount(value, options.limits.maxNames, false) || options.limits.maxNames == 0)
          return usageError("invalid number of names '" + value + "'");
        break;
      case optionThreads:
        if (!parseCount(value, options.threads, false) || options.threads == 0 ||
            options.threads > 1024)
          return usageError("invalid number of threads '" + value + "'");
        break;
      case optionHeadTimeout:
      case optionBodyTimeout:
      case optionIdleTimeout: {
        std::chrono::milliseconds& timeout = choice == optionHeadTimeout   ? options.headTimeout
                                             : choice == optionBodyTimeout ? options.bodyTimeout
                                                                           : options.idleTimeout;
        if (!parseSeconds(value.c_str(), timeout))
          return usageError("invalid time '" + value + "': give seconds, more than 0");
        break;
      }
      case optionNoAccessLog:
        options.accessLog = false;
        break;
      case optionHelp:
        std::fwrite(helpText.data(), 1, helpText.size(), stdout);
        // stdout is buffered, so a failed write may show only at the flush, which therefore
        // decides the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
      case optionVersion:
        std::fwrite(versionText.data(), 1, versionText.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case ':':
        return usageError(std::string("option '") + argv[optind - 1] + "' requires an argument");
      default:
        if (optopt != 0)
          return usageError(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
        return usageError(std::string("unrecognized option '") + argv[optind - 1] + "'");
    }
  }
  if (optind < argc) return usageError(std::string("extra operand '") + argv[optind] + "'");

  // Without this, writing to a connection that the client has closed would end the process; now
  // the write fails with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Blocked here so that only the server's own handling sees them, in whichever thread.
  raiseDescriptorLimit();

  std::vector<int> listeners;
  // The 1 removes systemd's variables from the environment, so that a child process does not claim
  // the sockets. The result is 0 when none were passed and a negative errno on failure.
  const int given = sd_listen_fds(1);
  if (given < 0) {
    say(std::string("cannot take the sockets systemd passed: ") + std::strerror(-given));
    return 1;
  }
  for (int index = 0; index < given; ++index) {
    const int descriptor = SD_LISTEN_FDS_START + index;
    // The address family is left open, but the socket must be a stream and already listening, as
    // the last argument asks. 0 means that it does not match and a negative value is an error;
    // both end the start.
    if (sd_is_socket(descriptor, AF_UNSPEC, SOCK_STREAM, 1) <= 0) {
      say("systemd passed a descriptor that is not a listening stream socket");
      return 1;
    }
    listeners.push_back(descriptor);
  }
  if (listeners.empty()) {
    if (addresses.empty()) {
      Address address;
      // The result needs no test, as the text is a constant in the form that parseAddress accepts.
      parseAddress("127.0.0.1:8080", address);
      addresses.emplace_back(address, "127.0.0.1:8080");
    }
    for (const auto& [address, text] : addresses) {
      const int descriptor = listenOn(address, text);
      // One address that cannot be opened stops the whole start; descriptors opened before it are
      // closed when the process exits.
      if (descriptor < 0) return 1;
      listeners.push_back(descriptor);
    }
  }
  for (const int descriptor : listeners) say("listening on " + describe(descriptor));
  return quorbel::serve::Serve(listeners, options);
}
