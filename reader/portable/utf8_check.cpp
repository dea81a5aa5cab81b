// SPDX-License-Identifier: MIT
#include "quorbel/reader/utf8_check.hpp"

#include <array>
#include <cstddef>

#include "quorbel/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace quorbel::batch {

namespace {

// A byte automaton over Unicode's table of well-formed sequences, each state a bit offset into
// its byte's row, so that a step is one shift: the state after `byte` is
// (rows[byte] >> state) & 63.
enum : unsigned {
  between = 0,
  illFormed = 6,
  oneMore = 12,
  twoMore = 18,
  threeMore = 24,
  afterE0 = 30,  // A0..BF, then one more
  afterED = 36,  // 80..9F, then one more
  afterF0 = 42,  // 90..BF, then two more
  afterF4 = 48,  // 80..8F, then two more
};

// The four lead bytes whose second byte lies in a narrower range than a continuation's, by
// the library's rule: E0 and F0 raise its low end, ED and F4 lower its high end.
constexpr unsigned char leadE0 = 0xE0;
constexpr unsigned char leadED = 0xED;
constexpr unsigned char leadF0 = 0xF0;
constexpr unsigned char leadF4 = 0xF4;
constexpr utf8::Lead afterE0Range = utf8::LeadOf(leadE0);
constexpr utf8::Lead afterEDRange = utf8::LeadOf(leadED);
constexpr utf8::Lead afterF0Range = utf8::LeadOf(leadF0);
constexpr utf8::Lead afterF4Range = utf8::LeadOf(leadF4);

// The state after a lead byte, from the length and second-byte range that the rule gives it.
constexpr unsigned stateAfterLead(unsigned char byte) {
  const utf8::Lead lead = utf8::LeadOf(byte);
  switch (lead.length) {
    case 1:
      return between;
    case 2:
      return oneMore;
    case 3:
      if (byte == leadE0) return afterE0;
      return byte == leadED ? afterED : twoMore;
    case 4:
      if (byte == leadF0) return afterF0;
      return byte == leadF4 ? afterF4 : threeMore;
    default:
      return illFormed;
  }
}

constexpr std::array<std::uint64_t, 256> makeRows() {
  std::array<std::uint64_t, 256> rows{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto value = static_cast<unsigned char>(byte);
    const auto next = [&](unsigned state, unsigned after) {
      rows[byte] |= std::uint64_t{after} << state;
    };
    const bool continuation = utf8::IsContinuation(value);
    next(between, stateAfterLead(value));
    next(illFormed, illFormed);
    next(oneMore, continuation ? between : illFormed);
    next(twoMore, continuation ? oneMore : illFormed);
    next(threeMore, continuation ? twoMore : illFormed);
    next(afterE0, utf8::MayFollow(afterE0Range, value) ? oneMore : illFormed);
    next(afterED, utf8::MayFollow(afterEDRange, value) ? oneMore : illFormed);
    next(afterF0, utf8::MayFollow(afterF0Range, value) ? twoMore : illFormed);
    next(afterF4, utf8::MayFollow(afterF4Range, value) ? twoMore : illFormed);
  }
  return rows;
}

constexpr std::array<std::uint64_t, 256> rows = makeRows();

// The wide kernels read lead bytes by their high bits: from twoFrom one continuation follows,
// from threeFrom two, from fourFrom three; C0, C1 and from noLeadFrom up lead nothing; and only
// the four leads above narrow their second byte, at one end each. That is the library's rule,
// which this checks for every byte.
constexpr unsigned char twoFrom = utf8::leadMarks[2];
constexpr unsigned char threeFrom = utf8::leadMarks[3];
constexpr unsigned char fourFrom = utf8::leadMarks[4];
constexpr unsigned char noLeadFrom = 0xF5;
constexpr unsigned char overlongC0 = 0xC0;  // and C1: or-ed with 1, both are C1

constexpr bool kernelsReadTheRule() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto value = static_cast<unsigned char>(byte);
    unsigned length = 1;
    if (value >= 0x80) length = 0;
    if (value >= twoFrom) length = 2;
    if (value >= threeFrom) length = 3;
    if (value >= fourFrom) length = 4;
    if ((value | 1U) == (overlongC0 | 1U) || value >= noLeadFrom) length = 0;
    const utf8::Lead lead = utf8::LeadOf(value);
    if (lead.length != length) return false;
    const bool narrowed = value == leadE0 || value == leadED || value == leadF0 || value == leadF4;
    if (length >= 2 && !narrowed && (lead.low != 0x80 || lead.high != 0xBF)) return false;
  }
  return afterE0Range.high == 0xBF && afterF0Range.high == 0xBF && afterEDRange.low == 0x80 &&
         afterF4Range.low == 0x80;
}
static_assert(kernelsReadTheRule(), "the wide kernels read lead bytes otherwise than the library");

#if defined(__SSE2__)
// SSE2 is in every x86-64 processor; elsewhere the automaton alone does the work.
constexpr std::ptrdiff_t block = 16;

// The bytes of the 16 at `at` that are not well-formed, given that the bytes before are and
// that the lead of a character still open lies within the three before `at`: each byte must be
// a continuation exactly when a lead byte before it asks for one, with Unicode's narrower second
// bytes after E0, ED, F0 and F4 and no C0, C1 or F5..FF. No branch: mixed text would mispredict.
__m128i wrongBytes(const unsigned char* at) {
  const auto load = [](const unsigned char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  const auto all = [](int byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  const auto atLeast = [&](__m128i value, int bound) {  // unsigned
    return _mm_cmpeq_epi8(_mm_subs_epu8(all(bound), value), _mm_setzero_si128());
  };
  const __m128i bytes = load(at);
  const __m128i before1 = load(at - 1);
  const __m128i before2 = load(at - 2);
  const __m128i before3 = load(at - 3);
  const __m128i continuation = _mm_cmplt_epi8(bytes, all(twoFrom - 256));
  const __m128i wanted =
      _mm_or_si128(_mm_or_si128(atLeast(before1, twoFrom), atLeast(before2, threeFrom)),
                   atLeast(before3, fourFrom));
  __m128i wrong = _mm_xor_si128(continuation, wanted);
  wrong = _mm_or_si128(wrong, atLeast(bytes, noLeadFrom));
  wrong = _mm_or_si128(wrong, _mm_cmpeq_epi8(_mm_or_si128(bytes, all(1)), all(overlongC0 | 1)));
  // Second bytes are continuations here (else they are wrong already), so signed compares do.
  const auto after = [&](int lead, __m128i outside) {
    return _mm_and_si128(_mm_cmpeq_epi8(before1, all(lead)), outside);
  };
  wrong = _mm_or_si128(wrong, after(leadE0, _mm_cmplt_epi8(bytes, all(afterE0Range.low - 256))));
  wrong = _mm_or_si128(wrong, after(leadED, _mm_cmpgt_epi8(bytes, all(afterEDRange.high - 256))));
  wrong = _mm_or_si128(wrong, after(leadF0, _mm_cmplt_epi8(bytes, all(afterF0Range.low - 256))));
  wrong = _mm_or_si128(wrong, after(leadF4, _mm_cmpgt_epi8(bytes, all(afterF4Range.high - 256))));
  return wrong;
}

// Line feeds counted a byte lane at a time, added up before a lane can overflow.
class LineFeedLanes {
 public:
  void add(const unsigned char* at, std::uint64_t& total) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Each line feed's lane is all ones, -1: subtracted, it counts one.
    lanes_ = _mm_sub_epi8(lanes_, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    if (++blocks_ == 255) drain(total);
  }
  void drain(std::uint64_t& total) {
    const __m128i sums = _mm_sad_epu8(lanes_, _mm_setzero_si128());
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    lanes_ = _mm_setzero_si128();
    blocks_ = 0;
  }

 private:
  __m128i lanes_ = _mm_setzero_si128();
  unsigned blocks_ = 0;
};
// Whether the 64 bytes at `at`, and the byte before them, are all ASCII: then they are
// well-formed, and no character was left open before them (its last byte would not be ASCII).
bool asciiRun(const unsigned char* at) {
  const auto load = [](const unsigned char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  const __m128i any =
      _mm_or_si128(_mm_or_si128(_mm_or_si128(load(at - 1), load(at)), load(at + block)),
                   _mm_or_si128(load(at + 2 * block), load(at + 3 * block)));
  return _mm_movemask_epi8(any) == 0;
}

// Checks blocks from `at` while they are well-formed; returns where it stopped (at a block
// that is not, or before the last bytes, too few for one). Runs of ASCII are skipped four
// blocks at a time: a branch per four blocks costs little where most blocks are mixed, and
// most files are largely ASCII.
const unsigned char* wellFormedBlocks(const unsigned char* at, const unsigned char* end,
                                      std::uint64_t& total) {
  LineFeedLanes lineFeeds;
  while (end - at >= 4 * block) {
    if (asciiRun(at)) {
      for (const unsigned char* const stop = at + 4 * block; at < stop; at += block)
        lineFeeds.add(at, total);
      continue;
    }
    for (const unsigned char* const stop = at + 4 * block; at < stop; at += block) {
      if (_mm_movemask_epi8(wrongBytes(at)) != 0) {
        lineFeeds.drain(total);
        return at;
      }
      lineFeeds.add(at, total);
    }
  }
  for (; end - at >= block; at += block) {
    if (_mm_movemask_epi8(wrongBytes(at)) != 0) break;
    lineFeeds.add(at, total);
  }
  lineFeeds.drain(total);
  return at;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(QUORBEL_READER_SSE2_ONLY)
#define QUORBEL_BATCH_AVX2 1
// The same with 32 bytes at a time, on processors that have AVX2 (written out: a lambda
// would not be compiled for it).
__attribute__((target("avx2"))) const unsigned char* wellFormedBlocksAvx2(const unsigned char* at,
                                                                          const unsigned char* end,
                                                                          std::uint64_t& total) {
  constexpr std::ptrdiff_t wide = 32;
  const __m256i zero = _mm256_setzero_si256();
  __m256i lanes = zero;
  unsigned blocks = 0;
  const auto drain = [](__m256i counts) __attribute__((target("avx2"))) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  };
  for (; end - at >= wide; at += wide) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
    const __m256i before3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 3));
    const __m256i continuation =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(twoFrom)), bytes);
    const __m256i wanted = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_cmpeq_epi8(
                _mm256_subs_epu8(_mm256_set1_epi8(static_cast<char>(twoFrom)), before1), zero),
            _mm256_cmpeq_epi8(
                _mm256_subs_epu8(_mm256_set1_epi8(static_cast<char>(threeFrom)), before2), zero)),
        _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_set1_epi8(static_cast<char>(fourFrom)), before3),
                          zero));
    __m256i wrong = _mm256_xor_si256(continuation, wanted);
    wrong = _mm256_or_si256(
        wrong, _mm256_cmpeq_epi8(
                   _mm256_subs_epu8(_mm256_set1_epi8(static_cast<char>(noLeadFrom)), bytes), zero));
    wrong = _mm256_or_si256(wrong,
                            _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(1)),
                                              _mm256_set1_epi8(static_cast<char>(overlongC0 | 1))));
    wrong = _mm256_or_si256(
        wrong,
        _mm256_and_si256(
            _mm256_cmpeq_epi8(before1, _mm256_set1_epi8(static_cast<char>(leadE0))),
            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(afterE0Range.low)), bytes)));
    wrong = _mm256_or_si256(
        wrong,
        _mm256_and_si256(
            _mm256_cmpeq_epi8(before1, _mm256_set1_epi8(static_cast<char>(leadED))),
            _mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(static_cast<char>(afterEDRange.high)))));
    wrong = _mm256_or_si256(
        wrong,
        _mm256_and_si256(
            _mm256_cmpeq_epi8(before1, _mm256_set1_epi8(static_cast<char>(leadF0))),
            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(afterF0Range.low)), bytes)));
    wrong = _mm256_or_si256(
        wrong,
        _mm256_and_si256(
            _mm256_cmpeq_epi8(before1, _mm256_set1_epi8(static_cast<char>(leadF4))),
            _mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(static_cast<char>(afterF4Range.high)))));
    if (_mm256_movemask_epi8(wrong) != 0) break;
    lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
    if (++blocks == 255) {
      total += drain(lanes);
      lanes = zero;
      blocks = 0;
    }
  }
  total += drain(lanes);
  return at;
}

bool haveAvx2() {
  static const bool have = static_cast<bool>(__builtin_cpu_supports("avx2"));
  return have;
}
#endif
#endif

}  // namespace

bool Utf8Check::step(unsigned char byte) noexcept {
  const auto next = static_cast<unsigned>((rows[byte] >> state_) & 63U);
  if (next == illFormed) {
    // The sequence began on this line: a line feed that cuts it short is not part of it.
    found_ = lineFeeds_ + 1;
    return false;
  }
  lineFeeds_ += byte == '\n' ? 1 : 0;
  state_ = next;
  return true;
}

bool Utf8Check::feed(std::string_view bytes) noexcept {
  if (found_ != 0) return false;
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = begin + bytes.size();
  const unsigned char* at = begin;
#if defined(__SSE2__)
  // Three bytes of this piece before a block hold the lead of any character still open.
  while (at < end && at - begin < 3)
    if (!step(*at++)) return false;
  if (const unsigned char* const blocksFrom = at; end - at >= block) {
#if defined(QUORBEL_BATCH_AVX2)
    if (haveAvx2()) at = wellFormedBlocksAvx2(at, end, lineFeeds_);
#endif
    at = wellFormedBlocks(at, end, lineFeeds_);
    if (at != blocksFrom) {
      // The automaton's state, from the start of the character that holds at - 1.
      const unsigned char* from = at - 1;
      while (from > at - 4 && utf8::IsContinuation(*from)) --from;
      state_ = between;
      for (; from < at; ++from) state_ = static_cast<unsigned>((rows[*from] >> state_) & 63U);
    }
  }
#endif
  while (at < end)
    if (!step(*at++)) return false;
  return true;
}

void Utf8Check::finish() noexcept {
  if (found_ == 0 && state_ != between) found_ = lineFeeds_ + 1;
  state_ = between;
}

}  // namespace quorbel::batch
