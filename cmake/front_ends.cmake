# SPDX-License-Identifier: MIT
# One switch per front end, declared here and nowhere else: QUORBEL_<NAME> is AUTO (the
# default: built when everything its build needs is found), ON (configuring fails, saying what
# is missing) or OFF. What a front end's tests need never decides whether it is built: without
# it the front end is built and those tests are skipped (exit 77, one line saying what to
# install), and the table says both. Configuring ends with that table.
#
# The calls, for a front end's folder and its tests' folder:
#   quorbel_front_end(NAME)                  first in the front end's folder: ends it when OFF.
#   quorbel_front_end_missing(NAME TEXT...)  a build need is missing: with ON configuring fails,
#                                            with AUTO the front end is left out (and the calling
#                                            folder ends), the table saying why.
#   quorbel_front_end_built(NAME TEXT...)    last in the front end's folder: built, TEXT after
#                                            the word (" against SQLite 3.40.1").
#   quorbel_front_end_is_built(NAME VAR)     VAR is TRUE when it was built: what test folders
#                                            and the packaging check, never the switch's word.
#   quorbel_front_end_tests_skipped(NAME REASON)
#                                            a test need is missing, so (some of) its tests
#                                            skip; REASON is what to install ("install sqlite3").
#   quorbel_test_tool_missing(TOOL PACKAGE TEST...)
#                                            a tool some tests need is missing; the table lists
#                                            it, with its package and those tests.
#   quorbel_skipped_test(TEST TEXT)          registers TEST as one that prints "TEST: skipped:
#                                            TEXT" and exits 77, for a test whose need is known
#                                            missing when configuring.
#
# The tests have a switch of their own, QUORBEL_TESTS: AUTO (the default with QUORBEL_PROGRAMS:
# built when GoogleTest is found, and otherwise off, saying why), ON (configuring fails without
# GoogleTest: the test command's presets ask for this) or OFF (the default without the
# programs). After this file QUORBEL_TESTS reads ON or OFF, whatever the cache says.

set(QUORBEL_FRONT_ENDS BATCH SQLITE POSTGRESQL PYTHON JAVASCRIPT SERVE R)
set(QUORBEL_FRONT_END_DOC_BATCH "quorbel-batch, for lists and CSV files")
set(QUORBEL_FRONT_END_DOC_SQLITE "the SQLite extension")
set(QUORBEL_FRONT_END_DOC_POSTGRESQL "the PostgreSQL extension")
set(QUORBEL_FRONT_END_DOC_PYTHON "the Python module")
set(QUORBEL_FRONT_END_DOC_JAVASCRIPT "the npm package and the web page")
set(QUORBEL_FRONT_END_DOC_SERVE "quorbel-serve, the local HTTP service")
set(QUORBEL_FRONT_END_DOC_R "the R package")

foreach(name IN LISTS QUORBEL_FRONT_ENDS)
  set(QUORBEL_${name} AUTO CACHE STRING "Build ${QUORBEL_FRONT_END_DOC_${name}}: AUTO, ON or OFF")
  set_property(CACHE QUORBEL_${name} PROPERTY STRINGS AUTO ON OFF)
  # Any CMake boolean is taken for ON or OFF, so that -DQUORBEL_SQLITE=1 means what it says.
  string(TOUPPER "${QUORBEL_${name}}" value)
  if(NOT value STREQUAL "AUTO")
    if(value MATCHES "^(1|ON|YES|TRUE|Y)$")
      set(value ON)
    elseif(value MATCHES "^(0|OFF|NO|FALSE|N|IGNORE|NOTFOUND|)$|-NOTFOUND$")
      set(value OFF)
    else()
      message(FATAL_ERROR "QUORBEL_${name} is '${QUORBEL_${name}}'; it takes AUTO, ON or OFF")
    endif()
  endif()
  set(QUORBEL_${name}_SWITCH ${value})
endforeach()

# Without the programs (through add_subdirectory) there is nothing to test.
if(QUORBEL_PROGRAMS)
  set(quorbel_tests_default AUTO)
else()
  set(quorbel_tests_default OFF)
endif()
set(QUORBEL_TESTS ${quorbel_tests_default} CACHE STRING
  "Build the tests: AUTO (when GoogleTest is found), ON or OFF")
set_property(CACHE QUORBEL_TESTS PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${QUORBEL_TESTS}" quorbel_tests_value)
set(QUORBEL_TESTS_STATE "")
if(quorbel_tests_value MATCHES "^(0|OFF|NO|FALSE|N|IGNORE|NOTFOUND|)$|-NOTFOUND$")
  set(QUORBEL_TESTS OFF)
  set(QUORBEL_TESTS_STATE "off (QUORBEL_TESTS=OFF)")
else()
  if(NOT quorbel_tests_value MATCHES "^(AUTO|1|ON|YES|TRUE|Y)$")
    message(FATAL_ERROR "QUORBEL_TESTS is '${QUORBEL_TESTS}'; it takes AUTO, ON or OFF")
  endif()
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(QUORBEL_TESTS ON)
  elseif(quorbel_tests_value STREQUAL "AUTO")
    # The tool builds without them: the run command needs only CMake, Ninja and g++.
    set(QUORBEL_TESTS OFF)
    set(QUORBEL_TESTS_STATE "off: GoogleTest was not found (install libgtest-dev)")
  else()
    message(FATAL_ERROR "QUORBEL_TESTS is ON (the test command asks for the tests), but "
      "GoogleTest was not found: install libgtest-dev")
  endif()
endif()

function(quorbel_front_end_record name state)
  set_property(GLOBAL PROPERTY QUORBEL_FRONT_END_STATE_${name} "${state}")
endfunction()

# Ends the calling folder when the front end is switched off.
macro(quorbel_front_end name)
  if(QUORBEL_${name}_SWITCH STREQUAL "OFF")
    quorbel_front_end_record(${name} "off (QUORBEL_${name}=OFF)")
    return()
  endif()
endmacro()

# Something the front end needs is missing: with ON, configuring fails saying so; with AUTO, the
# front end is left out and the calling folder ends.
macro(quorbel_front_end_missing name)
  string(CONCAT quorbel_reason ${ARGN})
  if(QUORBEL_${name}_SWITCH STREQUAL "ON")
    message(FATAL_ERROR "QUORBEL_${name} is ON, but ${quorbel_reason}")
  endif()
  quorbel_front_end_record(${name} "not built: ${quorbel_reason}")
  return()
endmacro()

function(quorbel_front_end_built name)
  string(CONCAT detail ${ARGN})
  quorbel_front_end_record(${name} "built${detail}")
endfunction()

function(quorbel_front_end_tests_skipped name reason)
  set_property(GLOBAL APPEND PROPERTY QUORBEL_FRONT_END_TESTS_SKIPPED_${name} "${reason}")
endfunction()

function(quorbel_test_tool_missing tool package)
  get_property(tools GLOBAL PROPERTY QUORBEL_MISSING_TEST_TOOLS)
  if(NOT tool IN_LIST tools)
    set_property(GLOBAL APPEND PROPERTY QUORBEL_MISSING_TEST_TOOLS ${tool})
    set_property(GLOBAL PROPERTY QUORBEL_MISSING_TEST_TOOL_PACKAGE_${tool} ${package})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORBEL_MISSING_TEST_TOOL_TESTS_${tool} ${ARGN})
endfunction()

function(quorbel_skipped_test test text)
  add_test(NAME ${test} COMMAND sh -c "echo \"$1\"; exit 77" skip "${test}: skipped: ${text}")
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

function(quorbel_front_end_summary)
  set(lines "quorbel front ends:")
  foreach(name IN LISTS QUORBEL_FRONT_ENDS)
    get_property(state GLOBAL PROPERTY QUORBEL_FRONT_END_STATE_${name})
    if("${state}" STREQUAL "")
      set(state "not built: its folder is not in this tree")
    endif()
    get_property(skipped GLOBAL PROPERTY QUORBEL_FRONT_END_TESTS_SKIPPED_${name})
    if(state MATCHES "^built" AND skipped)
      list(JOIN skipped "; " skipped)
      string(APPEND state "; its tests skipped: ${skipped}")
    endif()
    string(TOLOWER ${name} label)
    string(LENGTH ${label} length)
    math(EXPR padding "12 - ${length}")
    string(REPEAT " " ${padding} pad)
    string(APPEND lines "\n  ${label}${pad}${state}")
  endforeach()
  if(QUORBEL_TESTS_STATE)
    string(APPEND lines "\n  tests       ${QUORBEL_TESTS_STATE}")
  endif()
  get_property(tools GLOBAL PROPERTY QUORBEL_MISSING_TEST_TOOLS)
  if(tools)
    string(APPEND lines "\nquorbel tests skipped for want of a tool (install it to run them):")
    foreach(tool IN LISTS tools)
      get_property(package GLOBAL PROPERTY QUORBEL_MISSING_TEST_TOOL_PACKAGE_${tool})
      get_property(tests GLOBAL PROPERTY QUORBEL_MISSING_TEST_TOOL_TESTS_${tool})
      list(REMOVE_DUPLICATES tests)
      list(JOIN tests " " tests)
      string(APPEND lines "\n  ${tool} (${package}): ${tests}")
    endforeach()
  endif()
  message(STATUS "${lines}")
endfunction()

# Whether a front end was built, for the packaging and the tests.
function(quorbel_front_end_is_built name variable)
  get_property(state GLOBAL PROPERTY QUORBEL_FRONT_END_STATE_${name})
  if(state MATCHES "^built")
    set(${variable} TRUE PARENT_SCOPE)
  else()
    set(${variable} FALSE PARENT_SCOPE)
  endif()
endfunction()
