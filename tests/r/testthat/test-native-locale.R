# SPDX-License-Identifier: MIT
# In a session whose encoding is neither UTF-8 nor the C locale's, unmarked strings are that
# encoding's, converted as R converts them (r.latin1_locale runs this in ISO-8859-1).

test_that("unmarked strings of a single-byte locale answer as R's conversion of them", {
  skip_if(l10n_info()$`UTF-8` || l10n_info()$codeset %in% c("ANSI_X3.4-1968", "ASCII"),
          "the session is UTF-8 or the C locale")
  strings <- c(vapply(1:255, function(b) rawToChar(as.raw(c(0x41, b))), ""),
               vapply(1:255, function(b) rawToChar(as.raw(c(charToRaw("Kir"), b, charToRaw("sten  ")))), ""),
               "Bj\xf6rn", "S\xf6ren\xa0", " MAR\xcdA ", "")
  expect_identical(Encoding(strings), rep("unknown", length(strings)))
  expected <- library_answers(enc2utf8(strings))
  expect_identical(quorbel_scores(strings), expected$plain)
  expect_identical(quorbel_scores(strings, fold = TRUE), expected$folded)
  expect_identical(quorbel_label(strings), label_of(expected$plain_position))
  # Over enough strings for the scoring threads, with UTF-8-marked ones among them.
  many <- rep(c(strings, enc2utf8(strings)), 70)
  expect_identical(quorbel_label(many, fold = TRUE),
                   rep(label_of(expected$folded_position), 140))
})
