// SPDX-License-Identifier: MIT
// quorbel_label() and quorbel_scores() over character vectors, through R's plain C API: the loop
// reads each string's bytes where R keeps them and calls the library, with no copy and no
// C++ object between the calls into R. R_CheckUserInterrupt() may leave any call here by a
// long jump, so nothing here owns memory but R: what it allocates is R's (vectors, R_alloc).
#include <langinfo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"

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
    const char* const utf8 = Rf_translateCharUTF8(Rf_mkCharLenCE(&text, 1, CE_LATIN1));
    const std::size_t size = std::strlen(utf8);
    if (size > entry.bytes.size()) Rf_error("quorbel: unexpected conversion of latin1 byte %u", byte);
    std::memcpy(entry.bytes.data(), utf8, size);
    entry.size = static_cast<unsigned char>(size);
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

struct Reader {
  Native native;
  bool fold;
  Progress progress;
};

// The scores of one string (not NA) as the library gives them for its UTF-8.
quorbel::Scores scoresOf(SEXP string, Reader& reader) {
  const char* const text = R_CHAR(string);
  const auto size = static_cast<std::size_t>(LENGTH(string));
  cetype_t encoding = Rf_getCharCE(string);
  if (encoding == CE_NATIVE) {
    if (reader.native == Native::converted) {
      // R converts from the locale's encoding (and returns ASCII as it is).
      const void* const top = vmaxget();
      const char* const utf8 = Rf_translateCharUTF8(string);
      const std::string_view name(utf8, std::strlen(utf8));
      reader.progress.add(workPerString + size);
      const quorbel::Scores scores =
          reader.fold ? foldedScores(name, reader.progress) : quorbel::ScoreName(name);
      vmaxset(top);
      return scores;
    }
    encoding = CE_UTF8;  // the bytes as they are, whether UTF-8 or the C locale's bytes
  }
  if (encoding == CE_LATIN1) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
    if (!reader.fold) {
      std::array<char, 8 * quorbel::decisiveBytes> buffer;
      reader.progress.add(workPerString);
      return quorbel::ScoreName(latin1Tail(bytes, size, quorbel::decisiveBytes, buffer.data()));
    }
    std::size_t end = size;
    while (end > 0 && latin1Table[bytes[end - 1]].whiteSpace) {
      --end;
      if ((size - end) % foldPiece == 0) reader.progress.add(foldPiece);
    }
    std::array<char, 8 * quorbel::foldDecisiveBytes> buffer;
    reader.progress.add(workPerString);
    return quorbel::ScoreFoldedName(
        latin1Tail(bytes, end, quorbel::foldDecisiveBytes, buffer.data()));
  }
  // UTF-8, and "bytes", which are scored as the bytes they are.
  const std::string_view name(text, size);
  if (reader.fold) {
    reader.progress.add(workPerString);
    return foldedScores(name, reader.progress);
  }
  reader.progress.add(workPerString);
  return quorbel::ScoreName(name);
}

Reader readerFor(SEXP x, SEXP fold) {
  if (TYPEOF(x) != STRSXP) Rf_error("quorbel: x must be a character vector");
  if (TYPEOF(fold) != LGLSXP || XLENGTH(fold) != 1 || LOGICAL(fold)[0] == NA_LOGICAL) {
    Rf_error("quorbel: fold must be TRUE or FALSE");
  }
  Reader reader{nativeEncoding(), LOGICAL(fold)[0] != 0, {}};
  makeLatin1Table();
  return reader;
}

void keepNames(SEXP from, SEXP to) {
  SEXP names = Rf_getAttrib(from, R_NamesSymbol);
  if (!Rf_isNull(names)) Rf_setAttrib(to, R_NamesSymbol, names);
}

}  // namespace

extern "C" {

SEXP quorbel_label_(SEXP x, SEXP labelList, SEXP fold) {
  Reader reader = readerFor(x, fold);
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
  const std::array<SEXP, 3> chosen = {STRING_ELT(answers, 0), STRING_ELT(answers, 1),
                                      STRING_ELT(answers, 2)};

  const R_xlen_t count = XLENGTH(x);
  SEXP result = PROTECT(Rf_allocVector(STRSXP, count));
  const SEXP* const strings = STRING_PTR_RO(x);
  for (R_xlen_t i = 0; i < count; ++i) {
    const SEXP string = strings[i];
    if (string == NA_STRING) {
      SET_STRING_ELT(result, i, NA_STRING);
      reader.progress.add(workPerString);
      continue;
    }
    SET_STRING_ELT(result, i, quorbel::LabelFor(chosen, scoresOf(string, reader)));
  }
  keepNames(x, result);
  UNPROTECT(2);
  return result;
}

SEXP quorbel_scores_(SEXP x, SEXP fold) {
  Reader reader = readerFor(x, fold);
  const R_xlen_t count = XLENGTH(x);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP oestrogen = Rf_allocVector(INTSXP, count);
  SET_VECTOR_ELT(result, 0, oestrogen);
  SEXP testosteron = Rf_allocVector(INTSXP, count);
  SET_VECTOR_ELT(result, 1, testosteron);
  int* const female = INTEGER(oestrogen);
  int* const male = INTEGER(testosteron);
  const SEXP* const strings = STRING_PTR_RO(x);
  for (R_xlen_t i = 0; i < count; ++i) {
    const SEXP string = strings[i];
    if (string == NA_STRING) {
      female[i] = NA_INTEGER;
      male[i] = NA_INTEGER;
      reader.progress.add(workPerString);
      continue;
    }
    const quorbel::Scores scores = scoresOf(string, reader);
    female[i] = scores.oestrogen;
    male[i] = scores.testosteron;
  }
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
