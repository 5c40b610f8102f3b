# Tray icon: the pure look and drawing, the controller's timers, and PNG renders for review.
nuvro_add_tests(nuvro_ui_menubar_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/qt_test_app.cpp
        ${CMAKE_CURRENT_LIST_DIR}/status_icon_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/status_item_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/status_icon_draw_test.cpp
)
# The renders land here unless NUVRO_RENDER_DIR names another folder.
target_compile_definitions(nuvro_ui_menubar_tests PRIVATE
    NUVRO_DEFAULT_RENDER_DIR="${CMAKE_BINARY_DIR}/renders")
