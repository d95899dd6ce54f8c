# The module's playback and pacat against the private sound server of the tests, compared
# with the tests' sound matching.
target_link_libraries(${name} PRIVATE ZRAudioStatic zr_test_pulse)
