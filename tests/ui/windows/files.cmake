# The views rendered offscreen with the software scene graph; each test saves what it drew as a
# PNG in $NUVRO_RENDER_DIR (default <build>/renders) for people to look at.
nuvro_add_tests(nuvro_ui_view_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${NUVRO_UI_TEST_APP}
        ${CMAKE_CURRENT_LIST_DIR}/quick_render.cpp
        ${CMAKE_CURRENT_LIST_DIR}/view_fixture.cpp
        ${CMAKE_CURRENT_LIST_DIR}/components_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/popover_view_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/settings_view_test.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/nuvro_page.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/accounts_about.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/welcome.cmake OPTIONAL)
