# Writes floor_imports.h: a FLOOR_IMPORTS_<DLL> line for each DLL setup.exe imports, read from
# its import table. A DLL the floor has no call for stops the build, so the floor never quietly
# imports less than setup.exe does.
#   cmake -DOBJDUMP=... -DPROGRAM=setup.exe -DOUTPUT=floor_imports.h -P floor_imports.cmake
cmake_minimum_required(VERSION 3.21)
set(_called ADVAPI32 COMCTL32 GDI32 KERNEL32 MSVCRT OLE32 OLEAUT32 SETUPAPI SHELL32 USER32 VERSION)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" _lines "${_dump}")
set(_text "// Made from the import table of ${PROGRAM} by floor_imports.cmake.\n#pragma once\n")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "DLL Name: ([^.\n]+)\\.[^\n]*" "\\1" _dll "${_line}")
  string(TOUPPER "${_dll}" _dll)
  if(NOT _dll IN_LIST _called)
    message(FATAL_ERROR "setup.exe imports ${_dll}.dll: give the floor (tests/window/bare_window.cpp) one call "
                        "into it and name it in tests/window/floor_imports.cmake")
  endif()
  string(APPEND _text "#define FLOOR_IMPORTS_${_dll} 1\n")
endforeach()
file(WRITE ${OUTPUT}.new "${_text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
