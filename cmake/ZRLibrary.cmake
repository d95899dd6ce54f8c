# How the tree's shared libraries and programs find each other once installed, in any prefix
# and library folder (multiarch ones included): by paths relative to their own location, so an
# installed copy runs as it lies, without LD_LIBRARY_PATH.
file(RELATIVE_PATH zr_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# The ABI version of ZRBase and ZRPlatform: raised whenever a change breaks their binary
# interface. The module keeps its plain name, libZRAudio.so, which hosts load by file name.
set(ZR_SOVERSION 0)

# zr_shared_library(target [MODULE]): a library of the tree. Its neighbours lie beside it.
function(zr_shared_library target)
  cmake_parse_arguments(L "MODULE" "" "" ${ARGN})
  if(WIN32)
    return()
  endif()
  if(NOT L_MODULE)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${ZR_SOVERSION})
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
endfunction()

# Installed programs find the libraries in the library folder; zr_shared_library gives the
# libraries their own search path.
if(NOT WIN32)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${zr_bin_to_lib}")
endif()
