# SPDX-License-Identifier: MIT
# The two functions: their arguments checked here, the loop over the names in src/quorbel.cpp.

quorbel_label <- function(x, labels = "m,w,n", fold = FALSE) {
  fold <- check_fold(fold)
  if (!is.character(labels) || length(labels) != 1L || is.na(labels)) {
    stop("'labels' must be one string, such as \"male,female,neither\"", call. = FALSE)
  }
  if (is.factor(x)) {
    # Each level is scored once; the codes pick the answers, NA codes give NA.
    answers <- .Call(quorbel_label_, levels(x), labels, fold)[as.integer(x)]
    names(answers) <- names(x)
    return(answers)
  }
  check_names(x)
  .Call(quorbel_label_, x, labels, fold)
}

quorbel_scores <- function(x, fold = FALSE) {
  fold <- check_fold(fold)
  if (is.factor(x)) {
    scores <- .Call(quorbel_scores_, levels(x), fold)
    codes <- as.integer(x)
    scores <- list(scores[[1L]][codes], scores[[2L]][codes])
  } else {
    check_names(x)
    scores <- .Call(quorbel_scores_, x, fold)
  }
  names(scores) <- c("oestrogen", "testosteron")
  structure(scores, class = "data.frame", row.names = .set_row_names(length(scores[[1L]])))
}

check_names <- function(x) {
  if (!is.character(x)) {
    stop(sprintf("'x' must be a character vector or a factor, not an object of class \"%s\"",
                 paste(class(x), collapse = "\", \"")), call. = FALSE)
  }
}

check_fold <- function(fold) {
  if (!is.logical(fold) || length(fold) != 1L || is.na(fold)) {
    stop("'fold' must be TRUE or FALSE", call. = FALSE)
  }
  fold
}
