# The desktop app under Xvfb with an accessibility bus, a tray host, nuvro-sim and loopback
# providers; a private session bus around it all.
find_program(NUVRO_XVFB Xvfb)
find_program(NUVRO_DBUS_RUN_SESSION dbus-run-session)
if(NUVRO_XVFB AND NUVRO_DBUS_RUN_SESSION)
    add_test(NAME DesktopApp
        COMMAND ${NUVRO_DBUS_RUN_SESSION} -- /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/desktop_test.py)
    set_tests_properties(DesktopApp PROPERTIES
        LABELS integration
        TIMEOUT 300
        ENVIRONMENT "NUVRO_TEST_BIN=${CMAKE_BINARY_DIR}/bin;ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0")
endif()
