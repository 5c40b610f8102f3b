# Tray icon and popover.
list(APPEND NUVRO_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/popover_placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/popover_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_item.cpp
)
list(APPEND NUVRO_UI_QML
    ${CMAKE_CURRENT_LIST_DIR}/qml/PopoverView.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/ProviderSection.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/ScopedLimits.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/WindowCard.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/ConnectCard.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/DeviceCard.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/BatteryBadge.qml
)
