# The engine's idle cost against a device port (bench/engine_idle.sh drives it with nuvro-sim).
add_executable(engine_idle engine_idle.cpp)
nuvro_defaults(engine_idle)
target_link_libraries(engine_idle PRIVATE nuvro_link)
