# The .rpm files, zpack-cli-VERSION-1.x86_64.rpm and zpack-VERSION-1.x86_64.rpm, split as the
# .deb files are (DebianPackages.cmake says why zpack requires zpack-cli). rpmbuild finds the
# libraries each program links; the plugins, translations and xdg-open that the .deb names
# have other names on each RPM distribution and are left to it.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Archiving")
set(CPACK_RPM_PACKAGE_ARCHITECTURE x86_64)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${ZPACK_MAINTAINER}")

set(CPACK_RPM_CLI_PACKAGE_NAME zpack-cli)
set(CPACK_RPM_CLI_PACKAGE_SUMMARY ${ZPACK_CLI_SUMMARY})
set(CPACK_RPM_CLI_PACKAGE_DESCRIPTION ${ZPACK_CLI_DESCRIPTION})

set(CPACK_RPM_WINDOW_PACKAGE_NAME zpack)
set(CPACK_RPM_WINDOW_PACKAGE_SUMMARY ${ZPACK_WINDOW_SUMMARY})
set(CPACK_RPM_WINDOW_PACKAGE_DESCRIPTION ${ZPACK_WINDOW_DESCRIPTION})
# As Fedora's guidelines write a subpackage's dependency: same architecture, version and
# release (rpmlint's warning requires-on-release expects nothing else).
set(CPACK_RPM_WINDOW_PACKAGE_REQUIRES
    "zpack-cli%{?_isa} = ${PROJECT_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}")

# A package owns its own folders only; the system and the icon theme own these.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/libexec /usr/share/applications /usr/share/metainfo
    /usr/share/man /usr/share/man/man1 /usr/share/man/ru /usr/share/man/ru/man1
    /usr/share/icons /usr/share/icons/hicolor /usr/share/icons/hicolor/scalable
    /usr/share/icons/hicolor/scalable/apps)
foreach(size IN LISTS ZPACK_ICON_SIZES)
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
        /usr/share/icons/hicolor/${size}x${size} /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()
