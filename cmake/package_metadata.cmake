# SPDX-License-Identifier: MIT
# Each install component's Debian package metadata, given by the folder that owns the component:
#   quorbel_package(COMPONENT NAME package SECTION section DESCRIPTION text
#                   [ARCHITECTURE all] [DEPENDS list] [SUGGESTS list] [CONTROL_EXTRA files])
# The first line of a description is the package's synopsis (under 80 characters, no leading
# article); the lines after it are the extended description, which CPack indents by one space,
# so each stays within 79 characters. cmake/packaging.cmake assembles the packages.
function(quorbel_package component)
  cmake_parse_arguments(PARSE_ARGV 1 package "" "NAME;SECTION;DESCRIPTION;ARCHITECTURE"
    "DEPENDS;SUGGESTS;CONTROL_EXTRA")
  set_property(GLOBAL APPEND PROPERTY QUORBEL_PACKAGE_COMPONENTS ${component})
  foreach(field NAME SECTION DESCRIPTION ARCHITECTURE DEPENDS SUGGESTS CONTROL_EXTRA)
    string(REPLACE ";" ", " value "${package_${field}}")
    if(field STREQUAL "CONTROL_EXTRA")
      set(value "${package_${field}}")
    endif()
    set_property(GLOBAL PROPERTY QUORBEL_PACKAGE_${field}_${component} "${value}")
  endforeach()
endfunction()

# The first lines of every package's extended description.
set(QUORBEL_PACKAGE_PREAMBLE "quorbel prints a male, female or neither label for a first name, weighing the
name's endings against two built-in tables of female and male endings.
.")
