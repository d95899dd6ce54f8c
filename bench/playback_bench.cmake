# The playback path from inside the module, with the allocation counter of the tests, and the
# private sound server for the latency through a real one.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AllocCounter.cpp)
target_link_libraries(${name} PRIVATE ZRAudioStatic zr_test_pulse)
# The end-to-end latency's anchor is a plain libpulse client.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(${name} PRIVATE PkgConfig::PULSE)
