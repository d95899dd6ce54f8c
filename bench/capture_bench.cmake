# The capture path from inside the module, with the allocation counter of the tests.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AllocCounter.cpp)
target_link_libraries(${name} PRIVATE ZRAudioStatic)
