// SPDX-License-Identifier: MIT
#include "quorbel/reader/decoding_threads.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "quorbel/reader/read_block.hpp"
#include "quorbel/reader/work_queue.hpp"

namespace quorbel::batch {

namespace {

constexpr std::size_t watchBytes = std::size_t{64} * 1024;
// A pipe this large takes a block's UTF-8 in one write.
constexpr int pipeBytes = 1024 * 1024;

// One block of input converted on its own: it begins between two characters.
struct Block final : Job {
  Block(const Decoding& theDecoding, const ByteTable& theTable, std::size_t blockBytes)
      : decoding(theDecoding), table(theTable) {
    // A cut-off character of the block before, then the read bytes.
    raw.resize(4 + blockBytes);
    const std::size_t longest = decoding.kind == Decoding::Kind::table ? table.longest : 2;
    out.resize(longest * raw.size() + 4);
  }

  const Decoding& decoding;
  const ByteTable& table;
  std::vector<char> raw;
  std::size_t size = 0;
  bool last = false;  // the file ends with it
  std::vector<char> out;
  Converted converted;
  std::uint64_t lineFeeds = 0;

  void run() noexcept override {
    const std::string_view in(raw.data(), size);
    if (decoding.kind == Decoding::Kind::table) {
      converted = convertBytes(table, in, out.data());
    } else {
      converted = convertUtf16(in, decoding.bigEndian, out.data());
    }
    lineFeeds =
        static_cast<std::uint64_t>(std::count(out.data(), out.data() + converted.written, '\n'));
  }
};

// Where a block may end so that the next begins between characters: for UTF-16 at a code
// unit, and not after the first half of a surrogate pair.
std::size_t cutAt(const Decoding& decoding, std::string_view bytes) {
  if (decoding.kind != Decoding::Kind::utf16) return bytes.size();
  std::size_t cut = bytes.size() & ~std::size_t{1};
  if (cut >= 2) {
    const auto high = static_cast<unsigned char>(bytes[cut - (decoding.bigEndian ? 2 : 1)]);
    if (high >= 0xD8 && high <= 0xDB) cut -= 2;
  }
  return cut;
}

bool writePipe(void* context, std::string_view bytes) {
  const int fd = *static_cast<int*>(context);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;  // the reader has gone (EPIPE)
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool pumpable(const Decoding& decoding) noexcept {
  return decoding.kind == Decoding::Kind::table || decoding.kind == Decoding::Kind::utf16;
}

DecodingPump::DecodingPump(int fd, const Decoding& decoding, const ByteTable& table, ReadAs reader,
                           unsigned threads, std::size_t blockBytes)
    : fd_(fd),
      decoding_(decoding),
      table_(table),
      reader_(reader),
      threads_(threads),
      blockBytes_(blockBytes) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    outcome_.readError = errno;
    return;
  }
  output_ = ends[0];
  input_ = ends[1];
  ::fcntl(input_, F_SETPIPE_SZ, pipeBytes);  // a smaller pipe only costs more switches
  thread_ = std::thread([this] { run(); });
}

DecodingPump::Outcome DecodingPump::finish() noexcept {
  if (output_ >= 0) {
    ::close(output_);  // a pump still writing gets EPIPE
    output_ = -1;
  }
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

void DecodingPump::run() noexcept {
  // A reader that stopped early closes the pipe: that is EPIPE here, not the process's end.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  const std::size_t slots = std::size_t{threads_} + 2;
  std::vector<std::unique_ptr<Block>> blocks;
  for (std::size_t slot = 0; slot < slots; ++slot)
    blocks.push_back(std::make_unique<Block>(decoding_, table_, blockBytes_));
  WorkQueue queue(threads_);  // after the blocks, so that its threads end before them

  HeldLine held(reader_);
  std::array<char, 4> carry{};
  std::size_t carrySize = 0;
  std::uint64_t lineFeeds = 0;
  std::size_t filled = 0;
  std::size_t written = 0;
  bool ended = false;
  bool wanted = true;
  int error = 0;
  DecodeFault& fault = outcome_.fault;
  while (wanted && fault.kind == DecodeFault::Kind::none) {
    while (!ended && filled - written < slots) {
      Block& block = *blocks[filled % slots];
      std::memcpy(block.raw.data(), carry.data(), carrySize);
      const BlockRead got = readBlock(fd_, std::span(block.raw).subspan(carrySize, blockBytes_));
      const std::size_t size = carrySize + got.size;
      ended = got.ended;
      error = got.error;
      // At the end everything goes: a character cut off there is for the decoder to find.
      block.size = ended ? size : cutAt(decoding_, {block.raw.data(), size});
      block.last = ended;
      carrySize = size - block.size;
      std::memcpy(carry.data(), block.raw.data() + block.size, carrySize);
      queue.push(block);
      ++filled;
    }
    if (written == filled) break;
    Block& oldest = *blocks[written % slots];
    queue.await(oldest);
    ++written;
    lineFeeds += oldest.lineFeeds;
    wanted = held.pass({oldest.out.data(), oldest.converted.written}, writePipe, &input_);
    const std::string_view rest(oldest.raw.data() + oldest.converted.read,
                                oldest.size - oldest.converted.read);
    if (oldest.converted.invalid || !rest.empty()) {
      // Cut off before the end of the file, a sequence is followed by what cannot go on with
      // it (the first of two high surrogates, the cut falling after the second).
      fault.kind = oldest.converted.invalid || !oldest.last ? DecodeFault::Kind::invalid
                                                            : DecodeFault::Kind::incomplete;
      fault.line = lineFeeds + 1;
      fault.size = std::min({rest.size(), decoding_.unit, fault.bytes.size()});
      std::memcpy(fault.bytes.data(), rest.data(), fault.size);
    }
  }
  outcome_.readError = error;
  if (wanted && fault.kind == DecodeFault::Kind::none && error == 0) held.flush(writePipe, &input_);
  ::close(input_);
}

bool Utf8Watch::checkFrom(long long at) noexcept {
  // Reads of a size that stays in the second-level cache copy fastest. (A mapping would copy
  // nothing, but a file cut short meanwhile would end the process by SIGBUS.)
  std::vector<char> buffer(watchBytes);
  while (at < size_) {
    if (stop_.load(std::memory_order_relaxed)) {
      next_ = at;
      return false;
    }
    const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !check_.feed({buffer.data(), static_cast<std::size_t>(got)})) return true;
    at += got;
  }
  check_.finish();
  return true;
}

Utf8Watch::Utf8Watch(int fd, long long offset, long long size) : fd_(fd), size_(size) {
  thread_ = std::thread([this, offset] {
    // Only on time the readers leave: the main thread finishes what is left when they are done.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    done_ = checkFrom(offset);
  });
}

std::uint64_t Utf8Watch::finish(bool complete) noexcept {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (!complete) return 0;
  if (!done_) {
    stop_ = false;
    done_ = checkFrom(next_);
  }
  return check_.illFormedLine();
}

}  // namespace quorbel::batch
