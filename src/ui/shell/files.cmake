# The desktop app around the views: window hosts, the face the lifecycle starts.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/desktop_shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quick_renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quick_window.cpp
)
