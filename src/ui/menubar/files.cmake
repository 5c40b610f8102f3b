# Tray icon and popover.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/popover_actions.h
    ${CMAKE_CURRENT_LIST_DIR}/popover_placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/popover_panel.cpp
)
list(APPEND NUVRO_UI_QML
)
