# cmake -DOBJDUMP=<mingw objdump> -DDLL=<ZRAudio.dll> -P CheckDllExports.cmake
# Fails unless the DLL names itself ZRAudio.dll and exports exactly ZRAudioGetAPI at ordinal 1
# and ZRAudioGetInterface at ordinal 2, by those names as written: no leading underscore, no
# @n of a stdcall name, no further entry (named or by ordinal only).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${err}")
endif()
# One list element per line; objdump prints no semicolons that matter here.
string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")

set(base "")
set(dll_name "")
set(ordinals "")   # from the export address table: every exported ordinal
set(named "")      # from the name table: ordinal=name
set(section "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$" AND dll_name STREQUAL "")
    set(dll_name "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
    set(base ${CMAKE_MATCH_1})
  elseif(line MATCHES "^Export Address Table -- ")
    set(section address)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line STREQUAL "")
    set(section "")
  elseif(section STREQUAL "address" AND line MATCHES "\\+base\\[ *([0-9]+)\\]")
    list(APPEND ordinals ${CMAKE_MATCH_1})
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *([0-9]+)\\] (.+)$")
    # The number shown is the ordinal less the base.
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND named "${ordinal}=${CMAKE_MATCH_2}")
  endif()
endforeach()

list(SORT named)
message(STATUS "${DLL}: export directory name ${dll_name}, ordinals [${ordinals}], names [${named}]")
if(base STREQUAL "")
  message(FATAL_ERROR "no export table in ${DLL}:\n${out}")
endif()
if(NOT dll_name STREQUAL "ZRAudio.dll")
  message(FATAL_ERROR "the DLL names itself '${dll_name}', not ZRAudio.dll")
endif()
if(NOT ordinals STREQUAL "1;2")
  message(FATAL_ERROR "exported ordinals are [${ordinals}], not [1;2]")
endif()
if(NOT named STREQUAL "1=ZRAudioGetAPI;2=ZRAudioGetInterface")
  message(FATAL_ERROR "exports are [${named}], not [1=ZRAudioGetAPI;2=ZRAudioGetInterface]")
endif()
