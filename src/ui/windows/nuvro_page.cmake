# The Your NUVRO page's own parts.
list(APPEND NUVRO_UI_QML
    ${CMAKE_CURRENT_LIST_DIR}/qml/nuvro/TwinPlaceholder.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/nuvro/Swatch.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/nuvro/HourMenu.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/nuvro/BrightnessSlider.qml
)
