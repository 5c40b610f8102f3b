nuvro_add_tests(nuvro_claude_tests
    LABELS sources
    LIBS nuvro_sources
    SOURCES
        claude_test_support.cpp
        claude_signin_test.cpp
        claude_live_test.cpp
        claude_limits_test.cpp
        claude_source_test.cpp
)
