# Tray icon: the pure look and drawing, the controller's timers, and PNG renders for review;
# the popover's window.
nuvro_add_tests(nuvro_ui_menubar_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${NUVRO_UI_TEST_APP}
        ${CMAKE_CURRENT_LIST_DIR}/status_icon_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/status_item_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/status_icon_draw_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/popover_panel_test.cpp
)
