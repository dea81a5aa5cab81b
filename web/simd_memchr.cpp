// SPDX-License-Identifier: MIT
// memchr with WebAssembly's 128-bit vectors, in place of the C library's, which goes a word at a
// time: the readers find every line end (and every quote in a quoted field) with it, so it is
// much of what labelling a file costs in the page. Linked before the C library, it is the one
// that the readers and libc++'s string_view::find call.
#include <wasm_simd128.h>

#include <cstddef>

namespace {

const unsigned char* firstMatch(const unsigned char* block, v128_t wanted) {
  const auto mask =
      static_cast<unsigned>(wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(block), wanted)));
  return mask != 0 ? block + __builtin_ctz(mask) : nullptr;
}

}  // namespace

extern "C" void* memchr(const void* source, int byte, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(source);
  const auto wanted = static_cast<unsigned char>(byte);
  if (size < 16) {
    for (; size > 0; --size, ++at) {
      if (*at == wanted) return const_cast<unsigned char*>(at);
    }
    return nullptr;
  }
  const v128_t splat = wasm_i8x16_splat(static_cast<signed char>(wanted));
  // Most searches end within a line of a name or two: the first block alone first.
  if (const unsigned char* found = firstMatch(at, splat)) return const_cast<unsigned char*>(found);
  const unsigned char* const last = at + size - 16;  // the last full block, overlapping
  at += 16;
  // Four blocks a step while they fit, tested together, then one block a step.
  for (; at + 64 <= last + 16; at += 64) {
    const v128_t any = wasm_v128_or(wasm_v128_or(wasm_i8x16_eq(wasm_v128_load(at), splat),
                                                 wasm_i8x16_eq(wasm_v128_load(at + 16), splat)),
                                    wasm_v128_or(wasm_i8x16_eq(wasm_v128_load(at + 32), splat),
                                                 wasm_i8x16_eq(wasm_v128_load(at + 48), splat)));
    if (wasm_v128_any_true(any)) break;
  }
  for (; at < last; at += 16) {
    if (const unsigned char* found = firstMatch(at, splat))
      return const_cast<unsigned char*>(found);
  }
  const unsigned char* found = firstMatch(last, splat);
  return const_cast<unsigned char*>(found);
}
