# (files of this page, if any)
list(APPEND NUVRO_UI_QML
)
