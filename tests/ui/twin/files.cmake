# The twin's host side: the hub with recording pages, the scheme, the view item offscreen.
nuvro_add_tests(nuvro_ui_twin_tests
    LABELS ui
    LIBS nuvro_twin_web nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/twin_hub_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/twin_scheme_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/twin_view_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/twin_helper_test.cpp
        ${NUVRO_UI_TEST_APP}
)
