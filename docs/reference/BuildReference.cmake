# cmake -DDOXYGEN=<doxygen> -DOUT=<folder with the Doxyfile> -DHEADERS=<h;...> [-DWERROR=ON]
#       -P BuildReference.cmake
# Makes the host reference anew in OUT/html (no page of a header that went away stays), then
# checks what Doxygen does not: that every header has a documented file page. Doxygen checks a
# file's functions, types and macros only when the file itself is documented, so a header
# without its file comment would otherwise pass undocumented. With WERROR a failure fails the
# build; without it, it is a warning.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT}/html)
execute_process(COMMAND ${DOXYGEN} Doxyfile WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Doxygen failed (status ${rc}): every public member of the headers needs its comment")
endif()

file(READ ${OUT}/zraudio.tag tags)
set(undocumented)
foreach(header ${HEADERS})
  cmake_path(GET header FILENAME file)
  cmake_path(GET header PARENT_PATH folder)
  # A file's entry names it, then its folder, on the next line.
  string(FIND "${tags}" "<name>${file}</name>\n    <path>${folder}/</path>" at)
  if(at EQUAL -1)
    list(APPEND undocumented ${header})
  endif()
endforeach()
if(undocumented)
  if(WERROR)
    set(severity FATAL_ERROR)
  else()
    set(severity WARNING)
  endif()
  list(JOIN undocumented ", " undocumented)
  message(${severity} "No file comment (@file), so Doxygen checked none of their members: ${undocumented}")
endif()
