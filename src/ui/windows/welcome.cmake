# The first-run welcome window.
list(APPEND NUVRO_UI_QML
    ${CMAKE_CURRENT_LIST_DIR}/qml/WelcomeView.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/welcome/TwinCard.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/welcome/StepRow.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/welcome/StepBadge.qml
    ${CMAKE_CURRENT_LIST_DIR}/qml/welcome/TextButton.qml
)
