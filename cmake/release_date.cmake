# parity_release_date(FILE VARIABLE): sets VARIABLE to the release date,
# YYYY-MM-DD, that the Debian changelog FILE gives in the closing line of its
# first entry, the newest. The date is written once, there; the manual page
# takes it from here, never from the clock.
function(parity_release_date file variable)
    file(STRINGS "${file}" release_line REGEX "^ -- .*  [A-Z][a-z][a-z], ")
    list(GET release_line 0 release_line)
    if(NOT release_line MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        message(FATAL_ERROR "${file}: no release date in its first entry")
    endif()
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    if(month LESS 10)
        string(PREPEND month 0)
    endif()
    if(day LESS 10)
        string(PREPEND day 0)
    endif()
    set(${variable} "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()
