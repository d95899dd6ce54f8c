# cmake -DTRIPLE=<triple> -DPREFIX=<install> -DWORK=<scratch> -P CheckHeaders.cmake
# Each installed header, as a host built for the Microsoft ABI includes it alone: it compiles
# with nothing but the compiler's own <stdint.h> and <stddef.h> (no C or C++ library, no Windows
# SDK), in C++17 and C++20, or, for those that hold C++ library types, stops with its #error.
cmake_minimum_required(VERSION 3.25)
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(not_in_view ZRBase/ZRListT.h ZRBase/ZRMutex.h ZRBase/ZRThread.h)
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include/zraudio ${PREFIX}/include/zraudio/*.h)
file(MAKE_DIRECTORY ${WORK})
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  foreach(std c++17 c++20)
    execute_process(COMMAND ${CLANGXX} --target=${TRIPLE} -std=${std} -ffreestanding -nostdlibinc -fno-exceptions
                            -fno-rtti -Wall -Wextra -Werror -fsyntax-only -I${PREFIX}/include/zraudio ${WORK}/${name}.cpp
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(header IN_LIST not_in_view)
      if(rc EQUAL 0 OR NOT err MATCHES "is not part of what a host built for the Microsoft ABI sees")
        message(FATAL_ERROR "${header} (${std}) should stop with its #error for the Microsoft ABI:\n${err}")
      endif()
    elseif(NOT rc EQUAL 0)
      message(FATAL_ERROR "${header} does not compile on its own for ${TRIPLE} (${std}):\n${err}")
    endif()
  endforeach()
endforeach()
list(LENGTH headers count)
message(STATUS "${count} installed headers checked for ${TRIPLE}")
