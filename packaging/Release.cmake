# The release the sources describe: the newest entry of packaging/changelog, which must be
# for the project's version (project(VERSION) is the one place the version is set; the
# changelog only records it). Sets ZPACK_RELEASE_DATE (YYYY-MM-DD) and ZPACK_RELEASE_EPOCH
# (its seconds, for the pages' dates), used by the manual pages and the AppStream release.
set(ZPACK_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZPACK_CHANGELOG})
file(STRINGS ${ZPACK_CHANGELOG} zpack_changelog_lines)
list(GET zpack_changelog_lines 0 zpack_changelog_head)
if(NOT zpack_changelog_head MATCHES "^zpack \\(([^)]+)\\) ")
    message(FATAL_ERROR "${ZPACK_CHANGELOG}: the first line is no entry heading: ${zpack_changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${ZPACK_CHANGELOG}: the newest entry is for ${CMAKE_MATCH_1}, the project is "
        "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at the top.")
endif()

# The newest entry's date, from its closing line " -- name <mail>  date".
find_program(ZPACK_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
execute_process(COMMAND ${ZPACK_DPKG_PARSECHANGELOG} -l ${ZPACK_CHANGELOG} -S Timestamp
    OUTPUT_VARIABLE ZPACK_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(zpack_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${ZPACK_RELEASE_EPOCH})
string(TIMESTAMP ZPACK_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${zpack_saved_epoch}")

# Who releases it: the vendor of the Linux packages, the publisher of the Windows installer.
set(ZPACK_VENDOR "the zpack developers")
