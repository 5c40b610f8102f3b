nuvro_add_tests(nuvro_openai_tests
    LABELS sources
    LIBS nuvro_sources
    SOURCES
        openai_live_test.cpp
        openai_source_test.cpp
        session_index_test.cpp
        session_logs_test.cpp
        session_tail_cache_test.cpp
)
target_compile_definitions(nuvro_openai_tests PRIVATE
    NUVRO_CODEX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/codex")
