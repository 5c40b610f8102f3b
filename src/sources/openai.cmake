# OpenAI usage: the live feed, the session logs and the source the engine polls.
target_sources(nuvro_sources PRIVATE
    openai_live.cpp
    openai_source.cpp
    session_index.cpp
    session_logs.cpp
    session_tail_cache.cpp
)
# Plan names are upper-cased with Unicode case rules.
target_link_libraries(nuvro_sources PRIVATE ICU::uc)
