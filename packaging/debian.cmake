# A Debian package of what `cmake --install` installs, with CPack:
#   cmake --workflow --preset package
# makes build/package/deb/parity_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parity)
set(CPACK_PACKAGE_CONTACT "${PARITY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "parity asks for a whole number from 0 to 100, asks again for as long as"
    "the number given lies outside that range, and then says in one line"
    "whether it is even or odd. It reads standard input, so a person at a"
    "terminal can answer it, and so can a script through a pipe.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies are read off the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/normalize_deb.cmake)
# The source as a release ships it: one .tar.xz of the tree under
# parity-<version>/, without what builds, version control or editors leave.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "parity-${PROJECT_VERSION}")
# The patterns are anchored to the source tree, which may itself lie under a
# folder named build/; written as they stand into CPack's configuration.
set(CPACK_VERBATIM_VARIABLES ON)
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" source_tree "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source_tree}/build/" "^${source_tree}/\\.git/"
    "^${source_tree}/\\.git$" "~$" "\\.swp$")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
include(CPack)
