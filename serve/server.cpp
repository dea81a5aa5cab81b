// SPDX-License-Identifier: MIT
#include "server.hpp"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

namespace quorbel::serve {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
// What an idle connection reads into: the first bytes of its next request.
constexpr std::size_t idleReadBytes = 512;
// Room for a head and one read of body beyond it.
constexpr std::size_t bufferLimit = maxHeadBytes + 65536;
// A lingering close drops at most this much before it closes anyway.
constexpr std::size_t lingerBytes = std::size_t{64} << 20U;

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server);
  ~Session();  // NOLINT(bugprone-exception-escape): see its definition
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() { waitIdle(); }
  // Called on the session's strand: idle connections and unfinished heads end now, a request
  // whose head has arrived is answered and its connection closed.
  void drain();
  net::any_io_executor executor() { return stream_.get_executor(); }

 private:
  enum class State : std::uint8_t { idle, head, body, answering, lingering };

  void waitIdle();
  void onFirstBytes(beast::error_code error, std::size_t bytes);
  void startHead();
  void readHead();
  void onHead(beast::error_code error, std::size_t bytes);
  void onHeadDone();
  void readBody();
  void onBody(beast::error_code error);
  void respond(Reply reply, bool keepAlive, bool linger);
  void onWritten(beast::error_code error, bool keepAlive, bool linger);
  void lingerRead();
  void close();
  void log(unsigned status, std::size_t bodyIn, std::size_t bodyOut);

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<http::response<http::string_body>> response_;
  Server& server_;
  std::size_t headBytes_ = 0;
  std::size_t lingered_ = 0;
  Clock::time_point started_;
  State state_ = State::idle;
  bool draining_ = false;
};

class Server {
 public:
  Server(const std::vector<int>& listeners, const ServerOptions& options)
      : options_(options),
        io_(static_cast<int>(options.threads)),
        control_(net::make_strand(io_)),
        signals_(control_, SIGINT, SIGTERM),
        drainTimer_(control_) {
    for (const int descriptor : listeners) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
      auto listener = std::make_unique<Listener>(io_);
      listener->acceptor.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), descriptor);
      listeners_.push_back(std::move(listener));
    }
  }

  int run() {
    for (auto& listener : listeners_) accept(*listener);
    signals_.async_wait([this](beast::error_code error, int) {
      if (!error) startDrain();
    });
    sd_notify(0, "READY=1");
    std::vector<std::thread> threads;
    for (std::size_t index = 1; index < options_.threads; ++index)
      threads.emplace_back([this] { runLoop(); });
    runLoop();
    for (std::thread& thread : threads) thread.join();
    return failed_ ? 1 : 0;
  }

  const ServerOptions& options() const noexcept { return options_; }
  bool draining() const noexcept { return draining_.load(std::memory_order_relaxed); }

  void add(Session* session) {
    const std::lock_guard lock(mutex_);
    sessions_.insert(session);
  }
  void remove(Session* session) {
    const std::lock_guard lock(mutex_);
    sessions_.erase(session);
    if (draining_ && sessions_.empty()) net::post(control_, [this] { drainTimer_.cancel(); });
  }

 private:
  struct Listener {
    explicit Listener(net::io_context& io) : acceptor(io), retry(io) {}
    tcp::acceptor acceptor;
    net::steady_timer retry;
  };

  void runLoop() {
    while (true) {
      try {
        io_.run();
        return;
      } catch (const std::exception& exception) {
        writeStderr(std::string("quorbel-serve: ") + exception.what() + "\n");
      }
    }
  }

  // NOLINTBEGIN(misc-no-recursion): each accept starts the next asynchronously.
  void accept(Listener& listener) {
    listener.acceptor.async_accept(
        net::make_strand(io_), [this, &listener](beast::error_code error, tcp::socket socket) {
          if (error == net::error::operation_aborted || draining()) return;
          if (error) {
            // Out of descriptors, say: try again shortly rather than spin.
            writeStderr("quorbel-serve: cannot accept a connection: " + error.message() + "\n");
            listener.retry.expires_after(std::chrono::milliseconds(100));
            listener.retry.async_wait([this, &listener](beast::error_code waited) {
              if (!waited && !draining()) accept(listener);
            });
            return;
          }
          std::make_shared<Session>(std::move(socket), *this)->start();
          accept(listener);
        });
  }

  // NOLINTEND(misc-no-recursion)

  void startDrain() {
    sd_notify(0, "STOPPING=1");
    beast::error_code ignored;
    for (auto& listener : listeners_) {
      listener->acceptor.close(ignored);
      listener->retry.cancel();
    }
    const std::lock_guard lock(mutex_);
    draining_ = true;
    for (Session* session : sessions_) {
      if (std::shared_ptr<Session> live = session->weak_from_this().lock())
        net::post(live->executor(), [live] { live->drain(); });
    }
    if (sessions_.empty()) return;
    // Requests still arriving have their deadlines; past them, nothing is left to wait for.
    drainTimer_.expires_after(options_.headTimeout + options_.bodyTimeout + options_.lingerTime +
                              std::chrono::seconds(5));
    drainTimer_.async_wait([this](beast::error_code error) {
      if (!error) io_.stop();
    });
  }

  ServerOptions options_;
  // The registry outlives the io_context, whose destruction may still end sessions (after a
  // drain that ran out of time).
  std::mutex mutex_;
  std::unordered_set<Session*> sessions_;
  std::atomic<bool> draining_{false};
  net::io_context io_;
  net::strand<net::io_context::executor_type> control_;
  net::signal_set signals_;
  net::steady_timer drainTimer_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  bool failed_ = false;
};

Session::Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {
  buffer_.max_size(bufferLimit);
  server_.add(this);
}

// Locking cannot fail here (the mutex is valid and not held by this thread).
Session::~Session() { server_.remove(this); }  // NOLINT(bugprone-exception-escape)

void Session::drain() {
  draining_ = true;
  if (state_ == State::idle || state_ == State::head) stream_.cancel();
}

void Session::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

// Each step starts the next one asynchronously, so the chain of calls is no recursion on the
// stack, though it looks like one to clang-tidy.
// NOLINTBEGIN(misc-no-recursion)
void Session::waitIdle() {
  state_ = State::idle;
  parser_.reset();
  response_.reset();
  if (draining_ || server_.draining()) return close();
  if (buffer_.size() > 0) return startHead();  // a pipelined request
  if (buffer_.capacity() > 4 * idleReadBytes) buffer_.shrink_to_fit();
  stream_.expires_after(server_.options().idleTimeout);
  stream_.async_read_some(buffer_.prepare(idleReadBytes),
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            self->onFirstBytes(error, bytes);
                          });
}

void Session::onFirstBytes(beast::error_code error, std::size_t bytes) {
  if (error) return close();
  buffer_.commit(bytes);
  startHead();
}

void Session::startHead() {
  state_ = State::head;
  started_ = Clock::now();
  headBytes_ = 0;
  parser_.emplace();
  // Beast applies this to the request line and to the fields apart; it also keeps any one
  // field below the size at which Beast would throw.
  parser_->header_limit(static_cast<std::uint32_t>(maxHeadBytes));
  // The length is judged once the head is read. (Boost 1.74 takes boost::none for "no limit"
  // as a limit below every length.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(server_.options().headTimeout);
  readHead();
}

void Session::readHead() {
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                          self->onHead(error, bytes);
                        });
}

void Session::onHead(beast::error_code error, std::size_t bytes) {
  // Beast parses a head only once it is whole; these counts are ours, over the request line and
  // every field, however short they are.
  headBytes_ += bytes;
  if (error == http::error::header_limit || error == http::error::buffer_overflow ||
      headBytes_ > maxHeadBytes) {
    return respond(ErrorReply(431, "the request head is larger than " +
                                       std::to_string(maxHeadBytes) + " bytes"),
                   false, true);
  }
  if (error == beast::error::timeout || error == net::error::operation_aborted ||
      error == http::error::end_of_stream || error == net::error::eof ||
      error == net::error::connection_reset)
    return close();
  if (error) {
    return respond(ErrorReply(400, "a malformed request"), false, true);
  }
  if (!parser_->is_header_done()) return readHead();
  onHeadDone();
}

void Session::onHeadDone() {
  state_ = State::body;
  const auto& request = parser_->get();
  std::optional<std::uint64_t> length;
  if (parser_->content_length()) length = *parser_->content_length();
  std::optional<Reply> early =
      CheckHead(request.method_string(), request.target(), request[http::field::content_type],
                length, server_.options().limits);
  const bool bodyPending = !parser_->is_done();
  if (early) {
    // Answered from the head: a body still to come is read and dropped for a moment, so that
    // the client reads the answer rather than a reset.
    const bool keepAlive = request.keep_alive() && !bodyPending && !draining_;
    return respond(std::move(*early), keepAlive, bodyPending);
  }
  if (!bodyPending) return onBody({});
  parser_->body_limit(server_.options().limits.maxBody);
  stream_.expires_after(server_.options().bodyTimeout);
  if (request.version() == 11 && beast::iequals(request[http::field::expect], "100-continue")) {
    net::async_write(stream_, net::buffer(continueLine.data(), continueLine.size()),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->close();
                       self->readBody();
                     });
    return;
  }
  readBody();
}

void Session::readBody() {
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBody(error); });
}

void Session::onBody(beast::error_code error) {
  if (error == http::error::body_limit) {
    return respond(ErrorReply(413, "the body is larger than " +
                                       std::to_string(server_.options().limits.maxBody) + " bytes"),
                   false, true);
  }
  if (error == beast::error::timeout || error == net::error::operation_aborted ||
      error == http::error::end_of_stream || error == net::error::eof ||
      error == net::error::connection_reset || error == http::error::partial_message)
    return close();
  if (error) {
    return respond(ErrorReply(400, "a malformed request body"), false, true);
  }
  state_ = State::answering;
  const auto& request = parser_->get();
  Reply reply =
      Answer(request.method_string(), request.target(), request[http::field::content_type],
             request.body(), server_.options().limits);
  respond(std::move(reply), request.keep_alive() && !draining_, false);
}

void Session::respond(Reply reply, bool keepAlive, bool linger) {
  state_ = State::answering;
  const bool head =
      parser_ && parser_->is_header_done() && parser_->get().method() == http::verb::head;
  const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
  response_ = std::make_unique<http::response<http::string_body>>(
      static_cast<http::status>(reply.status), version == 10 ? 10 : 11);
  auto& response = *response_;
  const Limits& limits = server_.options().limits;
  if (!reply.body.empty()) response.set(http::field::content_type, "application/json");
  if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
  if (limits.cors) {
    response.set(http::field::access_control_allow_origin, "*");
    if (reply.preflight) {
      response.set(http::field::access_control_allow_methods, reply.allow);
      response.set(http::field::access_control_allow_headers, "Content-Type");
      response.set(http::field::access_control_max_age, "86400");
    }
  }
  response.keep_alive(keepAlive);
  const std::size_t bodyIn = parser_ && parser_->is_done() ? parser_->get().body().size() : 0;
  const std::size_t bodyOut = reply.body.size();
  if (head) {
    response.content_length(bodyOut);
  } else {
    response.body() = std::move(reply.body);
    response.prepare_payload();
  }
  log(reply.status, bodyIn, bodyOut);
  stream_.expires_after(server_.options().bodyTimeout);
  http::async_write(
      stream_, response,
      [self = shared_from_this(), keepAlive, linger](beast::error_code error, std::size_t) {
        self->onWritten(error, keepAlive, linger);
      });
}

void Session::onWritten(beast::error_code error, bool keepAlive, bool linger) {
  if (error) return close();
  if (keepAlive) return waitIdle();
  if (!linger) return close();
  // The lingering close: no more sending, then read and drop what the client still sends
  // for a moment, so that its answer is not lost to a reset.
  state_ = State::lingering;
  response_.reset();
  parser_.reset();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  buffer_.clear();
  stream_.expires_after(server_.options().lingerTime);
  lingerRead();
}

void Session::lingerRead() {
  stream_.async_read_some(buffer_.prepare(16384),
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            self->lingered_ += bytes;
                            if (error || self->lingered_ > lingerBytes) return self->close();
                            self->lingerRead();
                          });
}

// NOLINTEND(misc-no-recursion)

// One line a request: when, the method and path (never the query, where the names are), the
// status and the body sizes in and out, and the time taken.
void Session::log(unsigned status, std::size_t bodyIn, std::size_t bodyOut) {
  if (!server_.options().accessLog) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  std::string_view method = "-";
  std::string_view path = "-";
  if (parser_ && parser_->is_header_done()) {
    const auto& request = parser_->get();
    if (request.method() != http::verb::unknown) method = http::to_string(request.method());
    path = LoggedPath(request.target());
  }
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
  std::array<char, 256> line{};
  const int length =
      std::snprintf(line.data(), line.size(),
                    "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ %.*s %.*s %u in=%zu out=%zu %lldus\n",
                    utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                    utc.tm_sec, now.tv_nsec / 1'000'000, static_cast<int>(method.size()),
                    method.data(), static_cast<int>(path.size()), path.data(), status, bodyIn,
                    bodyOut, static_cast<long long>(micros));
  if (length > 0)
    writeStderr({line.data(), std::min(static_cast<std::size_t>(length), line.size() - 1)});
}

}  // namespace

int Serve(const std::vector<int>& listeners, const ServerOptions& options) {
  try {
    Server server(listeners, options);
    return server.run();
  } catch (const std::exception& exception) {
    writeStderr(std::string("quorbel-serve: ") + exception.what() + "\n");
    return 1;
  }
}

}  // namespace quorbel::serve
