# SPDX-License-Identifier: MIT
# Standalone WebAssembly modules built with emscripten's em++ from the project's own sources,
# for the front ends that run in JavaScript (the npm package, the web page). A module is a bare
# .wasm with no JavaScript glue: the front end instantiates it with a few lines of its own and
# calls the functions it exports. Include this file, then:
#
#   quorbel_wasm_toolchain(FOUND_VARIABLE REASON_VARIABLE)
#     FOUND_VARIABLE is true when em++ builds a standalone module here; otherwise REASON_VARIABLE
#     says what is missing, for quorbel_front_end_missing(). The result is cached.
#
#   quorbel_wasm_module(TARGET
#       OUTPUT file.wasm
#       SOURCES source.cpp...              relative to the calling folder, or absolute
#       [EXPORTS name...]                  C names to export besides those marked
#                                          __attribute__((export_name(...)))
#       [INCLUDES dir...]                  include/ (the public headers) is always there
#       [COMPILE_OPTIONS option...]        e.g. -msimd128
#       [LINK_OPTIONS option...]           e.g. -sINITIAL_MEMORY=..., -sALLOW_MEMORY_GROWTH=1,
#                                          --js-library FILE
#       [DEPENDS file...]                  more files the link reads
#       [NO_LTO])
#     A target, built by default, that compiles each source with the project's warnings (fatal),
#     C++20 and -O3, and links them into OUTPUT with link-time optimisation (which inlines
#     across sources: in the npm package it halves the cost of a call into the scorer), unless
#     NO_LTO is given (as a link that wraps a function with -Wl,--wrap needs). Header changes
#     rebuild what includes them (depfiles). The module's memory is exported as "memory"; the
#     module exports "_initialize", to be called once before anything else. It is built without
#     exceptions, as the library is written (no exceptions on its path): what would throw in the
#     standard library aborts, and pulls in no allocator for the exception object.
#
# The compiler comes from QUORBEL_EMXX (found as em++). With -sALLOW_MEMORY_GROWTH=1, a module
# that allocates imports env.emscripten_notify_memory_growth, which the loader must give. Emscripten's JavaScript tools need
# NODE_PATH=/usr/share/nodejs when the node on PATH is not Debian's own, so every command runs
# with it.

set(QUORBEL_WASM_WARNINGS
  -Wall -Wextra -Wpedantic -Werror -Wconversion -Wsign-conversion -Wshadow
  CACHE INTERNAL "The warnings of quorbel_warnings(), for the WebAssembly builds")

function(quorbel_wasm_environment variable)
  set(environment ${CMAKE_COMMAND} -E env)
  if(IS_DIRECTORY /usr/share/nodejs)
    list(APPEND environment --modify NODE_PATH=path_list_prepend:/usr/share/nodejs)
  endif()
  set(${variable} ${environment} PARENT_SCOPE)
endfunction()

function(quorbel_wasm_toolchain found_variable reason_variable)
  find_program(QUORBEL_EMXX em++ DOC "emscripten's C++ compiler, for the WebAssembly modules")
  if(NOT QUORBEL_EMXX)
    set(${found_variable} FALSE PARENT_SCOPE)
    set(${reason_variable} "em++ was not found (install emscripten)" PARENT_SCOPE)
    return()
  endif()
  if(NOT DEFINED CACHE{QUORBEL_WASM_WORKS} OR NOT QUORBEL_WASM_WORKS_WITH STREQUAL QUORBEL_EMXX)
    set(check ${PROJECT_BINARY_DIR}/CMakeFiles/quorbel_wasm_check)
    file(WRITE ${check}/check.cpp
      "#include <cstdint>\n"
      "extern \"C\" __attribute__((export_name(\"twice\"))) std::uint32_t twice(std::uint32_t x) {\n"
      "  return 2 * x;\n}\n")
    quorbel_wasm_environment(environment)
    execute_process(
      COMMAND ${environment} ${QUORBEL_EMXX} -std=c++20 -O3 -flto -sSTANDALONE_WASM --no-entry
        ${check}/check.cpp -o ${check}/check.wasm
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    execute_process(COMMAND ${QUORBEL_EMXX} --version
      OUTPUT_VARIABLE version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" version "${version}")
    if(result EQUAL 0 AND EXISTS ${check}/check.wasm)
      set(works TRUE)
    else()
      set(works FALSE)
      string(REPLACE "\n" " " output "${output}")
      string(STRIP "${output}" output)
      set(QUORBEL_WASM_FAILURE "exit status ${result} ${output}" CACHE INTERNAL "")
    endif()
    set(QUORBEL_WASM_WORKS ${works} CACHE INTERNAL "Whether em++ builds a standalone module")
    set(QUORBEL_WASM_WORKS_WITH ${QUORBEL_EMXX} CACHE INTERNAL "")
    set(QUORBEL_EMXX_VERSION "${version}" CACHE INTERNAL "The version of emscripten")
  endif()
  if(QUORBEL_WASM_WORKS)
    set(${found_variable} TRUE PARENT_SCOPE)
  else()
    set(${found_variable} FALSE PARENT_SCOPE)
    set(${reason_variable}
      "${QUORBEL_EMXX} does not build a standalone WebAssembly module: ${QUORBEL_WASM_FAILURE}"
      PARENT_SCOPE)
  endif()
endfunction()

function(quorbel_wasm_module target)
  cmake_parse_arguments(PARSE_ARGV 1 wasm "NO_LTO" "OUTPUT"
    "SOURCES;EXPORTS;INCLUDES;COMPILE_OPTIONS;LINK_OPTIONS;DEPENDS")
  if(NOT wasm_OUTPUT OR NOT wasm_SOURCES)
    message(FATAL_ERROR "quorbel_wasm_module(${target}) needs OUTPUT and SOURCES")
  endif()
  quorbel_wasm_environment(environment)
  set(lto -flto)
  if(wasm_NO_LTO)
    set(lto "")
  endif()
  set(flags -std=c++20 -O3 ${lto} -fno-exceptions ${QUORBEL_WASM_WARNINGS}
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  foreach(directory IN LISTS wasm_INCLUDES ITEMS ${PROJECT_SOURCE_DIR}/include)
    list(APPEND flags -I${directory})
  endforeach()
  list(APPEND flags ${wasm_COMPILE_OPTIONS})

  set(objects "")
  foreach(source IN LISTS wasm_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    # Named after the source's place in the tree, so that equal file names from two folders
    # do not collide.
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    string(REPLACE "../" "__/" relative "${relative}")
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir/${relative}.o)
    cmake_path(GET object PARENT_PATH object_directory)
    file(MAKE_DIRECTORY ${object_directory})
    add_custom_command(OUTPUT ${object}
      COMMAND ${environment} ${QUORBEL_EMXX} ${flags} -MD -MF ${object}.d -c ${source}
        -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} to WebAssembly"
      VERBATIM COMMAND_EXPAND_LISTS)
    list(APPEND objects ${object})
  endforeach()

  set(link_flags -O3 ${lto} -sSTANDALONE_WASM --no-entry)
  if(wasm_EXPORTS)
    list(TRANSFORM wasm_EXPORTS PREPEND _ OUTPUT_VARIABLE exported)
    list(JOIN exported "," exported)
    list(APPEND link_flags -sEXPORTED_FUNCTIONS=${exported})
  endif()
  cmake_path(GET wasm_OUTPUT PARENT_PATH output_directory)
  file(MAKE_DIRECTORY ${output_directory})
  add_custom_command(OUTPUT ${wasm_OUTPUT}
    COMMAND ${environment} ${QUORBEL_EMXX} ${link_flags} ${wasm_LINK_OPTIONS} ${objects}
      -o ${wasm_OUTPUT}
    DEPENDS ${objects} ${wasm_DEPENDS}
    COMMENT "Linking the WebAssembly module ${wasm_OUTPUT}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${target} ALL DEPENDS ${wasm_OUTPUT})
  set_target_properties(${target} PROPERTIES QUORBEL_WASM_FILE ${wasm_OUTPUT})
endfunction()
