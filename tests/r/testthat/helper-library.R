# SPDX-License-Identifier: MIT
# The library's own answers, from the native helper (library_answers.cpp), for any strings: each
# string's bytes go to it in hexadecimal, so that every byte arrives as it is.

hex_of <- function(strings) {
  vapply(strings, function(s) paste(as.character(charToRaw(s)), collapse = ""), "",
         USE.NAMES = FALSE)
}

parse_answers <- function(lines) {
  fields <- strsplit(lines, " ", fixed = TRUE)
  column <- function(i) vapply(fields, function(f) as.integer(f[[i]]), 1L)
  list(
    hex = vapply(fields, `[[`, "", 1L),
    plain = data.frame(oestrogen = column(2), testosteron = column(3)),
    plain_position = column(4),
    folded = data.frame(oestrogen = column(5), testosteron = column(6)),
    folded_position = column(7)
  )
}

# The library's answers for the UTF-8 bytes of each string, as the package should read it.
library_answers <- function(utf8_bytes) {
  input <- tempfile()
  on.exit(unlink(input))
  writeLines(hex_of(utf8_bytes), input, useBytes = TRUE)
  lines <- system2(Sys.getenv("QUORBEL_ANSWERS"), stdin = input, stdout = TRUE)
  stopifnot(length(lines) == length(utf8_bytes))
  parse_answers(lines)
}

# The names of tests/data/names.txt, as the library reads them, with their answers.
shared_names <- function() {
  lines <- system2(Sys.getenv("QUORBEL_ANSWERS"), c("--names", shQuote(Sys.getenv("QUORBEL_NAMES"))),
                   stdout = TRUE)
  answers <- parse_answers(lines)
  hex <- answers$hex
  hex[hex == "-"] <- ""
  names <- vapply(hex, function(h) {
    if (h == "") return("")
    bytes <- as.raw(strtoi(substring(h, seq(1, nchar(h), 2), seq(2, nchar(h), 2)), 16L))
    rawToChar(bytes)
  }, "", USE.NAMES = FALSE)
  list(names = names, answers = answers)
}

label_of <- function(positions, labels = c("m", "w", "n")) labels[positions + 1L]

# The same strings with another mark.
marked <- function(strings, mark) {
  Encoding(strings) <- mark
  strings
}
