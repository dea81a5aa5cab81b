# SPDX-License-Identifier: MIT
# Run by cpack before it makes the packages: time stamps in the packages come from
# SOURCE_DATE_EPOCH, so when it is unset it is taken from the last commit (or, outside a git
# checkout, from the changelog's latest entry, as dpkg-buildpackage does). Two builds of one
# commit then give identical packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_QUORBEL_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch)
    execute_process(COMMAND dpkg-parsechangelog
      -l ${CPACK_QUORBEL_SOURCE_DIR}/packaging/debian/changelog -S Timestamp
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
