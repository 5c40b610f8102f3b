# The Accounts and About settings pages, rendered offscreen like the other views.
nuvro_add_tests(nuvro_ui_accounts_about_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${NUVRO_UI_TEST_APP}
        ${CMAKE_CURRENT_LIST_DIR}/quick_render.cpp
        ${CMAKE_CURRENT_LIST_DIR}/view_fixture.cpp
        ${CMAKE_CURRENT_LIST_DIR}/accounts_about_test.cpp
)
