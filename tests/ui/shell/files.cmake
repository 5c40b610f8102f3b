# The shell's own pieces: placement, the shell, the choice of renderer.
nuvro_add_tests(nuvro_ui_shell_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/popover_placement_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/desktop_shell_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/quick_renderer_test.cpp
        ${NUVRO_UI_TEST_APP}
)
