# SPDX-License-Identifier: MIT
# Install rules for the library, and the man pages' rule for the programs. Every rule names its
# component, one per package:
#   tool        quorbel, quorbel-batch and their man pages
#   dev         the headers, the static library, the CMake package and the .pc file
#   sqlite      the SQLite extension
#   postgresql  the PostgreSQL extension
#   python      the Python module
#   web         the offline web page
# The front ends add their own rules in their folders; cmake/packaging.cmake makes the packages.
# Through add_subdirectory only the dev rules are made: the programs' folders are not added.
include(CMakePackageConfigHelpers)

set(QUORBEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorbel)
set(QUORBEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The headers are the library's file set (lib/CMakeLists.txt), so the list is kept there alone.
# INCLUDES names their folder for users whose CMake is older than 3.23 and reads no file sets.
install(TARGETS quorbel EXPORT quorbelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quorbelTargets NAMESPACE quorbel:: DESTINATION ${QUORBEL_CMAKE_DIR}
  COMPONENT dev)

configure_package_config_file(cmake/quorbelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quorbelConfig.cmake INSTALL_DESTINATION ${QUORBEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorbelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorbelConfig.cmake
  ${PROJECT_BINARY_DIR}/quorbelConfigVersion.cmake DESTINATION ${QUORBEL_CMAKE_DIR}
  COMPONENT dev)

# Relative to the .pc file, so that the installed tree can be moved (cmake --install --prefix).
file(RELATIVE_PATH QUORBEL_PC_TO_PREFIX /prefix/${QUORBEL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" QUORBEL_PC_TO_PREFIX "${QUORBEL_PC_TO_PREFIX}")
configure_file(cmake/quorbel.pc.in ${PROJECT_BINARY_DIR}/quorbel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorbel.pc DESTINATION ${QUORBEL_PKGCONFIG_DIR} COMPONENT dev)

set(QUORBEL_RELEASE_DATE 2026-12-21)

# Configures man/PAGE.1.in into the build folder as PAGE.1 (for the lint test), compresses it
# as Debian expects (no name or time stamp in the gzip header) and installs it with the tool.
# quorbel_man_page(page [component]): the component is tool unless given.
function(quorbel_man_page page)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1.in)
  set(page_file ${PROJECT_BINARY_DIR}/${page}.1)
  configure_file(${source} ${page_file} @ONLY)
  add_custom_command(OUTPUT ${page_file}.gz
    COMMAND gzip -9nfk ${page_file}
    DEPENDS ${page_file}
    COMMENT "Compressing the man page ${page}(1)")
  add_custom_target(${page}_man ALL DEPENDS ${page_file}.gz)
  set(component tool)
  if(ARGC GREATER 1)
    set(component ${ARGV1})
  endif()
  install(FILES ${page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
