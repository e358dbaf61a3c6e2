# The .deb files, zpack-cli_VERSION_amd64.deb and zpack_VERSION_amd64.deb, both built from the
# source package zpack (its changelog's heading).
#
# zpack depends on zpack-cli of the same version. The window itself needs nothing of the
# command (each program has the core built in), but the window's documents (its manual page,
# the operator's guide, the AppStream description) send the operator and the administrator to
# zpack-cli, for the version and for checking packages from a script, so installing the window
# must bring the command, as the single package did before. A copy of the command inside zpack
# would make two packages own /usr/bin/zpack-cli. The command costs a desktop little: it loads
# no library the window does not load too. The exact version keeps both programs and their
# documents of one release.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zpack)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the binaries link come from dpkg-shlibdeps; the Depends lines below name what
# no linker sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME zpack-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "${ZPACK_CLI_SUMMARY}\n${ZPACK_CLI_DESCRIPTION}")
# xdg-open shows the saved package for --reveal when no file manager answers on the bus; only
# on a desktop, which has it anyway.
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS xdg-utils)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME zpack)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "${ZPACK_WINDOW_SUMMARY}\n${ZPACK_WINDOW_DESCRIPTION}")
# Beside zpack-cli: the SVG plugins that draw the pictures, Qt's platform plugins, Qt's
# Russian dialog texts, xdg-open, which shows a saved package when no file manager answers on
# the bus, and Qt's TIFF reader, with which the thumbnail program reads the usual scanner
# format.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "libqt6svg6, qt6-qpa-plugins, qt6-translations-l10n, xdg-utils, qt6-image-formats-plugins")
