# SPDX-License-Identifier: MIT
# The interface's promises; the project's own suite holds the answers against the library.

test_that("labels and scores follow the endings", {
  names <- c("Kirsten", "Otto", "Alex", "Joy", "Björn", "")
  expect_identical(quorbel_label(names), c("w", "m", "n", "w", "m", "n"))
  expect_identical(
    quorbel_scores(names),
    data.frame(oestrogen = c(6L, 0L, 0L, 4L, 0L, 0L), testosteron = c(2L, 1L, 0L, 2L, 3L, 0L))
  )
})

test_that("the answer is as long as x, keeps its names and gives NA for NA", {
  x <- c(first = "Kirsten", second = NA, third = "Otto")
  expect_identical(quorbel_label(x), c(first = "w", second = NA, third = "m"))
  expect_identical(quorbel_scores(x)$oestrogen, c(6L, NA, 0L))
  expect_identical(quorbel_label(character(0)), character(0))
  expect_identical(nrow(quorbel_scores(character(0))), 0L)
  expect_identical(quorbel_label(NA_character_), NA_character_)
})

test_that("labels split as the command's -g list, and come back marked UTF-8", {
  cases <- list(
    list("male,female,device", c("male", "female", "device")),
    list("male", c("male", "w", "n")),
    list("male,", c("male", "", "n")),
    list("", c("", "w", "n")),
    list("a,b,c,d", c("a", "b", "c")),
    list("männlich,weiblich", c("männlich", "weiblich", "n"))
  )
  for (case in cases) {
    expect_identical(quorbel_label(c("Otto", "Kirsten", "Alex"), labels = case[[1]]), case[[2]])
  }
  expect_identical(Encoding(quorbel_label("Otto", labels = "männlich")), "UTF-8")
  latin1 <- iconv("männlich", "UTF-8", "latin1")
  expect_identical(quorbel_label("Otto", labels = latin1), "männlich")
})

test_that("fold ignores case and white space around the name", {
  expect_identical(quorbel_label(c(" MARIA ", "KIRSTEN\t", "OTTO"), fold = TRUE), c("w", "w", "m"))
  expect_identical(quorbel_label(" MARIA "), "n")
  expect_identical(quorbel_scores("\u00a0KIRSTEN\u3000", fold = TRUE)$oestrogen, 6L)
})

test_that("every mark answers as its UTF-8", {
  utf8 <- c("Björn", "Sören", "Zoë", "José")
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  expect_identical(Encoding(latin1), rep("latin1", 4))
  expect_identical(quorbel_label(latin1), quorbel_label(utf8))
  expect_identical(quorbel_scores(latin1, fold = TRUE), quorbel_scores(utf8, fold = TRUE))
  bytes <- utf8
  Encoding(bytes) <- "bytes"
  expect_identical(quorbel_scores(bytes), quorbel_scores(utf8))
})

test_that("a factor answers as its strings", {
  f <- factor(c("Otto", NA, "Kirsten", "Otto"))
  expect_identical(quorbel_label(f), c("m", NA, "w", "m"))
  expect_identical(quorbel_scores(f), quorbel_scores(as.character(f)))
  expect_identical(quorbel_label(factor(character(0))), character(0))
})

test_that("other types are refused with their class", {
  expect_error(quorbel_label(1:3), "class \"integer\"")
  expect_error(quorbel_label(list("Otto")), "class \"list\"")
  expect_error(quorbel_scores(NULL), "class \"NULL\"")
  expect_error(quorbel_label(data.frame(name = "Otto")), "class \"data.frame\"")
  expect_error(quorbel_label("Otto", labels = c("a", "b")), "labels")
  expect_error(quorbel_label("Otto", labels = NA_character_), "labels")
  expect_error(quorbel_label("Otto", fold = NA), "fold")
  expect_error(quorbel_scores("Otto", fold = "yes"), "fold")
})

test_that("it works in a data frame and with dplyr", {
  people <- data.frame(name = c("Kirsten", "Otto", "Alex"), team = c(1, 2, 1))
  people$gender <- quorbel_label(people$name)
  expect_identical(people$gender, c("w", "m", "n"))
  skip_if_not_installed("dplyr")
  grouped <- dplyr::mutate(dplyr::group_by(people, team), guess = quorbel_label(name))
  expect_identical(grouped$guess, c("w", "m", "n"))
})
