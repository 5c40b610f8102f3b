# Settings window, pages and the shared components.
list(APPEND NUVRO_UI_QML
    ${CMAKE_CURRENT_LIST_DIR}/components/Eyebrow.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/Hairline.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/CardBackground.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/Pill.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/PillPicker.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/NuvroSwitch.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/FocusRing.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/UsageBar.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/GlowEyes.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/DemoBadge.qml
    ${CMAKE_CURRENT_LIST_DIR}/components/Reveal.js
    ${CMAKE_CURRENT_LIST_DIR}/qml/SettingsView.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/PageTitle.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/SettingRow.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/Fact.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/GeneralPage.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/NuvroPage.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/AccountsPage.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/HistoryPage.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/history/HistoryChart.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/AboutPage.qml
)
# Each settings page or window beyond General lists its own files.
include(${CMAKE_CURRENT_LIST_DIR}/nuvro_page.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/accounts_about.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/welcome.cmake)
