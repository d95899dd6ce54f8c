# The module's playback and capture against the private sound server of the tests, recorded
# with the tests' parec recorder.
target_link_libraries(${name} PRIVATE ZRAudioStatic zr_test_pulse)
