# The Accounts page's provider card.
list(APPEND NUVRO_UI_QML
    ${CMAKE_CURRENT_LIST_DIR}/qml/accounts/ProviderCard.qml
)
