# Run by cpack once it has made the .deb (CPACK_POST_BUILD_SCRIPTS). CPack
# gives the package's folders and its own ar members the modes that the
# builder's umask leaves; a distribution expects the same bytes from every
# build. So the package is taken apart and built again by dpkg-deb, with
# folders 0755, files 0755 or 0644, owned by root, and members as dpkg-deb
# makes them, dated SOURCE_DATE_EPOCH where that is set.
# What CPack 3.25 cannot say itself. The library's packages are
# Multi-Arch: same, their files being the same on every architecture or in
# its own folder. A shared library in /usr/lib is made known to the dynamic
# loader by dpkg's ldconfig trigger, not by maintainer scripts that call
# ldconfig, which are CPack's; they are its only content, and go.
function(normalize_control control)
    file(READ "${control}/control" fields)
    if("\n${fields}" MATCHES "\nPackage: libparity-reader")
        string(REGEX REPLACE "\nArchitecture: ([^\n]*)\n" "\nArchitecture: \\1\nMulti-Arch: same\n"
            fields "\n${fields}")
        string(SUBSTRING "${fields}" 1 -1 fields)
        file(WRITE "${control}/control" "${fields}")
    endif()
    if(EXISTS "${control}/postinst")
        foreach(script postinst postrm)
            file(READ "${control}/${script}" text)
            string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
            if(NOT text MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"[a-z]+\" \\]; then ldconfig fi $")
                message(FATAL_ERROR "${control}/${script} does more than call ldconfig: ${text}")
            endif()
            file(REMOVE "${control}/${script}")
        endforeach()
        file(WRITE "${control}/triggers" "activate-noawait ldconfig\n")
    endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()  # the source package
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    normalize_control("${tree}/DEBIAN")
    execute_process(COMMAND chmod -R u=rwX,go=rX "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
