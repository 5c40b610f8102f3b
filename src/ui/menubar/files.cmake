# Tray icon and popover.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/popover_actions.h
    ${CMAKE_CURRENT_LIST_DIR}/popover_placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/popover_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_item.cpp
)
list(APPEND NUVRO_UI_QML
)
