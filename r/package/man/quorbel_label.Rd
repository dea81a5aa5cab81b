\name{quorbel_label}
\alias{quorbel_label}
\alias{quorbel_scores}
\alias{quorbel}
\alias{quorbel-package}
\title{Guess the Gender of First Names from Their Endings}
\description{
  \code{quorbel_label} gives a male, female or neither label for each name;
  \code{quorbel_scores} gives the two scores that choose it.
}
\usage{
quorbel_label(x, labels = "m,w,n", fold = FALSE)
quorbel_scores(x, fold = FALSE)
}
\arguments{
  \item{x}{a character vector of first names, or a factor (whose labels are
    its levels' strings).}
  \item{labels}{one string: the labels for male, female and neither,
    comma-separated. Fewer pieces replace only the first labels
    (\code{"male"} keeps \code{"w"} and \code{"n"}); pieces past the third
    are ignored.}
  \item{fold}{\code{TRUE} to ignore white space around each name and the
    case of its letters (Unicode's simple lower-case mapping).}
}
\details{
  quorbel carries two tables of name endings, one female and one male, each
  with endings of one to six characters. For each length from 1 to 6 it takes
  the name's last characters of that length; when they equal an ending of a
  table, the length is added to that table's score. The higher score wins and
  equal scores give the third label. Matching is exact and case-sensitive
  unless \code{fold = TRUE}: the endings are in lower case, so \code{"ANNA"}
  scores nothing without folding.

  Strings are read in the encoding that R marks them with: UTF-8; latin1,
  converted to UTF-8 as R converts it (the bytes 0x80 to 0x9F as
  Windows-1252); \code{"bytes"}, scored as the bytes they are; and unmarked
  strings in the session's encoding (as bytes in the C locale). A byte that
  is not part of well-formed UTF-8 counts as one character.

  A long call can be interrupted (Ctrl-C, or \code{SIGINT}).
}
\value{
  \code{quorbel_label}: a character vector as long as \code{x}, with
  \code{x}'s names, holding one of the three labels (marked as UTF-8) for
  each name and \code{NA} for \code{NA}.

  \code{quorbel_scores}: a data frame with one row for each element of
  \code{x} and the integer columns \code{oestrogen} (the female score) and
  \code{testosteron} (the male score), \code{NA} for \code{NA}.
}
\examples{
quorbel_label(c("Kirsten", "Otto", "Alex", NA))
quorbel_label(c(a = "Björn", b = "Anna"), labels = "male,female,unknown")
quorbel_label(" MARIA ", fold = TRUE)
quorbel_scores(c("Kirsten", "Otto"))

# In a data frame, with base R
people <- data.frame(name = c("Kirsten", "Otto", "Alex", "Maria"))
people$gender <- quorbel_label(people$name, labels = "male,female,unknown")
people

# With dplyr, also grouped
if (requireNamespace("dplyr", quietly = TRUE)) {
  people$team <- c(1, 1, 2, 2)
  dplyr::mutate(dplyr::group_by(people, team), guess = quorbel_label(name))
}

# With data.table
if (requireNamespace("data.table", quietly = TRUE)) {
  table <- data.table::as.data.table(people)
  table[, guess := quorbel_label(name)]
  table[]
}
}
\keyword{character}
