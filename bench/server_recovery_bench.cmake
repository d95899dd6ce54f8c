# The module's capture and playback against the private sound server of the tests.
target_link_libraries(${name} PRIVATE ZRAudioStatic zr_test_pulse)
