# The playback service through the module's static copy, the private sound server of the tests
# with its monitor's sample search, and libpulse's simple API for the timed monitor.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
target_link_libraries(${name} PRIVATE ZRAudioStatic zr_test_pulse PkgConfig::PULSE_SIMPLE)
