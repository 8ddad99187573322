cmake_minimum_required(VERSION 3.25)
# Checks QuirnZipSpan.dll's tables with objdump -p: the functions that the
# public header declares are exported under their plain names (no stdcall @n
# decoration, nothing else exported), and the DLL imports system DLLs only,
# none of the compiler's runtime DLLs.
# Run as: cmake -DOBJDUMP=... -DDLL=... -DHEADER=.../QuirnZipSpan.h -P CheckDllTables.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PublicExports.cmake)
if(NOT EXISTS ${DLL})
  message(FATAL_ERROR "${DLL} was not built")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

# Exported names: the lines right after the [Ordinal/Name Pointer] table's
# heading, each "[ n] name".
string(REPLACE ";" "\\;" escaped "${dump}")
string(REPLACE "\n" ";" lines "${escaped}")
set(exported)
set(in_names OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    break()
  endif()
endforeach()
list(SORT exported)
qzs_public_exports(expected "${HEADER}")
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "Exported names are '${exported}', expected exactly '${expected}'")
endif()

# Imported DLLs.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed KERNEL32.DLL USER32.DLL SHELL32.DLL MSVCRT.DLL ADVAPI32.DLL GDI32.DLL OLE32.DLL
            SHLWAPI.DLL VERSION.DLL)
set(problems)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  if(NOT upper IN_LIST allowed)
    list(APPEND problems "${dll}")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
if(problems)
  message(FATAL_ERROR "The DLL imports non-system DLLs: ${problems}")
endif()
message(STATUS "exports: ${exported}")
