# The Claude usage source: sign-in, live usage and renewal, polling and the desktop-app fallback.
target_sources(nuvro_sources PRIVATE
    claude_signin.cpp
    claude_limits.cpp
    claude_live.cpp
    claude_source.cpp
)
# Scoped limit names keep letters and digits of any script.
target_link_libraries(nuvro_sources PRIVATE ICU::uc)
