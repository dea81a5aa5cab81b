# The .deb and .tar.gz packages, made by CPack from the install rules.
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
