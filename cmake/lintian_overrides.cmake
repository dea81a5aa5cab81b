# SPDX-License-Identifier: MIT
# Run by CPack after staging, before packing (CPACK_PRE_BUILD_SCRIPTS): puts the tool's lintian
# override into its package alone. As an install rule it would also land wherever
# `cmake --install --component tool` goes, where it belongs to no package. (file(INSTALL) would
# add the staging DESTDIR a second time, so the file is copied.)
set(stage "${CPACK_TEMPORARY_DIRECTORY}/tool")
if(CPACK_QUORBEL_LINTIAN_OVERRIDE AND IS_DIRECTORY "${stage}")
  set(share "${stage}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
  file(MAKE_DIRECTORY "${share}/lintian/overrides")
  file(COPY_FILE "${CPACK_QUORBEL_LINTIAN_OVERRIDE}" "${share}/lintian/overrides/quorbel")
  file(CHMOD "${share}/lintian" "${share}/lintian/overrides" DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CHMOD "${share}/lintian/overrides/quorbel" PERMISSIONS
    OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
