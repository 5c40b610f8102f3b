# The desktop app around the views: panel and window hosts, reopen channel.
list(APPEND NUVRO_UI_SOURCES
)
