# SPDX-License-Identifier: MIT
# Run by CPack after staging, before packing (CPACK_PRE_BUILD_SCRIPTS): puts the files that
# Debian asks of a package, and no install, into each staged package: the copyright file and the
# compressed changelog in its documentation folder, and the tool's lintian override. As install
# rules they would also land wherever `cmake --install --component ...` goes, where they belong to
# no package. (file(INSTALL) would add the staging DESTDIR a second time, so files are copied.)
set(folder_modes
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_modes OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Copies FILE to PATH under the staged share folder of COMPONENT, with Debian's modes on the file
# and on every folder from share down.
function(quorbel_stage_file component file path)
  set(share "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
  get_filename_component(folder "${share}/${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${file}" "${share}/${path}")
  file(CHMOD "${share}/${path}" PERMISSIONS ${file_modes})
  while(NOT folder STREQUAL share)
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS ${folder_modes})
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  file(CHMOD "${share}" DIRECTORY_PERMISSIONS ${folder_modes})
endfunction()

# The changelog compressed as dpkg does it, without name or time stamp.
set(changelog_gz "${CPACK_TEMPORARY_DIRECTORY}/changelog.gz")
execute_process(COMMAND gzip -9n INPUT_FILE "${CPACK_QUORBEL_DEBIAN_DIR}/changelog"
  OUTPUT_FILE "${changelog_gz}" COMMAND_ERROR_IS_FATAL ANY)

# CPACK_QUORBEL_PACKAGES: component=package pairs.
foreach(pair IN LISTS CPACK_QUORBEL_PACKAGES)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  if(IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/${component}")
    quorbel_stage_file(${component} "${CPACK_QUORBEL_DEBIAN_DIR}/copyright" doc/${package}/copyright)
    quorbel_stage_file(${component} "${changelog_gz}" doc/${package}/changelog.gz)
  endif()
endforeach()
file(REMOVE "${changelog_gz}")

# The static quorbel is deliberate (its start-up cost is its point); the override says so.
if(CPACK_QUORBEL_LINTIAN_OVERRIDE AND IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/tool")
  quorbel_stage_file(tool "${CPACK_QUORBEL_LINTIAN_OVERRIDE}" lintian/overrides/quorbel)
endif()
