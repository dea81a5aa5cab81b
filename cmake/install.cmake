# Installs the tool, its man page and the library with its CMake and pkg-config files, and
# describes the .deb and .tar.gz packages made from them.
include(CMakePackageConfigHelpers)

set(QUORBEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorbel)
set(QUORBEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS quorbel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quorbel EXPORT quorbelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/quorbel/quorbel.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorbel)
install(EXPORT quorbelTargets NAMESPACE quorbel:: DESTINATION ${QUORBEL_CMAKE_DIR})

configure_package_config_file(cmake/quorbelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quorbelConfig.cmake INSTALL_DESTINATION ${QUORBEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorbelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorbelConfig.cmake
  ${PROJECT_BINARY_DIR}/quorbelConfigVersion.cmake DESTINATION ${QUORBEL_CMAKE_DIR})

# Relative to the .pc file, so that the installed tree can be moved (cmake --install --prefix).
file(RELATIVE_PATH QUORBEL_PC_TO_PREFIX /prefix/${QUORBEL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" QUORBEL_PC_TO_PREFIX "${QUORBEL_PC_TO_PREFIX}")
configure_file(cmake/quorbel.pc.in ${PROJECT_BINARY_DIR}/quorbel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorbel.pc DESTINATION ${QUORBEL_PKGCONFIG_DIR})

# The man page, compressed as Debian expects (no name or time stamp in the gzip header).
set(QUORBEL_RELEASE_DATE 2026-12-21)
configure_file(man/quorbel.1.in ${PROJECT_BINARY_DIR}/quorbel.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/quorbel.1.gz
  COMMAND gzip -9nfk ${PROJECT_BINARY_DIR}/quorbel.1
  DEPENDS ${PROJECT_BINARY_DIR}/quorbel.1
  COMMENT "Compressing the man page")
add_custom_target(quorbel_man ALL DEPENDS ${PROJECT_BINARY_DIR}/quorbel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/quorbel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quorbel)
set(CPACK_PACKAGE_VENDOR "quorbel developers")
set(CPACK_PACKAGE_CONTACT "quorbel developers <maintainers@quorbel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "quorbel prints a male, female or neither label for a first \
name, weighing the name's endings against built-in tables. It is one static executable, called \
once per name, and a C++ library (header, static library, CMake and pkg-config files) that \
gives the same answers.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
