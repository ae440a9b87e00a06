# Run by cpack once it has made the .deb (CPACK_POST_BUILD_SCRIPTS). CPack
# gives the package's folders and its own ar members the modes that the
# builder's umask leaves; a distribution expects the same bytes from every
# build. So the package is taken apart and built again by dpkg-deb, with
# folders 0755, files 0755 or 0644, owned by root, and members as dpkg-deb
# makes them, dated SOURCE_DATE_EPOCH where that is set.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()  # the source package
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod -R u=rwX,go=rX "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
