# SPDX-License-Identifier: MIT
# Run by interrupt_test.sh: calls quorbel over long names with fold = TRUE, a call that would
# take minutes, again and again, and says on standard output when each call starts and how it
# ends. After the rounds it says how much the R heap and the process grew after the first
# (which sets up R's own handling of conditions once).
# Usage: Rscript interrupt_child.R LIBRARY ROUNDS
arguments <- commandArgs(trailingOnly = TRUE)
library(quorbel, lib.loc = arguments[[1]])
rounds <- as.integer(arguments[[2]])
# Names of a megabyte, most of it white space at their ends, which folding trims: each costs
# about a millisecond, so 100000 of them keep one call busy for minutes.
long <- c(paste0("Kirsten", strrep(" ", 2^20)), paste0("Otto", strrep("\u3000", 2^18)))
x <- rep(long, 50000)
rss <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", status, value = TRUE))) * 1024
}
heap <- function() sum(gc(full = TRUE)[, "used"] * c(56, 8))  # cons cells and vector cells
for (round in seq_len(rounds)) {
  cat("calling", round, "\n")
  outcome <- tryCatch({
    quorbel_label(x, fold = TRUE)
    "finished"
  }, interrupt = function(condition) "interrupted")
  cat(outcome, round, "\n")
  if (round == 1) before <- c(heap(), rss())
}
after <- c(heap(), rss())
cat(sprintf("grew %.0f %.0f\n", after[[1]] - before[[1]], after[[2]] - before[[2]]))
