# The Your NUVRO page rendered offscreen over a real model that records the lines it queues.
nuvro_add_tests(nuvro_ui_nuvro_page_tests
    LABELS ui
    LIBS nuvro_ui Qt6::Test Qt6::Quick
    SOURCES
        ${NUVRO_UI_TEST_APP}
        ${CMAKE_CURRENT_LIST_DIR}/quick_render.cpp
        ${CMAKE_CURRENT_LIST_DIR}/nuvro_page_test.cpp
)
