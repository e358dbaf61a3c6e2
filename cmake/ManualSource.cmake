# One manual page source serves both systems: a line that begins with "{linux}" or
# "{windows}" belongs to that system alone (the tag is dropped there, the line elsewhere);
# every other line is common. @VARIABLES@ are then replaced as configure_file(@ONLY) does.
#
#   zpack_manual_source(SOURCE OUTPUT SYSTEM)    SYSTEM: linux or windows
function(zpack_manual_source source output system)
    if(system STREQUAL "linux")
        set(other windows)
    elseif(system STREQUAL "windows")
        set(other linux)
    else()
        message(FATAL_ERROR "zpack_manual_source: no system ${system}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    # A leading newline lets the first line match like any other.
    set(text "\n${text}")
    string(REGEX REPLACE "\n{${other}}[^\n]*" "" text "${text}")
    string(REPLACE "\n{${system}}" "\n" text "${text}")
    string(SUBSTRING "${text}" 1 -1 text)
    if(text MATCHES "\n{[a-z]+}")
        message(FATAL_ERROR "${source}: a line tag other than {linux} and {windows}")
    endif()
    file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
