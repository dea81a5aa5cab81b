// SPDX-License-Identifier: MIT
// quorbel-serve's floor: a server in the same library, built the same way (a strand and a
// tcp_stream a connection, a flat buffer, a string-body parser, keep-alive, the same threads),
// that answers every request with a constant JSON body of a chosen size and does nothing else.
//   serve_floor PORT THREADS BODY_BYTES
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Filled once by main before the threads start and only read afterwards, so sessions on different
// threads can copy it without a lock.
std::string constantBody;

// One connection, alternating between read and answer. Each pending operation's handler holds a
// shared_ptr to the session, which is what keeps it alive; when a handler returns without starting
// another operation, the last reference goes and the socket closes with it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket socket) : stream_(std::move(socket)) {}
  void read() {
    // A parser takes one message only, so each request gets a fresh one. buffer_ stays, since it
    // may already hold the start of the next request.
    parser_.emplace();
    // Beast's default limit would end the read of a large request with an error.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // Covers the write of the answer too, as answer sets no deadline of its own; each request
    // starts it anew.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return;
                       self->answer();
                     });
  }

 private:
  void answer() {
    // Kept in a member because async_write only refers to the message, which must outlive the
    // call.
    response_ = std::make_unique<http::response<http::string_body>>(http::status::ok,
                                                                    parser_->get().version());
    response_->set(http::field::content_type, "application/json");
    response_->keep_alive(parser_->get().keep_alive());
    response_->body() = constantBody;
    // Comes after the body is set, since it derives Content-Length from the body's size.
    response_->prepare_payload();
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error || !self->response_->keep_alive()) return;
                        self->read();
                      });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<http::response<http::string_body>> response_;
};

// Keeps one accept pending: the handler starts the next, after an error too. Both references are
// captured, so the caller must keep the acceptor and io alive while io runs.
void accept(tcp::acceptor& acceptor, net::io_context& io) {
  // The new socket takes this strand as its executor, so handlers of one session never overlap
  // even with several threads in io.run.
  acceptor.async_accept(net::make_strand(io),
                        [&acceptor, &io](beast::error_code error, tcp::socket socket) {
                          if (!error) std::make_shared<Session>(std::move(socket))->read();
                          accept(acceptor, io);
                        });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: serve_floor PORT THREADS BODY_BYTES\n", stderr);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const int threads = std::atoi(argv[2]);
  constantBody.assign(std::strtoul(argv[3], nullptr, 10), 'x');
  net::io_context io(threads);
  tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), port});
  accept(acceptor, io);
  std::vector<std::thread> pool;
  // Counts from 1 because main's own thread runs io as well: with THREADS 4, three start here.
  for (int index = 1; index < threads; ++index) pool.emplace_back([&io] { io.run(); });
  io.run();
}
