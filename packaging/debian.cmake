# The Debian packages of what `cmake --install` installs, with CPack:
#   cmake --workflow --preset package
# makes, in build/package/deb/, parity_<version>_<arch>.deb, the program
# (component "program"), libparity-reader2_<version>_<arch>.deb, the shared
# library, named for its SONAME (component "runtime"), and
# libparity-reader-dev_<version>_<arch>.deb, what a program that links the
# reader needs (component "dev").
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parity)
set(CPACK_PACKAGE_CONTACT "${PARITY_MAINTAINER}")
# Each package's summary is the first line of its own description. CPack
# puts a summary of the project's before each unless it is its default one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME parity)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
string(JOIN "\n" CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "${PROJECT_DESCRIPTION}"
    "parity asks for a whole number from 0 to 100, asks again for as long as"
    "the number given lies outside that range, and then says in one line"
    "whether it is even or odd. It reads standard input, so a person at a"
    "terminal can answer it, and so can a script through a pipe.")
# The library dependencies are read off the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)

set(reader_about
    "The reader that parity is built on, a C++20 library: it prompts, and"
    "reads a whole number within bounds from any input, asking again after"
    "every other, tells in one value what a call came to, and hands back"
    "what it read ahead.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libparity-reader2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
string(JOIN "\n" CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "ask for a whole number within bounds until one is given (shared library)"
    ${reader_about}
    "This package holds the shared library.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The shlibs file, so that what links the library depends on this package;
# CPack makes one for every package with a shared library, here this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libparity-reader-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Headers and link library go with exactly the shared library they match.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libparity-reader2 (= ${PROJECT_VERSION})")
string(JOIN "\n" CPACK_COMPONENT_DEV_DESCRIPTION
    "ask for a whole number within bounds until one is given (development files)"
    ${reader_about}
    "This package holds its headers, the static library, the shared"
    "library's link, and the files that CMake (find_package(parity), target"
    "parity::reader) and pkg-config (parity-reader) find it by.")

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
