# The build types that ship (Release, RelWithDebInfo) take Debian's build flags, as a Debian
# package build would: stack protector, fortified libc calls, format checks, read-only
# relocations (position-independent executables are the compiler's default on Debian). So
# the tests run the very binaries that `make package` ships, and lintian's hardening checks
# hold. The sanitizer builds (Debug) keep their own flags.
#
# Only the hardening part is taken: the optimisation and debug flags come from the build
# type, and -ffile-prefix-map would rewrite the paths that test failures print.
find_program(ZPACK_DPKG_BUILDFLAGS dpkg-buildflags)
if(ZPACK_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${ZPACK_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
        foreach(flag IN LISTS flags)
            if(kind STREQUAL "LDFLAGS")
                add_link_options("$<$<CONFIG:Release,RelWithDebInfo>:${flag}>")
            else()
                add_compile_options("$<$<CONFIG:Release,RelWithDebInfo>:${flag}>")
            endif()
        endforeach()
        list(JOIN flags " " shown)
        message(STATUS "Debian ${kind} for the shipped build types: ${shown}")
    endforeach()
endif()
