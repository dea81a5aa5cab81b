# SPDX-License-Identifier: MIT
# The package's answers held against the library's, for the shared names and for random bytes,
# in every mark R gives strings, plain and folded.

expect_answers <- function(x, expected) {
  expect_identical(quorbel_scores(x), expected$plain)
  expect_identical(quorbel_scores(x, fold = TRUE), expected$folded)
  expect_identical(quorbel_label(x), label_of(expected$plain_position))
  expect_identical(quorbel_label(x, fold = TRUE), label_of(expected$folded_position))
}

test_that("the shared names answer as the library answers them, in every mark of their bytes", {
  shared <- shared_names()
  expect_gt(length(shared$names), 1000)
  expect_answers(shared$names, shared$answers)
  # UTF-8 and "bytes" are read as the bytes they are, as unmarked strings are in a UTF-8 session
  # and in the C locale.
  expect_answers(marked(shared$names, "UTF-8"), shared$answers)
  expect_answers(marked(shared$names, "bytes"), shared$answers)
})

random_strings <- function(count, seed) {
  set.seed(seed)
  # Bytes of every value but zero, more often those of names' endings and white space, so that
  # the endings, the folding and the ill-formed UTF-8 all come up.
  common <- as.integer(c(charToRaw("aeinorstlkmAENOST \t\r\n"), 0x80:0xBF, 0xC2:0xF4, 0xA0, 0x85))
  vapply(seq_len(count), function(i) {
    size <- sample(0:14, 1)
    if (size == 0) return("")
    bytes <- ifelse(runif(size) < 0.6, sample(common, size, replace = TRUE),
                    sample(1:255, size, replace = TRUE))
    rawToChar(as.raw(bytes))
  }, "")
}

test_that("random bytes answer as the library answers them, in every mark", {
  # More than the package scores in one thread (2^15), so that both ways are held.
  strings <- random_strings(50000, seed = 23)
  expected <- library_answers(strings)
  for (mark in c("unknown", "UTF-8", "bytes")) {
    expect_answers(marked(strings, mark), expected)
  }
  # latin1 is converted as R converts it: the library's answers for enc2utf8's bytes.
  latin1 <- marked(strings, "latin1")
  as_utf8 <- enc2utf8(latin1)
  expect_answers(latin1, library_answers(as_utf8))
  # Every mark and NA mixed in one vector, as the threads share it out.
  mark <- sample(c("unknown", "UTF-8", "bytes", "latin1", NA), length(strings), replace = TRUE)
  mixed <- strings
  for (m in c("UTF-8", "bytes", "latin1")) mixed[which(mark == m)] <- marked(strings[which(mark == m)], m)
  mixed[is.na(mark)] <- NA
  want <- library_answers(ifelse(is.na(mark), "", ifelse(mark %in% "latin1", as_utf8, strings)))
  got <- quorbel_scores(mixed)
  expect_identical(is.na(got$oestrogen), is.na(mark))
  expect_identical(got[!is.na(mark), ], want$plain[!is.na(mark), ])
  expect_identical(quorbel_label(mixed), ifelse(is.na(mark), NA, label_of(want$plain_position)))
  expect_identical(quorbel_label(mixed, fold = TRUE),
                   ifelse(is.na(mark), NA, label_of(want$folded_position)))
})

test_that("every latin1 byte converts as R converts it, Windows-1252's 0x80 to 0x9F too", {
  bytes <- 1:255
  # Each byte at the end of a name, and before a female and a male ending.
  strings <- c(vapply(bytes, function(b) rawToChar(as.raw(c(0x41, b))), ""),
               vapply(bytes, function(b) rawToChar(as.raw(c(b, charToRaw("sten")))), ""),
               vapply(bytes, function(b) rawToChar(as.raw(c(charToRaw("Jo"), b, 0x20))), ""))
  latin1 <- marked(strings, "latin1")
  expect_identical(enc2utf8(marked("\x80\x9f\xf6", "latin1")), "\u20ac\u0178\u00f6")
  expect_answers(latin1, library_answers(enc2utf8(latin1)))
  expect_identical(quorbel_label(marked("Bj\xf6rn", "latin1")), quorbel_label("Bj\u00f6rn"))
})

test_that("NA, empty names, 1 MB names and CR, LF and tab inside names answer as the library's", {
  long_name <- strrep("xyzzy ", 174763)
  strings <- c("", "Kir\rsten", "Ot\nto", "An\tna", "Anna\r\n", "\tKirsten\t", "Ma\r\nria",
               paste0(long_name, "Kirsten"), paste0("Kirsten", strrep(" ", 2^20)),
               paste0(strrep("\u00f6", 2^19), "rn"), paste0("Otto", strrep("\u3000", 2^19)))
  expect_gte(max(nchar(strings, type = "bytes")), 2^20)
  expected <- library_answers(strings)
  expect_answers(strings, expected)
  latin1 <- marked(c(paste0(strrep("\xf6", 2^20), "rn"), paste0("Kirsten", strrep("\xa0", 2^20))),
                   "latin1")
  expect_answers(latin1, library_answers(enc2utf8(latin1)))
  with_na <- c(NA, strings[1:3], NA)
  expect_identical(quorbel_label(with_na), c(NA, label_of(expected$plain_position[1:3]), NA))
  expect_identical(quorbel_scores(with_na)$testosteron,
                   c(NA, expected$plain$testosteron[1:3], NA))
  expect_identical(quorbel_label(NA_character_, fold = TRUE), NA_character_)
  expect_identical(quorbel_label(character(0), fold = TRUE), character(0))
})
