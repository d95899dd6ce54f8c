# The sound-server backend through its seam (internal: the layer's static copy), against the
# private server of the Pulse tests.
target_link_libraries(${name} PRIVATE ZRPlatformStatic zr_test_pulse)
