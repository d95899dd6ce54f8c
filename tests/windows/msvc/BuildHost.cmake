# cmake -DTRIPLE=<triple> -DPREFIX=<install> -DSOURCE_DIR=<this folder> -DWORK=<scratch>
#       -DOUT=<program.exe> -DSOURCES=<a.cpp;b.cpp> [-DLIBS=<ZRBase.lib;...>] -P BuildHost.cmake
# Builds a freestanding Microsoft-ABI host as a Windows developer's compiler would, for TRIPLE
# (x86_64-pc-windows-msvc or i686-pc-windows-msvc): clang against the installed headers only
# (no C or C++ library headers, no Windows SDK), its own entry point, kernel32 imports through
# an import library that llvm-dlltool makes from Kernel32.imports, linked by lld-link against
# LIBS from the install's lib/. Then lists what the program imports.
foreach(var TRIPLE PREFIX SOURCE_DIR WORK OUT SOURCES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildHost.cmake needs -D${var}=...")
  endif()
endforeach()
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
find_program(READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)
file(MAKE_DIRECTORY ${WORK})

if(TRIPLE MATCHES "^i686")
  set(machine i386)
  set(link_machine x86)
else()
  set(machine i386:x86-64)
  set(link_machine x64)
endif()

# kernel32.lib: a 32-bit import library names stdcall functions Name@bytes and imports them by
# the plain name (-k).
file(STRINGS ${SOURCE_DIR}/Kernel32.imports lines REGEX "^[A-Za-z]")
set(def "LIBRARY kernel32.dll\nEXPORTS\n")
foreach(line ${lines})
  string(REGEX MATCH "^([A-Za-z0-9]+) +([0-9]+)" _ "${line}")
  if(machine STREQUAL i386)
    string(APPEND def "    ${CMAKE_MATCH_1}@${CMAKE_MATCH_2}\n")
  else()
    string(APPEND def "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE ${WORK}/kernel32.def "${def}")
execute_process(COMMAND ${DLLTOOL} -m ${machine} -k -d ${WORK}/kernel32.def -l ${WORK}/kernel32.lib
                COMMAND_ERROR_IS_FATAL ANY)

set(objects)
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME_WE)
  set(object ${WORK}/${name}.obj)
  # C++17, the least the headers take; warnings as errors, as in the tree's own builds.
  execute_process(COMMAND ${CLANGXX} --target=${TRIPLE} -std=c++17 -O1 -ffreestanding -nostdlibinc
                          -fno-exceptions -fno-rtti -fno-stack-protector -Wall -Wextra -Werror
                          -I${PREFIX}/include/zraudio -I${SOURCE_DIR} -c ${SOURCE_DIR}/${source} -o ${object}
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND objects ${object})
endforeach()

set(libs ${WORK}/kernel32.lib)
foreach(lib ${LIBS})
  list(APPEND libs ${PREFIX}/lib/${lib})
endforeach()
execute_process(COMMAND ${LLD_LINK} /nologo /machine:${link_machine} /subsystem:console /entry:HostMain
                        /nodefaultlib /out:${OUT} ${objects} ${libs}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${READOBJ} --coff-imports ${OUT} OUTPUT_VARIABLE imports COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Name: [^\n]+|Symbol: [^\n]+" imports "${imports}")
string(REPLACE ";" "\n  " imports "${imports}")
message(STATUS "${OUT} imports:\n  ${imports}")
