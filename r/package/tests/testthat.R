# SPDX-License-Identifier: MIT
library(testthat)
library(quorbel)

test_check("quorbel")
