# The 3D twin as the app hosts it: the hub that feeds every page, the view items that show them,
# and the helper program that draws them while they show.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/twin_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_hub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shared_frame.cpp
)
# The web engine's side (nuvro_twin_web): the scheme that serves the page, the pages in
# QtWebEngine views, and the helper's host of them.
set(NUVRO_TWIN_WEB_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/twin_scheme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_web_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_engine_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/twin_host.cpp
)
