// SPDX-License-Identifier: MIT
// The page's floor in WebAssembly, for bench/web_bench.mjs only (the page's own module exports
// what the page needs): finds every line end of a piece, as any reading of the file into lines
// must, with the search the readers use (web/simd_memchr.cpp, linked in as the page links it).
#include <cstddef>
#include <string_view>

namespace {
// As large as the page's input buffer: each piece the page reads fits.
constexpr std::size_t inputSize = std::size_t{1024} * 1024;
alignas(16) char input[inputSize];
}  // namespace

// Where the next piece goes, and how large it may be.
extern "C" __attribute__((export_name("floor_input"))) char* floorInput() { return input; }
extern "C" __attribute__((export_name("floor_input_size"))) std::size_t floorInputSize() {
  return inputSize;
}

// How many line ends the piece at floor_input holds.
extern "C" __attribute__((export_name("floor_count_lines"))) std::size_t floorCountLines(
    std::size_t size) {
  std::size_t lines = 0;
  for (std::string_view rest(input, size);;) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return lines;
    ++lines;
    rest.remove_prefix(end + 1);
  }
}
