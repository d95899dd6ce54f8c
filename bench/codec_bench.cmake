# spandsp is the yardstick: linked by this benchmark and the codec tests, never by ZRBase.
pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)
target_link_libraries(${name} PRIVATE PkgConfig::SPANDSP)
