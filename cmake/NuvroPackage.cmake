# The Debian package (`make package`): everything NuvroInstall.cmake installs, under /usr so the
# desktop entry, icon, metainfo, udev rule and user unit land where the system looks for them.
string(REGEX REPLACE "^[a-z]+://" "" _maker_domain "${NUVRO_MAKER_HOST}")
set(NUVRO_PACKAGE_MAINTAINER "NUVRO <support@${_maker_domain}>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvro-link)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR NUVRO)
set(CPACK_PACKAGE_CONTACT "${NUVRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows AI plan usage on the NUVRO desk device")
# Debian wants the long description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "NUVRO Link is the desktop companion of NUVRO, a small desk device that plugs
in over USB-C. It sits in the system tray, reads Claude and OpenAI plan usage
through the sign-ins of Claude Code and Codex, and streams the figures to the
device over its USB serial port. Without a desktop it runs headless (a systemd
user unit is included). Also contains nuvro-sim, a simulator of the device.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NUVRO_MAKER_HOST}")
# The linked libraries (Qt, libcurl, ICU, SQLite for the usage history: libsqlite3-0) come from
# dpkg-shlibdeps with their versions; scripts/deb-check.sh checks that they are there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads at run time, which dpkg-shlibdeps cannot see: the QML modules its views
# import (and those modules' own imports: the graphical effects need QtQuick.Window, QtQml needs
# its models and worker script), the SVG and other picture plugins for device icons and the app's
# icon, the web engine's helper process for the 3D twin, and Qt's Wayland platform for a run that
# asks for it (QT_QPA_PLATFORM=wayland).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-wayland, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, \
qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qt5compat-graphicaleffects, qml6-module-qtwebengine, qml6-module-qtwebchannel, \
libqt6webenginecore6-bin, libqt6svg6, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/linux/debian/postinst
    ${PROJECT_SOURCE_DIR}/resources/linux/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every Debian package carries its changelog, compressed reproducibly (no name, no time stamp).
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/debian/changelog.in
    ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog -c >
        ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
    VERBATIM)
add_custom_target(nuvro_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The programs carry installed paths (the unit's program, the udev rule the log names), so a
# package from a build configured for another prefix would point at the wrong places.
set(CPACK_NUVRO_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/NuvroPackageCheck.cmake)

include(CPack)
