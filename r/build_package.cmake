# SPDX-License-Identifier: MIT
# Run by the build (cmake -P) to make the R package from r/package: the package's own files,
# the library's sources and headers copied into its src/, the source tarball that
# `R CMD build` makes from them, and the package installed from that tarball into a library
# inside the build folder (for the tests, the benchmark and the install rules).
#
# Variables: R (the R command), PACKAGE (r/package), SOURCE_DIR (the project), MAKEVARS (the
# package's src/Makevars), LIBRARY_SOURCES (from lib/sources.cmake), OUTPUT (the folder for the
# copy, the tarball and the library), TARBALL, LIBRARY, VIGNETTES (ON: build them).

set(stage ${OUTPUT}/quorbel)
file(REMOVE_RECURSE ${stage} ${OUTPUT}/unpacked)
file(COPY ${PACKAGE}/ DESTINATION ${stage})
file(COPY_FILE ${MAKEVARS} ${stage}/src/Makevars)
# The library as lib/sources.cmake lists it, with every header it includes, in a folder of its
# own (R's check warns of headers directly in src/); the public headers beside it.
foreach(source IN LISTS LIBRARY_SOURCES)
  file(COPY ${SOURCE_DIR}/lib/${source} DESTINATION ${stage}/src/lib)
endforeach()
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/lib ${SOURCE_DIR}/lib/*.hpp)
foreach(header IN LISTS headers)
  cmake_path(GET header PARENT_PATH folder)
  file(COPY ${SOURCE_DIR}/lib/${header} DESTINATION ${stage}/src/lib/${folder})
endforeach()
file(COPY ${SOURCE_DIR}/include/quorbel DESTINATION ${stage}/src/include)

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUTPUT}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

set(build_options --no-manual)
if(NOT VIGNETTES)
  list(APPEND build_options --no-build-vignettes)
endif()
file(REMOVE ${TARBALL})
run("R CMD build" ${R} CMD build ${build_options} ${stage})

# The package installed from the tarball's files as R CMD INSTALL would install the tarball,
# but dated by SOURCE_DATE_EPOCH (from the last commit when unset) and without the tarball's
# "Packaged:" line (the time and user of R CMD build), so that two builds of one commit give
# the same files.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch)
    string(TIMESTAMP epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
string(TIMESTAMP built "%Y-%m-%d %H:%M:%S UTC" UTC)
file(MAKE_DIRECTORY ${OUTPUT}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${TARBALL} DESTINATION ${OUTPUT}/unpacked)
file(READ ${OUTPUT}/unpacked/quorbel/DESCRIPTION description)
string(REGEX REPLACE "\nPackaged: [^\n]*" "" description "${description}")
file(WRITE ${OUTPUT}/unpacked/quorbel/DESCRIPTION "${description}")
file(REMOVE_RECURSE ${LIBRARY})
file(MAKE_DIRECTORY ${LIBRARY})
# R records the folders it installs from and into (in the help's index and objects, the
# namespace, and the compiler in the shared object's build ID) and the times of the files, so
# it installs from one fixed folder into another, whatever the build folder, one build at a
# time, with every file dated SOURCE_DATE_EPOCH, and the result is copied into LIBRARY.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(fixed /tmp/quorbel-r-build-${uid})
run("R CMD INSTALL" flock ${fixed}.lock sh -c [[
  rm -rf "$1" && mkdir -p "$1/library" && cp -R "$2" "$1/" &&
    find "$1" -exec touch -h -d "@$6" {} + &&
    "$3" CMD INSTALL --strip --no-multiarch "--built-timestamp=$4" -l "$1/library" "$1/quorbel" &&
    cp -R "$1/library/quorbel" "$5/"
  status=$?
  rm -rf "$1"
  exit $status]] install ${fixed} ${OUTPUT}/unpacked/quorbel ${R} ${built} ${LIBRARY}
  $ENV{SOURCE_DATE_EPOCH})
