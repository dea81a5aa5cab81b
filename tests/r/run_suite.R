# SPDX-License-Identifier: MIT
# Runs the R suite (testthat/) against the package that the build installed, or only the files
# whose names match FILTER. The test packages missing make it a skipped test (exit 77), with
# the Debian package to install.
# Usage: Rscript run_suite.R LIBRARY ANSWERS NAMES_FILE [FILTER]
arguments <- commandArgs(trailingOnly = TRUE)
needed <- c("testthat", "dplyr", "data.table")
missing <- needed[!vapply(needed, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  cat(sprintf("R suite skipped: install %s\n", paste0("r-cran-", missing, collapse = " ")))
  quit(status = 77)
}
.libPaths(c(arguments[[1]], .libPaths()))
Sys.setenv(QUORBEL_ANSWERS = arguments[[2]], QUORBEL_NAMES = arguments[[3]])
filter <- if (length(arguments) >= 4) arguments[[4]] else NULL
library(testthat)
library(quorbel)
stopifnot(normalizePath(find.package("quorbel")) == normalizePath(file.path(arguments[[1]], "quorbel")))
folder <- file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                    "testthat")
results <- test_dir(folder, filter = filter, reporter = ProgressReporter$new(show_praise = FALSE),
                    stop_on_failure = TRUE, load_package = "none")
