// SPDX-License-Identifier: MIT
// quorbel_label() and quorbel_scores() over character vectors, through R's plain C API: the
// loop reads each string's bytes where R keeps them and calls the library, with no copy. Over a
// long vector other threads score while R's thread reads the strings and stores the labels,
// each a cost of its own as large as the scoring. The other threads call nothing of R's.
// R_CheckUserInterrupt() and R's errors leave a call by a long jump: nothing here has a
// destructor, the memory is R's (vectors, R_alloc), and R_UnwindProtect stops the other
// threads before the jump goes on.
#include "quorbel/quorbel.hpp"

#include <langinfo.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/utf8.hpp"

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Utils.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

namespace {

// How the session's native strings are read: as UTF-8 already (a UTF-8 locale), as the bytes
// they are (the C locale, where R gives bytes above 0x7F no meaning), or converted by R.
enum class Native { utf8, bytes, converted };

Native nativeEncoding() {
  const char* const codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return Native::converted;
  if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) {
    return Native::utf8;
  }
  if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0 ||
      std::strcmp(codeset, "US-ASCII") == 0) {
    return Native::bytes;
  }
  return Native::converted;
}

// A latin1 byte in UTF-8, as R converts it: R reads 0x80 to 0x9F as Windows-1252 does and
// writes the five bytes that Windows-1252 leaves undefined as "<81>" and the like. The table
// is R's own conversion of each byte, made once.
struct Latin1Character {
  std::array<char, 8> bytes;
  unsigned char size;
  bool whiteSpace;  // as the library folds
};
std::array<Latin1Character, 256> latin1Table;
bool latin1TableMade = false;

void makeLatin1Table() {
  if (latin1TableMade) return;
  for (unsigned byte = 0; byte < 256; ++byte) {
    Latin1Character& entry = latin1Table[byte];
    entry = {};
    if (byte == 0) continue;  // no R string holds a zero byte
    const char text = static_cast<char>(byte);
    const void* const top = vmaxget();
    SEXP latin1 = PROTECT(Rf_mkCharLenCE(&text, 1, CE_LATIN1));
    const char* const utf8 = Rf_translateCharUTF8(latin1);
    const std::size_t size = std::strlen(utf8);
    if (size > entry.bytes.size()) {
      Rf_error("quorbel: unexpected conversion of latin1 byte %u", byte);
    }
    std::memcpy(entry.bytes.data(), utf8, size);
    entry.size = static_cast<unsigned char>(size);
    UNPROTECT(1);
    vmaxset(top);
    entry.whiteSpace = quorbel::TrimName(std::string_view(entry.bytes.data(), size)).empty();
  }
  latin1TableMade = true;
}

// A name of a latin1 string: the UTF-8 of its last `count` bytes before `end`, in `buffer`,
// which holds eight bytes for each.
std::string_view latin1Tail(const unsigned char* text, std::size_t end, std::size_t count,
                            char* buffer) {
  const std::size_t start = end > count ? end - count : 0;
  std::size_t size = 0;
  for (std::size_t at = start; at < end; ++at) {
    const Latin1Character& character = latin1Table[text[at]];
    std::memcpy(buffer + size, character.bytes.data(), character.size);
    size += character.size;
  }
  return {buffer, size};
}

// Work between two looks for an interrupt: bytes read, and a share for each string.
constexpr std::size_t workPerString = 64;
constexpr std::size_t workBetweenChecks = std::size_t{1} << 22;
// A folded name longer than this has its white space at the end trimmed a piece at a time.
constexpr std::size_t foldPiece = std::size_t{1} << 20;

struct Progress {
  std::size_t work = 0;
  void add(std::size_t amount) {
    work += amount;
    if (work >= workBetweenChecks) {
      work = 0;
      R_CheckUserInterrupt();
    }
  }
};

// The folded scores of UTF-8 text, looking for an interrupt while trimming a long run of white
// space at its end. A piece starts on a byte that begins a character, so it holds only whole
// characters of the name, and when it is all white space it can be cut off.
quorbel::Scores foldedScores(std::string_view name, Progress& progress) {
  while (name.size() > foldPiece) {
    std::size_t start = name.size() - foldPiece;
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0U) == 0x80U) {
      ++start;
    }
    const std::string_view piece = name.substr(start);
    if (piece.empty() || !quorbel::TrimName(piece).empty()) break;
    name = name.substr(0, start);
    progress.add(piece.size());
  }
  progress.add(name.size() < foldPiece ? name.size() : foldPiece);
  return quorbel::ScoreFoldedName(name);
}

// One call's work, shared by R's thread and up to two scoring threads through a ring of slots:
// R's thread fills the slots of the strings [0, read) in order, the scoring threads score them
// a step at a time, taking the steps in turn, and R's thread stores the answers of the steps
// done, in order, only then reusing their slots. A slot waiting to be scored holds the name's
// last bytes packed (or, folded, a view of its UTF-8), so that the scoring threads read the
// ring in order and never R's strings, which lie all over the heap; a string that R's thread
// answered itself (NA, and the strings it converts) waits for nothing. The scoring threads
// write the scores, or the label's position, where R's thread reads only those. Two of them,
// because each step's slots reach a scoring thread's core from R's thread's, which costs about
// as much as the scoring. Plain data and atomics, nothing to destroy.
constexpr R_xlen_t ringSize = R_xlen_t{1} << 14;
constexpr R_xlen_t ringMask = ringSize - 1;
constexpr R_xlen_t step = 1024;  // slots between two hand-overs
constexpr int maxScorers = 2;
constexpr unsigned char missingPosition = 3;
constexpr unsigned char pendingPosition = 4;  // the slot waits for a scoring thread

// On a cache line of its own, apart from what the other threads write.
struct alignas(64) Counter {
  std::atomic<R_xlen_t> value;
};

struct Job {
  const SEXP* strings;
  R_xlen_t count;
  Native native;
  bool fold;
  std::string_view* views;   // the ring's folded names
  std::uint64_t* lastBytes;  // the ring's names as their last bytes, packed, when not folded
  unsigned char* positions;  // the ring's label positions, or pendingPosition
  // The answers: labels into `labels`, or scores into `female` and `male`.
  SEXP labels;
  std::array<SEXP, 4> chosen;  // the three labels and NA
  int* female;
  int* male;
  std::array<pthread_t, maxScorers> threads;
  int scorers;  // started
  int stride;   // the scoring threads wanted, each taking every stride-th step
  // Each on a cache line of its own, apart from what the other threads write.
  alignas(64) Progress progress;
  Counter read;
  Counter stop;
  Counter started;  // the scoring threads' numbers, handed out
  // Scoring thread k takes the steps k, k + stride, ...: the next it will take, so that those
  // before are done.
  std::array<Counter, maxScorers> next;
};

// The answer for string i: its label's position in the ring (which says, for scores too, that
// it is no longer pending), and its scores in place.
inline void answer(Job& job, R_xlen_t i, quorbel::Scores scores) {
  job.positions[i & ringMask] = static_cast<unsigned char>(quorbel::LabelPosition(scores));
  if (job.labels == nullptr) {
    job.female[i] = scores.oestrogen;
    job.male[i] = scores.testosteron;
  }
}

// A wait for another thread: short pauses that keep the core, since giving it up (sched_yield)
// on a busy machine can lose it for a whole time slice; but after many, the core given up each
// time, so that on a machine with more threads than cores the thread waited for can run.
class Wait {
 public:
  // Whether the wait has stalled: the core given up again and again for a while, far longer
  // than the other thread takes for a step when it runs.
  bool once() {
    if (pauses_ < pausesBeforeYielding) {
      ++pauses_;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
      return false;
    }
    sched_yield();
    const auto now = secondsNow();
    if (yieldedAt_ < 0) yieldedAt_ = now;
    return now - yieldedAt_ > stalledAfter;
  }
  void over() {
    pauses_ = 0;
    yieldedAt_ = -1;
  }

 private:
  static double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
  }
  static constexpr unsigned pausesBeforeYielding = 1U << 8;
  static constexpr double stalledAfter = 0.005;
  unsigned pauses_ = 0;
  double yieldedAt_ = -1;
};

// Scores the strings [from, to) that wait in the ring. Folded names may each be long: a stop
// is looked for between them, by the bytes trimmed.
void scoreSlots(Job& job, R_xlen_t from, R_xlen_t to) {
  const unsigned char* const positions = job.positions;
  if (job.fold) {
    const std::string_view* const views = job.views;
    std::size_t work = 0;
    for (R_xlen_t i = from; i < to; ++i) {
      if (positions[i & ringMask] != pendingPosition) continue;
      answer(job, i, quorbel::ScoreFoldedName(views[i & ringMask]));
      work += views[i & ringMask].size();
      if (work >= workBetweenChecks) {
        if (job.stop.value.load(std::memory_order_relaxed) != 0) return;
        work = 0;
      }
    }
    return;
  }
  const std::uint64_t* const lastBytes = job.lastBytes;
  for (R_xlen_t i = from; i < to; ++i) {
    if (positions[i & ringMask] != pendingPosition) continue;
    answer(job, i, quorbel::ScoreLastBytes(lastBytes[i & ringMask]));
  }
}

void* scoringThread(void* data) {
  Job& job = *static_cast<Job*>(data);
  const auto number = static_cast<int>(job.started.value.fetch_add(1));
  const R_xlen_t count = job.count;
  for (R_xlen_t piece = number; piece * step < count; piece += job.stride) {
    const R_xlen_t from = piece * step;
    const R_xlen_t to = from + step < count ? from + step : count;
    Wait wait;
    while (job.read.value.load(std::memory_order_acquire) < to) {
      if (job.stop.value.load(std::memory_order_relaxed) != 0) return nullptr;
      wait.once();
    }
    scoreSlots(job, from, to);
    job.next[number].value.store(piece + job.stride, std::memory_order_release);
    if (job.stop.value.load(std::memory_order_relaxed) != 0) return nullptr;
  }
  return nullptr;
}

// Stops and joins the scoring threads, and clears the stop, so that R's thread, when it goes on
// alone, scores long folded names to the end.
void stopScoringThreads(Job& job) {
  job.stop.value.store(1, std::memory_order_relaxed);
  for (int k = 0; k < job.scorers; ++k) pthread_join(job.threads[k], nullptr);
  job.scorers = 0;
  job.stop.value.store(0, std::memory_order_relaxed);
}

// A vector shorter than this is scored in R's thread alone: starting a thread costs more.
constexpr R_xlen_t threadedFrom = R_xlen_t{1} << 15;

// Starts the scoring threads that the call's length and the cores it may use are worth: one
// for each core besides R's thread's, up to two.
void startScoringThreads(Job& job) {
  job.scorers = 0;
  if (job.count < threadedFrom) return;
  cpu_set_t cores;
  const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  job.stride = usable - 1 < maxScorers ? usable - 1 : maxScorers;
  for (int k = 0; k < maxScorers; ++k) job.next[k].value.store(k);
  for (int k = 0; k < job.stride; ++k) {
    if (pthread_create(&job.threads[k], nullptr, scoringThread, &job) != 0) {
      // R's thread scores alone, from the start.
      stopScoringThreads(job);
      return;
    }
    job.scorers = k + 1;
  }
}

// Where the steps are done: up to the first that a scoring thread has yet to finish.
R_xlen_t scoredUpTo(const Job& job) {
  R_xlen_t first = job.next[0].value.load(std::memory_order_acquire);
  for (int k = 1; k < job.stride; ++k) {
    const R_xlen_t next = job.next[k].value.load(std::memory_order_acquire);
    if (next < first) first = next;
  }
  return first * step;
}

// The scores of a string that R's thread answers itself, as the library reads its UTF-8.
quorbel::Scores convertedScores(Job& job, SEXP string, cetype_t encoding, const char* text,
                                std::size_t size) {
  if (encoding == CE_NATIVE) {
    // R converts from the locale's encoding (and returns ASCII as it is).
    const void* const top = vmaxget();
    const char* const utf8 = Rf_translateCharUTF8(string);
    const std::string_view name(utf8, std::strlen(utf8));
    job.progress.add(size);
    const quorbel::Scores scores =
        job.fold ? foldedScores(name, job.progress) : quorbel::ScoreName(name);
    vmaxset(top);
    return scores;
  }
  if (encoding == CE_LATIN1) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
    if (!job.fold) {
      std::array<char, 8 * quorbel::decisiveBytes> buffer;
      return quorbel::ScoreName(latin1Tail(bytes, size, quorbel::decisiveBytes, buffer.data()));
    }
    std::size_t end = size;
    while (end > 0 && latin1Table[bytes[end - 1]].whiteSpace) {
      --end;
      if ((size - end) % foldPiece == 0) job.progress.add(foldPiece);
    }
    std::array<char, 8 * quorbel::foldDecisiveBytes> buffer;
    return quorbel::ScoreFoldedName(
        latin1Tail(bytes, end, quorbel::foldDecisiveBytes, buffer.data()));
  }
  // A long folded name, trimmed here, where an interrupt is seen.
  return foldedScores(std::string_view(text, size), job.progress);
}

// Whether the bytes that decide a name's scores (its last eight, the library's decisiveBytes
// and two more, as PackedEnd packs them) are ASCII.
static_assert(quorbel::decisiveBytes <= 8);
inline bool asciiEnd(std::uint64_t lastBytes) { return (lastBytes & 0x8080808080808080U) == 0; }

// Fills the slot of string i, in R's thread: UTF-8, "bytes" (scored as the bytes they are) and
// native strings read as they are go to a scoring thread, the rest are answered here.
void fillSlot(Job& job, R_xlen_t i) {
  SEXP string = job.strings[i];
  unsigned char& position = job.positions[i & ringMask];
  if (string == NA_STRING) {
    position = missingPosition;
    if (job.labels == nullptr) {
      job.female[i] = NA_INTEGER;
      job.male[i] = NA_INTEGER;
    }
    return;
  }
  const char* const text = R_CHAR(string);
  const auto size = static_cast<std::size_t>(LENGTH(string));
  // Most names end in ASCII, which reads alike in every encoding but a multibyte locale's
  // (where ASCII bytes may end a character), so that their mark need not be looked up.
  const std::string_view name(text, size);
  if (!job.fold) {
    const std::uint64_t lastBytes = quorbel::utf8::PackedEnd(name);
    if (job.native != Native::converted && asciiEnd(lastBytes)) {
      job.lastBytes[i & ringMask] = lastBytes;
      position = pendingPosition;
      return;
    }
  }
  const cetype_t encoding = Rf_getCharCE(string);
  const bool asItIs = encoding == CE_UTF8 || encoding == CE_BYTES ||
                      (encoding == CE_NATIVE && job.native != Native::converted);
  if (asItIs && !job.fold) {
    job.lastBytes[i & ringMask] = quorbel::utf8::PackedEnd(name);
    position = pendingPosition;
    return;
  }
  if (asItIs && size <= foldPiece) {
    job.progress.add(size);
    job.views[i & ringMask] = name;
    position = pendingPosition;
    return;
  }
  // Answered here: the position is the label's, or (for scores) no longer pending.
  position = missingPosition;
  answer(job, i, convertedScores(job, string, asItIs ? CE_UTF8 : encoding, text, size));
}

// How far ahead of the loop a string is fetched into the cache, and where its bytes begin (the
// same for every CHARSXP, measured once): the strings lie all over R's heap, and the loop does
// enough between two of them that the processor reads too few ahead by itself. A prefetch is
// only a hint, never a read.
constexpr R_xlen_t fetchAhead = 16;
constexpr R_xlen_t ringAhead = 64;
std::ptrdiff_t bytesOffset = 0;

inline void fetchString(SEXP string) {
  const char* const at = reinterpret_cast<const char*>(string);
  __builtin_prefetch(at);
  __builtin_prefetch(at + bytesOffset + 8);
}

// Fetching a ring's slot ahead for writing takes it from the other core before the store waits
// for it (PREFETCHW; an x86-64 processor without it runs it as a no-op).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORBEL_FETCH_FOR_WRITING __attribute__((target("prfchw")))
#else
#define QUORBEL_FETCH_FOR_WRITING
#endif

// Fills the slots of the strings [from, to), at most a step, in R's thread. Most are not
// folded, in a UTF-8 (or C) session: those are packed here, and the rest go through fillSlot.
// Only a latin1 string is packed otherwise, the UTF-8 of its end, and only a string whose end
// is not ASCII may be one: those are noted as they pass, with no branch (which would often
// guess wrong), and their marks looked up after the loop, their strings still in the cache.
QUORBEL_FETCH_FOR_WRITING void fillSlots(Job& job, R_xlen_t from, R_xlen_t to) {
  const SEXP* const strings = job.strings;
  std::uint64_t* const lastBytes = job.lastBytes;
  unsigned char* const positions = job.positions;
  const R_xlen_t fetchTo = job.count - fetchAhead;
  const bool quick = !job.fold && job.native != Native::converted;
  std::array<R_xlen_t, step> notAscii;
  std::size_t noted = 0;
  for (R_xlen_t i = from; i < to; ++i) {
    if (i < fetchTo) fetchString(strings[i + fetchAhead]);
    // The ring's slots ahead were last read by a scoring thread, whose core holds them.
    if (quick) __builtin_prefetch(&lastBytes[(i + ringAhead) & ringMask], 1);
    __builtin_prefetch(&positions[(i + 2 * ringAhead) & ringMask], 1);
    SEXP string = strings[i];
    if (quick && string != NA_STRING) {
      const std::uint64_t packed = quorbel::utf8::PackedEnd(
          std::string_view(R_CHAR(string), static_cast<std::size_t>(LENGTH(string))));
      lastBytes[i & ringMask] = packed;
      positions[i & ringMask] = pendingPosition;
      notAscii[noted] = i;
      noted += asciiEnd(packed) ? 0 : 1;
      continue;
    }
    fillSlot(job, i);
  }
  for (std::size_t k = 0; k < noted; ++k) {
    const R_xlen_t i = notAscii[k];
    SEXP string = strings[i];
    if (Rf_getCharCE(string) != CE_LATIN1) continue;
    // latin1: the UTF-8 of its decisive bytes, packed here and scored there.
    std::array<char, 8 * quorbel::decisiveBytes> buffer;
    lastBytes[i & ringMask] = quorbel::utf8::PackedEnd(latin1Tail(
        reinterpret_cast<const unsigned char*>(R_CHAR(string)),
        static_cast<std::size_t>(LENGTH(string)), quorbel::decisiveBytes, buffer.data()));
  }
  job.progress.add(workPerString * static_cast<std::size_t>(to - from));
}

// Stores the labels [from, to), in R's thread.
void storeLabels(Job& job, R_xlen_t from, R_xlen_t to) {
  if (job.labels == nullptr) return;
  const unsigned char* const positions = job.positions;
  for (R_xlen_t i = from; i < to; ++i) {
    __builtin_prefetch(&positions[(i + 2 * ringAhead) & ringMask]);
    SET_STRING_ELT(job.labels, i, job.chosen[positions[i & ringMask]]);
  }
}

SEXP run(void* data) {
  Job& job = *static_cast<Job*>(data);
  if (job.fold) {
    job.views = reinterpret_cast<std::string_view*>(
        R_alloc(static_cast<std::size_t>(ringSize), sizeof(std::string_view)));
  } else {
    job.lastBytes = reinterpret_cast<std::uint64_t*>(
        R_alloc(static_cast<std::size_t>(ringSize), sizeof(std::uint64_t)));
  }
  job.positions = reinterpret_cast<unsigned char*>(R_alloc(static_cast<std::size_t>(ringSize), 1));
  startScoringThreads(job);
  Wait wait;
  R_xlen_t read = 0;
  R_xlen_t stored = 0;
  while (stored < job.count) {
    // Fill what the ring has room for, a step at a time.
    const R_xlen_t room = stored + ringSize < job.count ? stored + ringSize : job.count;
    const R_xlen_t end = read + step < room ? read + step : room;
    const R_xlen_t from = read;
    fillSlots(job, read, end);
    read = end;
    R_xlen_t done = 0;
    if (job.scorers > 0) {
      job.read.value.store(read, std::memory_order_release);
      done = scoredUpTo(job);
      if (done > read) done = read;
    } else {
      scoreSlots(job, from, read);
      done = read;
    }
    if (done == stored && read == room) {
      // Waiting for the scoring threads, which are behind: an interrupt is looked for every
      // 1024 waits, which may each give the core up.
      job.progress.add(workBetweenChecks / 1024);
      if (wait.once() && job.scorers > 0) {
        // The machine has more threads than cores, and a scoring thread waits for a core: R's
        // thread goes on alone, scoring what the scoring threads left.
        stopScoringThreads(job);
        scoreSlots(job, stored, read);
      }
      continue;
    }
    wait.over();
    storeLabels(job, stored, done);
    stored = done;
  }
  stopScoringThreads(job);
  return R_NilValue;
}

void cleanUp(void* data, Rboolean jump) {
  if (jump != FALSE) stopScoringThreads(*static_cast<Job*>(data));
}

// Scores every string of x into the job's answers.
void scoreAll(SEXP x, SEXP fold, Job& job) {
  if (TYPEOF(x) != STRSXP) Rf_error("quorbel: x must be a character vector");
  if (TYPEOF(fold) != LGLSXP || XLENGTH(fold) != 1 || LOGICAL(fold)[0] == NA_LOGICAL) {
    Rf_error("quorbel: fold must be TRUE or FALSE");
  }
  makeLatin1Table();
  bytesOffset = R_CHAR(NA_STRING) - reinterpret_cast<const char*>(NA_STRING);
  job.strings = STRING_PTR_RO(x);
  job.count = XLENGTH(x);
  job.native = nativeEncoding();
  job.fold = LOGICAL(fold)[0] != 0;
  job.read.value.store(0);
  job.stop.value.store(0);
  job.started.value.store(0);
  job.scorers = 0;
  SEXP token = PROTECT(R_MakeUnwindCont());
  R_UnwindProtect(run, &job, cleanUp, &job, token);
  UNPROTECT(1);
}

void keepNames(SEXP from, SEXP to) {
  SEXP names = Rf_getAttrib(from, R_NamesSymbol);
  if (Rf_isNull(names) == FALSE) Rf_setAttrib(to, R_NamesSymbol, names);
}

}  // namespace

extern "C" {

SEXP quorbel_label_(SEXP x, SEXP labelList, SEXP fold) {
  if (TYPEOF(labelList) != STRSXP || XLENGTH(labelList) != 1 ||
      STRING_ELT(labelList, 0) == NA_STRING) {
    Rf_error("quorbel: labels must be one string, such as \"m,w,n\"");
  }
  const char* const list = Rf_translateCharUTF8(STRING_ELT(labelList, 0));
  const quorbel::Labels labels = quorbel::LabelsFrom(list);
  SEXP answers = PROTECT(Rf_allocVector(STRSXP, 3));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SET_STRING_ELT(answers, static_cast<R_xlen_t>(i),
                   Rf_mkCharLenCE(labels[i].data(), static_cast<int>(labels[i].size()), CE_UTF8));
  }
  SEXP result = PROTECT(Rf_allocVector(STRSXP, TYPEOF(x) == STRSXP ? XLENGTH(x) : 0));
  Job job{};
  job.labels = result;
  job.chosen = {STRING_ELT(answers, 0), STRING_ELT(answers, 1), STRING_ELT(answers, 2), NA_STRING};
  scoreAll(x, fold, job);
  keepNames(x, result);
  UNPROTECT(2);
  return result;
}

SEXP quorbel_scores_(SEXP x, SEXP fold) {
  const R_xlen_t count = TYPEOF(x) == STRSXP ? XLENGTH(x) : 0;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP oestrogen = Rf_allocVector(INTSXP, count);
  SET_VECTOR_ELT(result, 0, oestrogen);
  SEXP testosteron = Rf_allocVector(INTSXP, count);
  SET_VECTOR_ELT(result, 1, testosteron);
  Job job{};
  job.labels = nullptr;
  job.female = INTEGER(oestrogen);
  job.male = INTEGER(testosteron);
  scoreAll(x, fold, job);
  UNPROTECT(1);
  return result;
}

// The one symbol the shared object exports (it is built with hidden visibility).
attribute_visible void R_init_quorbel(DllInfo* dll) {
  static const R_CallMethodDef methods[] = {
      {"quorbel_label_", reinterpret_cast<DL_FUNC>(&quorbel_label_), 3},
      {"quorbel_scores_", reinterpret_cast<DL_FUNC>(&quorbel_scores_), 2},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

}  // extern "C"
