# The views rendered offscreen with the software scene graph; each test saves what it drew as a
# PNG in $NUVRO_RENDER_DIR (default <build>/renders) for people to look at.
# nuvro_add_view_tests(name sources...): a view test program with the render harness, the
# application object and the model fixture.
function(nuvro_add_view_tests name)
    nuvro_add_tests(${name}
        LABELS ui
        LIBS nuvro_ui Qt6::Test Qt6::Quick
        SOURCES
            ${NUVRO_UI_TEST_APP}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/quick_render.cpp
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/view_fixture.cpp
            ${ARGN})
endfunction()

nuvro_add_view_tests(nuvro_ui_view_tests
    ${CMAKE_CURRENT_LIST_DIR}/components_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/popover_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/demo_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/outside_text_test.cpp)
# The Your NUVRO page, over a model of its own that records the lines it queues.
nuvro_add_view_tests(nuvro_ui_nuvro_page_tests ${CMAKE_CURRENT_LIST_DIR}/nuvro_page_test.cpp)
nuvro_add_view_tests(nuvro_ui_accounts_about_tests
    ${CMAKE_CURRENT_LIST_DIR}/accounts_about_test.cpp)
# The History page over made-up readings, read on the page's worker.
nuvro_add_view_tests(nuvro_ui_history_tests ${CMAKE_CURRENT_LIST_DIR}/history_page_test.cpp)
nuvro_add_view_tests(nuvro_ui_welcome_tests ${CMAKE_CURRENT_LIST_DIR}/welcome_test.cpp)
# Every screen compared with the pictures kept in tests/fixtures/screens.
nuvro_add_view_tests(nuvro_ui_screen_tests ${CMAKE_CURRENT_LIST_DIR}/screens_test.cpp)
target_compile_definitions(nuvro_ui_screen_tests PRIVATE
    NUVRO_SCREENS_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures/screens")
