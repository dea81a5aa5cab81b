# SPDX-License-Identifier: MIT
# Standalone WebAssembly modules built with emscripten (em++): each source compiled on its own,
# with its header dependencies tracked, and linked with -sSTANDALONE_WASM --no-entry, so that
# the module needs no emscripten JavaScript; the page instantiates it with a few lines of its
# own. Kept free of the page's specifics so that it can serve every WebAssembly build.
#
#   quorbel_wasm_module(TARGET OUTPUT file.wasm SOURCES src... [INCLUDES dir...]
#                       [COMPILE_OPTIONS opt...] [LINK_OPTIONS opt...] [DEPENDS file...])
#
# Sources and includes are absolute paths. QUORBEL_EMXX is em++.

# Emscripten's JavaScript optimiser needs Debian's node modules (acorn and friends) when the node
# on PATH is not Debian's own.
set(QUORBEL_WASM_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# The warnings of quorbel_warnings(), and no build path in what is built.
set(QUORBEL_WASM_COMPILE_OPTIONS -std=c++20 -O3
  -Wall -Wextra -Wpedantic -Werror -Wconversion -Wsign-conversion -Wshadow
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

function(quorbel_wasm_module target)
  cmake_parse_arguments(PARSE_ARGV 1 wasm "" "OUTPUT"
    "SOURCES;INCLUDES;COMPILE_OPTIONS;LINK_OPTIONS;DEPENDS")
  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.objects)
  set(flags ${QUORBEL_WASM_COMPILE_OPTIONS} ${wasm_COMPILE_OPTIONS})
  foreach(include IN LISTS wasm_INCLUDES)
    list(APPEND flags -I${include})
  endforeach()
  set(objects)
  foreach(source IN LISTS wasm_SOURCES)
    # Sources of different folders may share a name.
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(MAKE_C_IDENTIFIER ${relative} stem)
    set(object ${object_dir}/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${QUORBEL_WASM_ENV} ${QUORBEL_EMXX} ${flags} -MD -MF ${object}.d -c ${source}
        -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} to WebAssembly"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${wasm_OUTPUT}
    COMMAND ${QUORBEL_WASM_ENV} ${QUORBEL_EMXX} ${QUORBEL_WASM_COMPILE_OPTIONS}
      -sSTANDALONE_WASM --no-entry ${wasm_LINK_OPTIONS} ${objects} -o ${wasm_OUTPUT}
    DEPENDS ${objects} ${wasm_DEPENDS}
    COMMENT "Linking ${target} (WebAssembly)"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${wasm_OUTPUT})
endfunction()
