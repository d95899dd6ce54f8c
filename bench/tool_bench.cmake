# The zraudio tool as a user runs it, beside the sound server's own clients, against the private
# server of the Pulse tests.
pkg_check_modules(ZR_TOOL_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(${name} PRIVATE zr_test_pulse PkgConfig::ZR_TOOL_BENCH_SNDFILE)
target_compile_definitions(${name} PRIVATE ZR_TOOL_PATH="$<TARGET_FILE:zraudio>")
add_dependencies(${name} zraudio ZRAudio)
