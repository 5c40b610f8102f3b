# The welcome window rendered offscreen over a real model.
nuvro_add_tests(nuvro_ui_welcome_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${NUVRO_UI_TEST_APP}
        ${CMAKE_CURRENT_LIST_DIR}/quick_render.cpp
        ${CMAKE_CURRENT_LIST_DIR}/view_fixture.cpp
        ${CMAKE_CURRENT_LIST_DIR}/welcome_test.cpp
)
