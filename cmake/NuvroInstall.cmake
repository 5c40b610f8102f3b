# What `cmake --install` (and so `make install` and the Debian package) puts where: the programs
# and the helpers nuvro-link starts, the desktop entry, the icon in the hicolor theme, the
# AppStream metainfo, the udev rule, the systemd user unit for a box without a desktop, and the
# licences of what is built in.
set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(_staged ${CMAKE_BINARY_DIR}/install)

# The package and `make install` build only what they ship, not every benchmark and test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS nuvro-link nuvro-statusline nuvro-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs nuvro-link starts go where helpers go; it finds them from its own folder.
install(TARGETS nuvro-link-desktop nuvro-link-twin
    RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/nuvro-link)

install(FILES ${_linux}/nuvro-link.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon's PNG sizes are drawn from its SVG at build time.
find_program(NUVRO_RSVG_CONVERT rsvg-convert)
if(NOT NUVRO_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is missing: install librsvg2-bin (`make setup` does)")
endif()
set(NUVRO_ICON_SIZES 16 24 32 48 64 128 256)
set(_icons)
foreach(size IN LISTS NUVRO_ICON_SIZES)
    set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/nuvro-link.png)
    add_custom_command(OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${NUVRO_RSVG_CONVERT} --width ${size} --height ${size} --output ${_png}
            ${_linux}/nuvro-link.svg
        DEPENDS ${_linux}/nuvro-link.svg
        COMMENT "Drawing the ${size} px app icon"
        VERBATIM)
    list(APPEND _icons ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(nuvro_icons ALL DEPENDS ${_icons})
install(FILES ${_linux}/nuvro-link.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# No licence file in the tree yet: the metainfo and the copyright file say so.
set(NUVRO_PROJECT_LICENSE "LicenseRef-proprietary")
# The day the version in project() was set; the metainfo's release entry carries it.
set(NUVRO_RELEASE_DATE "2026-12-16")
# The same day as the package's changelog writes it (RFC 2822).
set(NUVRO_RELEASE_DATE_CHANGELOG "Wed, 16 Dec 2026 12:00:00 +0000")
# AppStream wants a reverse-DNS id; the launchable ties it to nuvro-link.desktop.
set(NUVRO_APPSTREAM_ID "app.nuvro.link")
configure_file(${_linux}/nuvro-link.metainfo.xml.in
    ${_staged}/${NUVRO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${_staged}/${NUVRO_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Written by NuvroInstallDirs.cmake from NUVRO_USB_VENDOR and NUVRO_USB_PRODUCT.
install(FILES ${_staged}/70-nuvro.rules DESTINATION ${NUVRO_UDEV_RULES_INSTALL_DIR})

# systemd looks for user units under <prefix>/lib/systemd/user for /usr and /usr/local alike
# (never under the multiarch library folder).
configure_file(${_linux}/nuvro-link.service.in ${_staged}/nuvro-link.service @ONLY)
install(FILES ${_staged}/nuvro-link.service DESTINATION lib/systemd/user)

set(_three_licence ${PROJECT_SOURCE_DIR}/web/twin/node_modules/three/LICENSE)
configure_file(${_linux}/copyright.in ${_staged}/copyright @ONLY)
file(GLOB _font_licences ${PROJECT_SOURCE_DIR}/resources/fonts/OFL-*.txt)
install(FILES ${_staged}/copyright ${_font_licences} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_three_licence} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME three.js-LICENSE)
