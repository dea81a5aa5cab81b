# SPDX-License-Identifier: MIT
# The R package beside its floor, nchar(x, type = "bytes"), in one R process: the median of
# alternating rounds over 10^6 (and 10^7) distinct names, each encoding mark, fold = TRUE; the
# R heap and the process after 300 repeated calls; how soon a long call answers SIGINT; and
# the loop's R accessors through Rcpp beside the plain C API that the package uses.
# Usage: Rscript bench/r_bench.R LIBRARY NAMES_FILE [ROUNDS]
# (the bench build runs it as build/bench/r_bench.sh, which fills in the first two).
arguments <- commandArgs(trailingOnly = TRUE)
library(quorbel, lib.loc = arguments[[1]])
rounds <- if (length(arguments) >= 3) as.integer(arguments[[3]]) else 21L

now <- function() as.numeric(Sys.time())
timed <- function(f) {
  gc()
  start <- now()
  f()
  now() - start
}
# The medians of the rounds of each function, run in alternating order.
compare <- function(functions, rounds) {
  times <- matrix(0, rounds, length(functions), dimnames = list(NULL, names(functions)))
  for (round in seq_len(rounds)) {
    order <- if (round %% 2) seq_along(functions) else rev(seq_along(functions))
    for (i in order) times[round, i] <- timed(functions[[i]])
  }
  apply(times, 2, median)
}
report <- function(what, medians, count) {
  floor <- medians[[1]]
  for (name in names(medians)[-1]) {
    cat(sprintf("%-34s %-32s %8.1f ms  %6.1f ns/name  %.2fx the floor (%.1f ms)\n", what, name,
                1000 * medians[[name]], 1e9 * medians[[name]] / count, medians[[name]] / floor,
                1000 * floor))
  }
}

# Distinct names: the first half of one valid name of the shared list joined to the second half
# of another (and, past the pairs there are, to the first half of a third).
shared <- readLines(arguments[[2]], encoding = "UTF-8")
shared <- shared[!grepl("\\", shared, fixed = TRUE) & nchar(shared, allowNA = TRUE) >= 2 &
                   validUTF8(shared)]
distinct_names <- function(count, seed) {
  set.seed(seed)
  half <- nchar(shared) %/% 2
  heads <- substr(shared, 1, half)
  tails <- substr(shared, half + 1, nchar(shared))
  pick <- function(parts, n) parts[sample.int(length(parts), n, TRUE)]
  names <- character(0)
  triples <- FALSE
  while (length(names) < count) {
    n <- count - length(names)
    more <- paste0(pick(heads, n), pick(tails, n))
    if (triples) more <- paste0(pick(heads, n), more)
    before <- length(names)
    names <- unique(c(names, more))
    # When the pairs run out, a third name's first half goes in front.
    if (length(names) - before < n / 10) triples <- TRUE
  }
  names[seq_len(count)]
}

cat(sprintf("R %s, %s, %d rounds, medians\n", getRversion(), Sys.getlocale("LC_CTYPE"), rounds))
x <- distinct_names(1e6, 1)
stopifnot(!anyDuplicated(x), identical(length(quorbel_label(x)), length(x)))
nchar_floor <- function() nchar(x, type = "bytes")
report("10^6 distinct names", compare(list(floor = nchar_floor,
  `quorbel_label(x)` = function() quorbel_label(x),
  `quorbel_scores(x)` = function() quorbel_scores(x),
  `quorbel_label(x, fold = TRUE)` = function() quorbel_label(x, fold = TRUE),
  `match() in a dictionary` = function() match(x, shared)), rounds), length(x))

# Each mark: the same names unmarked, marked UTF-8 or "bytes" (ASCII ones stay unmarked, as R
# keeps them), and those that latin1 holds converted to it.
utf8 <- enc2utf8(x)
Encoding(utf8) <- "UTF-8"
bytes <- x
Encoding(bytes) <- "bytes"
latin1 <- iconv(x, "UTF-8", "latin1")
latin1 <- latin1[!is.na(latin1)]
native <- x
Encoding(native) <- "unknown"
marks <- list(`unmarked (native UTF-8)` = native, `UTF-8` = utf8, bytes = bytes, latin1 = latin1)
for (mark in names(marks)) {
  y <- marks[[mark]]
  share <- mean(Encoding(y) != "unknown")
  report(sprintf("%s (%.0f%% marked)", mark, 100 * share),
         compare(list(floor = function() nchar(y, type = "bytes"),
                      `quorbel_label` = function() quorbel_label(y),
                      `quorbel_label, fold = TRUE` = function() quorbel_label(y, fold = TRUE)),
                 rounds), length(y))
}
rm(native, utf8, bytes, latin1, marks, y)

# 300 calls: neither the R heap nor the process may grow.
heap <- function() sum(gc(full = TRUE)[, "used"] * c(56, 8))
rss <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", status, value = TRUE))) * 1024
}
invisible(quorbel_label(x))
before <- c(heap(), rss())
for (i in 1:300) invisible(quorbel_label(x, fold = i %% 2 == 0))
after <- c(heap(), rss())
cat(sprintf("300 calls over 10^6 names: R heap %+.0f bytes (%.1f MB in use), process %+.0f bytes (RSS %.1f MB)\n",
            after[[1]] - before[[1]], after[[1]] / 1e6, after[[2]] - before[[2]], after[[2]] / 1e6))

# How long after SIGINT a long call returns: another process sends it and notes the time just
# before, two seconds into the call (past the allocation of its answer). A call that ends
# before the signal comes gives NA.
interrupted_after <- function(call, delay = 2) {
  stamp <- tempfile()
  on.exit(unlink(stamp))
  system(sprintf("(sleep %g; date +%%s.%%N > %s.new; mv %s.new %s; kill -INT %d) >/dev/null 2>&1 &",
                 delay, stamp, stamp, stamp, Sys.getpid()))
  caught <- tryCatch({
    call()
    NA
  }, interrupt = function(condition) now())
  if (is.na(caught)) {
    tryCatch(Sys.sleep(delay + 10), interrupt = function(condition) NULL)
    return(NA)
  }
  while (!file.exists(stamp)) Sys.sleep(0.01)
  caught - as.numeric(readLines(stamp))
}
long <- rep(c(paste0("Kirsten", strrep(" ", 2^20)), paste0("Otto", strrep("\u3000", 2^18))), 20000)
short <- rep(x, 100)
latencies <- c(
  `10^8 short names` = interrupted_after(function() quorbel_label(short)),
  `10^8 short names, fold = TRUE` = interrupted_after(function() quorbel_label(short, fold = TRUE)),
  `1 MB names, fold = TRUE` = interrupted_after(function() quorbel_label(long, fold = TRUE)))
for (what in names(latencies)) {
  cat(sprintf("SIGINT answered after %6.1f ms: %s\n", 1000 * latencies[[what]], what))
}
rm(long, short)

# 10^7 distinct names.
x <- distinct_names(1e7, 2)
report("10^7 distinct names", compare(list(floor = function() nchar(x, type = "bytes"),
  `quorbel_label(x)` = function() quorbel_label(x)), max(5L, rounds %/% 4)), length(x))

# The loop's R side, without the scoring: reading each string's bytes and length and storing
# one of three labels, through Rcpp's vectors beside the plain C API.
if (requireNamespace("Rcpp", quietly = TRUE)) {
  Rcpp::cppFunction('CharacterVector viaRcpp(CharacterVector x, CharacterVector labels) {
    R_xlen_t n = x.size();
    CharacterVector out(n);
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP s = x[i];
      if (s == NA_STRING) { out[i] = NA_STRING; continue; }
      const char* text = CHAR(s);
      int size = LENGTH(s);
      out[i] = labels[size > 0 ? static_cast<unsigned char>(text[size - 1]) % 3 : 2];
    }
    return out;
  }')
  Rcpp::cppFunction('SEXP viaC(SEXP x, SEXP labels) {
    R_xlen_t n = XLENGTH(x);
    SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
    const SEXP* strings = STRING_PTR_RO(x);
    SEXP chosen[3] = {STRING_ELT(labels, 0), STRING_ELT(labels, 1), STRING_ELT(labels, 2)};
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP s = strings[i];
      if (s == NA_STRING) { SET_STRING_ELT(out, i, NA_STRING); continue; }
      const char* text = CHAR(s);
      int size = LENGTH(s);
      SET_STRING_ELT(out, i, chosen[size > 0 ? static_cast<unsigned char>(text[size - 1]) % 3 : 2]);
    }
    UNPROTECT(1);
    return out;
  }')
  x <- distinct_names(1e6, 1)
  labels <- c("m", "w", "n")
  stopifnot(identical(viaRcpp(x, labels), viaC(x, labels)))
  report("accessors alone, 10^6 names", compare(list(floor = nchar_floor,
    `Rcpp vectors` = function() viaRcpp(x, labels),
    `plain C API` = function() viaC(x, labels)), rounds), length(x))
}
