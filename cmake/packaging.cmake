# SPDX-License-Identifier: MIT
# The Debian packages, made by CPack from the install rules: one package per install component,
# split as Debian splits them. A component whose front end is not built has no install rules,
# so it gets no package. Build them with `cmake --workflow --preset package` (prefix /usr, so
# that the library goes to the multiarch folder); packaging/README.md says more.

# Package name, section and description of each component. The first line of a description is
# the package's synopsis (under 80 characters, no leading article); the lines after it are the
# extended description, which CPack indents by one space, so each stays within 79 characters.
set(QUORBEL_PACKAGE_tool quorbel)
set(QUORBEL_SECTION_tool utils)
set(QUORBEL_DESCRIPTION_tool "first-name gender guesser working from name endings
quorbel prints a male, female or neither label for a first name, weighing the
name's endings against two built-in tables of female and male endings.
.
This package holds the quorbel command, one statically linked executable meant
to be called once per name from scripts, and quorbel-batch, which answers many
names in one run.")

set(QUORBEL_PACKAGE_dev libquorbel-dev)
set(QUORBEL_SECTION_dev libdevel)
set(QUORBEL_DESCRIPTION_dev "first-name gender guesser (C++ development files)
quorbel prints a male, female or neither label for a first name, weighing the
name's endings against two built-in tables of female and male endings.
.
This package holds the C++ library that gives the same answers: its header,
the static library, and the files that let CMake (find_package) and pkg-config
find it.")

set(QUORBEL_PACKAGE_sqlite libsqlite3-mod-quorbel)
set(QUORBEL_SECTION_sqlite database)
set(QUORBEL_DESCRIPTION_sqlite "first-name gender guesser (SQLite extension)
quorbel prints a male, female or neither label for a first name, weighing the
name's endings against two built-in tables of female and male endings.
.
This package holds the SQLite extension that gives the same answers in SQL.")

set(QUORBEL_PACKAGE_postgresql postgresql-15-quorbel)
set(QUORBEL_SECTION_postgresql database)
set(QUORBEL_DESCRIPTION_postgresql "first-name gender guesser (PostgreSQL 15 extension)
quorbel prints a male, female or neither label for a first name, weighing the
name's endings against two built-in tables of female and male endings.
.
This package holds the PostgreSQL 15 extension that gives the same answers in
SQL (CREATE EXTENSION quorbel).")

set(QUORBEL_PACKAGE_python python3-quorbel)
set(QUORBEL_SECTION_python python)
set(QUORBEL_DESCRIPTION_python "first-name gender guesser (Python 3 module)
quorbel prints a male, female or neither label for a first name, weighing the
name's endings against two built-in tables of female and male endings.
.
This package holds the Python 3 module quorbel that gives the same answers.")

set(QUORBEL_KNOWN_COMPONENTS tool dev sqlite postgresql python)

# Only the components that the build has install rules for become packages; a rule outside
# them would put its files in no package, so it is reported.
get_cmake_property(QUORBEL_INSTALLED_COMPONENTS COMPONENTS)
set(QUORBEL_PACKAGED_COMPONENTS)
foreach(component IN LISTS QUORBEL_INSTALLED_COMPONENTS)
  if(component IN_LIST QUORBEL_KNOWN_COMPONENTS)
    list(APPEND QUORBEL_PACKAGED_COMPONENTS ${component})
  else()
    message(WARNING "Install component '${component}' belongs to no package")
  endif()
endforeach()

# Every package carries the copyright file and the changelog in its documentation folder, as
# Debian requires. The changelog is compressed as dpkg does it, without name or time stamp.
set(QUORBEL_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(QUORBEL_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QUORBEL_CHANGELOG_GZ}
  COMMAND gzip -9n < ${QUORBEL_DEBIAN_DIR}/changelog > ${QUORBEL_CHANGELOG_GZ}
  DEPENDS ${QUORBEL_DEBIAN_DIR}/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(quorbel_changelog ALL DEPENDS ${QUORBEL_CHANGELOG_GZ})

# The changelog's latest entry names the version being packaged; catch a release that forgot it.
file(STRINGS ${QUORBEL_DEBIAN_DIR}/changelog QUORBEL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUORBEL_CHANGELOG_TOP MATCHES "^quorbel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}")
endif()

foreach(component IN LISTS QUORBEL_PACKAGED_COMPONENTS)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QUORBEL_PACKAGE_${component}})
  install(FILES ${QUORBEL_DEBIAN_DIR}/copyright ${QUORBEL_CHANGELOG_GZ} DESTINATION ${docdir}
    COMPONENT ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${QUORBEL_PACKAGE_${component}})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${QUORBEL_SECTION_${component}})
  set(CPACK_DEBIAN_${COMPONENT}_DESCRIPTION "${QUORBEL_DESCRIPTION_${component}}")
endforeach()

# The static quorbel is deliberate (its start-up cost is its point); the override says so.
if(QUORBEL_STATIC AND tool IN_LIST QUORBEL_PACKAGED_COMPONENTS)
  install(FILES ${QUORBEL_DEBIAN_DIR}/quorbel.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quorbel COMPONENT tool)
endif()

# Dependencies beyond the shared libraries that dpkg-shlibdeps finds. The SQLite extension calls
# SQLite through the table that sqlite3_load_extension hands it, so it links no libsqlite3.
set(CPACK_DEBIAN_SQLITE_PACKAGE_DEPENDS "libsqlite3-0")
set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS "postgresql-15")
# The module is built for one Python version; depend on it the way dh_python3 writes it. The
# version is the one that python/ found (Debian's /usr/bin/python3 when it set none).
if(python IN_LIST QUORBEL_PACKAGED_COMPONENTS)
  foreach(variable Python_VERSION_MINOR Python3_VERSION_MINOR PYTHON_VERSION_MINOR)
    get_directory_property(minor DIRECTORY ${PROJECT_SOURCE_DIR}/python DEFINITION ${variable})
    if(NOT minor STREQUAL "")
      break()
    endif()
  endforeach()
  if(minor STREQUAL "")
    execute_process(COMMAND /usr/bin/python3 -c "import sys; print(sys.version_info[1])"
      OUTPUT_VARIABLE minor OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  math(EXPR next "${minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (<< 3.${next}), python3 (>= 3.${minor}~)")
  # labels() takes NumPy arrays and pandas Series too, but imports neither of them itself.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-numpy, python3-pandas")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL ${QUORBEL_PACKAGED_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The PostgreSQL extension installs to absolute paths (PostgreSQL's own folders); staging under
# DESTDIR keeps packaging from writing into the real system.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_NAME quorbel)
set(CPACK_PACKAGE_VENDOR "the quorbel developers")
set(CPACK_PACKAGE_CONTACT "quorbel developers <maintainers@quorbel.example.org>")
# Each package's synopsis is the first line of its own description; CPack would put a project
# summary in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xz, dpkg-deb's own default: smaller than CPack's default gzip.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# Folders get the same modes whatever the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Sets SOURCE_DATE_EPOCH, when unset, from the last commit at packaging time.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_epoch.cmake)
set(CPACK_QUORBEL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
