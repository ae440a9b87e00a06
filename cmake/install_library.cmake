# The reader library's install rules: a shared library in component
# "runtime"; in component "dev" its headers under include/parity/, the
# static library (unless PARITY_INSTALL_STATIC_LIBRARY leaves it out where
# the shared one is built beside it) and the shared library's link, the CMake package
# (find_package(parity), any 2.x version: target parity::reader, which is
# the shared library where both are built, with parity::reader_static
# beside it) and the pkg-config module parity-reader, with
# parity-reader-static beside it where the static library is installed, all
# relocatable: they find the prefix from where they lie.
include(CMakePackageConfigHelpers)

set(parity_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/parity)
set(parity_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Where both are built, a distribution that ships no static library leaves
# it out, and its export with it, so that the CMake package still loads.
option(PARITY_INSTALL_STATIC_LIBRARY
    "Install the static reader library where the shared one is built beside it" ON)
# A shared library goes to the runtime component, its link to the dev one.
if(NOT TARGET parity_reader_shared OR PARITY_INSTALL_STATIC_LIBRARY)
    install(TARGETS parity_reader EXPORT parity_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
endif()
if(TARGET parity_reader_shared)
    install(TARGETS parity_reader_shared EXPORT parity_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
endif()
if(TARGET parity_reader_shared OR reader_type STREQUAL "SHARED_LIBRARY")
    # The runtime package carries its own copyright file and changelog.
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libparity-reader2
        RENAME copyright COMPONENT runtime)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libparity-reader2 COMPONENT runtime)
endif()
install(DIRECTORY include/parity DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT parity_targets NAMESPACE parity:: FILE parityTargets.cmake
    DESTINATION ${parity_cmake_dir} COMPONENT dev)
# The same targets from the build tree, for a project that points
# CMAKE_PREFIX_PATH or parity_DIR at it without installing.
export(EXPORT parity_targets NAMESPACE parity::
    FILE ${CMAKE_CURRENT_BINARY_DIR}/parityTargets.cmake)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/parityConfig.cmake
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/parityTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/parityConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/parityConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/parityConfigVersion.cmake
    DESTINATION ${parity_cmake_dir} COMPONENT dev)

# The prefix, as a path from the module's folder.
file(RELATIVE_PATH parity_pc_prefix /${parity_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" parity_pc_prefix "${parity_pc_prefix}")
configure_file(packaging/parity-reader.pc.in parity-reader.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/parity-reader.pc DESTINATION ${parity_pkgconfig_dir}
    COMPONENT dev)
# Where both libraries are installed, -lparity-reader links the shared one,
# --static or not; a module of its own names the static library's file.
if(reader_type STREQUAL "STATIC_LIBRARY"
        AND (NOT TARGET parity_reader_shared OR PARITY_INSTALL_STATIC_LIBRARY))
    configure_file(packaging/parity-reader-static.pc.in parity-reader-static.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/parity-reader-static.pc
        DESTINATION ${parity_pkgconfig_dir} COMPONENT dev)
endif()

# The developers' package carries its own copyright file and changelog.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libparity-reader-dev
    RENAME copyright COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libparity-reader-dev COMPONENT dev)
