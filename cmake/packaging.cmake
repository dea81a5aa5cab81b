# SPDX-License-Identifier: MIT
# The Debian packages, made by CPack from the install rules: one package per install component,
# split as Debian splits them. A component whose front end is not built has no install rules,
# so it gets no package. Build them with `cmake --workflow --preset package` (prefix /usr, so
# that the library goes to the multiarch folder); packaging/README.md says more.

# Each component's package name, section, description and dependencies come from the folder
# that owns it (quorbel_package, cmake/package_metadata.cmake).
get_property(QUORBEL_KNOWN_COMPONENTS GLOBAL PROPERTY QUORBEL_PACKAGE_COMPONENTS)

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
# Debian requires, and the tool's package its lintian override: cmake/debian_files.cmake puts
# them there when CPack stages the packages, so that no `cmake --install` gets them.
set(QUORBEL_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_QUORBEL_DEBIAN_DIR ${QUORBEL_DEBIAN_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake)

# The changelog's latest entry names the version being packaged; catch a release that forgot it.
file(STRINGS ${QUORBEL_DEBIAN_DIR}/changelog QUORBEL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUORBEL_CHANGELOG_TOP MATCHES "^quorbel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}")
endif()

set(CPACK_QUORBEL_PACKAGES)
foreach(component IN LISTS QUORBEL_PACKAGED_COMPONENTS)
  get_property(package GLOBAL PROPERTY QUORBEL_PACKAGE_NAME_${component})
  list(APPEND CPACK_QUORBEL_PACKAGES ${component}=${package})
  string(TOUPPER ${component} COMPONENT)
  foreach(field NAME SECTION ARCHITECTURE DEPENDS SUGGESTS CONTROL_EXTRA)
    get_property(value GLOBAL PROPERTY QUORBEL_PACKAGE_${field}_${component})
    if(NOT value STREQUAL "")
      set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_${field} "${value}")
    endif()
  endforeach()
  get_property(description GLOBAL PROPERTY QUORBEL_PACKAGE_DESCRIPTION_${component})
  set(CPACK_DEBIAN_${COMPONENT}_DESCRIPTION "${description}")
endforeach()

# The static quorbel is deliberate (its start-up cost is its point); the override says so.
if(QUORBEL_STATIC AND tool IN_LIST QUORBEL_PACKAGED_COMPONENTS)
  set(CPACK_QUORBEL_LINTIAN_OVERRIDE ${QUORBEL_DEBIAN_DIR}/quorbel.lintian-overrides)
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
