# Settings window, pages and the shared components.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_router.cpp
)
list(APPEND NUVRO_UI_QML
)
