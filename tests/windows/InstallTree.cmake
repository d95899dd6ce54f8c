# cmake -DBUILD_DIR=<build> -DPREFIX=<folder> -P InstallTree.cmake
# Installs the build into a fresh PREFIX, as a developer's `cmake --install` would, for the tests
# that check the installed tree and build hosts against it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} COMMAND_ERROR_IS_FATAL ANY)
