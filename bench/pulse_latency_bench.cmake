# The sound-server backend through its seam, against the private server of the Pulse tests.
target_link_libraries(${name} PRIVATE ZRPlatform zr_test_pulse)
