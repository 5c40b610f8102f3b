# The real twin page in QtWebEngine on a private X server: one CTest entry for the program.
add_executable(nuvro_twin_page_tests ${CMAKE_CURRENT_LIST_DIR}/twin_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_helper_test.cpp
    ${NUVRO_UI_RENDER_DIR})
nuvro_defaults(nuvro_twin_page_tests)
target_link_libraries(nuvro_twin_page_tests PRIVATE nuvro_twin_web nuvro_ui nuvro_testing Qt6::Test
    GTest::gtest GTest::gtest_main)
add_dependencies(nuvro_twin_page_tests nuvro-link-twin)
add_test(NAME TwinPage
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../with_display.py
        $<TARGET_FILE:nuvro_twin_page_tests>)
set_tests_properties(TwinPage PROPERTIES
    LABELS integration
    TIMEOUT 600
    SKIP_RETURN_CODE 77
    # Chromium, which the program hosts, frees some objects through a base type without a virtual
    # destructor, and keeps allocations past the program's end: neither is this code's to fix.
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0")

# The page's own scripts without a browser: its state, and when it asks for frames (node --test).
find_program(NUVRO_NODE node)
if(NUVRO_NODE)
    file(GLOB _twin_script_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/twin/*.test.js)
    add_test(NAME TwinScripts COMMAND ${NUVRO_NODE} --test ${_twin_script_tests}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web/twin)
    set_tests_properties(TwinScripts PROPERTIES LABELS ui)
else()
    message(FATAL_ERROR "node is missing: install nodejs (make setup does)")
endif()
