# The 3D twin: the hub that feeds every page, the scheme that serves it, the views that show it.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/twin_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_hub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_scheme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_web_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_engine_page.cpp
)
