# The allocation counter replaces the allocator, so it is compiled into the benchmark itself.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AllocCounter.cpp)
