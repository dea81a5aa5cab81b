# SPDX-License-Identifier: MIT
# One switch per front end, declared here and nowhere else: QUORBEL_<NAME> is AUTO (the
# default: built when everything it needs is found), ON (configuring fails, saying what is
# missing) or OFF. Each front end's folder starts with quorbel_front_end(NAME), checks what its
# build and tests need, and ends with quorbel_front_end_built(NAME ...) or, for what is
# missing, quorbel_front_end_missing(NAME ...). Configuring ends with a table of them all.

set(QUORBEL_FRONT_ENDS BATCH SQLITE POSTGRESQL PYTHON JAVASCRIPT R)
set(QUORBEL_FRONT_END_DOC_BATCH "quorbel-batch, for lists and CSV files")
set(QUORBEL_FRONT_END_DOC_SQLITE "the SQLite extension")
set(QUORBEL_FRONT_END_DOC_POSTGRESQL "the PostgreSQL extension")
set(QUORBEL_FRONT_END_DOC_PYTHON "the Python module")
set(QUORBEL_FRONT_END_DOC_JAVASCRIPT "the npm package and the web page")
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

function(quorbel_front_end_summary)
  set(lines "quorbel front ends:")
  foreach(name IN LISTS QUORBEL_FRONT_ENDS)
    get_property(state GLOBAL PROPERTY QUORBEL_FRONT_END_STATE_${name})
    if("${state}" STREQUAL "")
      set(state "not built: its folder is not in this tree")
    endif()
    string(TOLOWER ${name} label)
    string(LENGTH ${label} length)
    math(EXPR padding "12 - ${length}")
    string(REPEAT " " ${padding} pad)
    string(APPEND lines "\n  ${label}${pad}${state}")
  endforeach()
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
