# Read by cpack as it makes each package. The source package holds the tree
# itself, under parity-<version>/, not under the binary package's /usr.
if(CPACK_GENERATOR STREQUAL "TXZ")
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
