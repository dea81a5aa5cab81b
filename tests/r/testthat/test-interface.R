# SPDX-License-Identifier: MIT
# The label lists, and the package in the places R users call it from: factors, data frames,
# dplyr (grouped too) and data.table.

test_that("label lists split as the command's -g list, and come back marked UTF-8", {
  names <- c("Otto", "Kirsten", "Alex")
  cases <- list(
    list("m,w,n", c("m", "w", "n")),
    list("male,female,device", c("male", "female", "device")),
    list("male", c("male", "w", "n")),
    list("male,female", c("male", "female", "n")),
    list(",,", c("", "", "")),
    list("", c("", "w", "n")),
    list("a,b,c,d,e", c("a", "b", "c")),
    list("männlich,weiblich,sächlich", c("männlich", "weiblich", "sächlich")),
    list(" m , w ", c(" m ", " w ", "n"))
  )
  for (case in cases) {
    expect_identical(quorbel_label(names, labels = case[[1]]), case[[2]], info = case[[1]])
  }
  answer <- quorbel_label(names, labels = "männlich,weiblich,sächlich")
  expect_identical(Encoding(answer), c("UTF-8", "unknown", "UTF-8"))  # ASCII is never marked
  # A latin1 list is converted as R converts it.
  latin1 <- iconv("männlich,weiblich", "UTF-8", "latin1")
  expect_identical(Encoding(latin1), "latin1")
  expect_identical(quorbel_label("Otto", labels = latin1), "männlich")
  expect_identical(Encoding(quorbel_label("Otto", labels = latin1)), "UTF-8")
})

test_that("a factor answers as its strings, with its names and NA codes", {
  strings <- c(a = "Otto", b = NA, c = "Kirsten", d = "Otto", e = " anna ")
  f <- factor(strings)
  names(f) <- names(strings)
  expect_identical(quorbel_label(f), quorbel_label(strings))
  expect_identical(quorbel_label(f, fold = TRUE), quorbel_label(strings, fold = TRUE))
  expect_identical(quorbel_scores(f, fold = TRUE), quorbel_scores(unname(strings), fold = TRUE))
  # Levels in other marks are read by their marks.
  g <- factor(c(iconv("Bj\u00f6rn", "UTF-8", "latin1"), "Kirsten"))
  expect_identical(quorbel_label(g), c("m", "w"))
})

test_that("the answers keep x's names and length, and other types are refused by class", {
  x <- c(one = "Kirsten", two = "Otto", three = NA)
  expect_identical(names(quorbel_label(x)), names(x))
  expect_identical(names(quorbel_label(x, fold = TRUE)), names(x))
  expect_error(quorbel_label(42), "class \"numeric\"")
  expect_error(quorbel_label(TRUE), "class \"logical\"")
  expect_error(quorbel_scores(as.Date("2026-01-01")), "class \"Date\"")
  expect_error(quorbel_label(list()), "class \"list\"")
})

test_that("it works in a data frame, dplyr's mutate (grouped too) and data.table's :=", {
  people <- data.frame(name = c("Kirsten", "Otto", "Alex", NA, " MARIA "),
                       team = c("a", "b", "a", "b", "a"))
  want <- c("female", "male", "unknown", NA, "unknown")
  people$gender <- quorbel_label(people$name, labels = "male,female,unknown")
  expect_identical(people$gender, want)
  scored <- cbind(people, quorbel_scores(people$name))
  expect_identical(scored$oestrogen, c(6L, 0L, 0L, NA, 0L))

  mutated <- dplyr::mutate(people, guess = quorbel_label(name, fold = TRUE))
  expect_identical(mutated$guess, c("w", "m", "n", NA, "w"))
  grouped <- dplyr::mutate(dplyr::group_by(people, team), guess = quorbel_label(name, fold = TRUE))
  expect_identical(grouped$guess, c("w", "m", "n", NA, "w"))
  counts <- dplyr::count(dplyr::mutate(people, guess = quorbel_label(name)), guess)
  expect_identical(sum(counts$n), nrow(people))

  table <- data.table::as.data.table(people)
  # data.table's := works in code outside any namespace, as a user's script is.
  user <- list2env(list(table = table), parent = globalenv())
  eval(quote(table[, guess := quorbel_label(name, fold = TRUE)]), user)
  expect_identical(table$guess, c("w", "m", "n", NA, "w"))
  eval(quote(table[, by_team := quorbel_label(name), by = team]), user)
  expect_identical(table$by_team, c("w", "m", "n", NA, "n"))
})
