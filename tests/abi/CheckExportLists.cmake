cmake_minimum_required(VERSION 3.25)
# Fails unless the lists the linkers export from name exactly the functions
# that the public header declares: the Windows .def file (with each stdcall
# name's argument bytes, which MSVC-style hosts link against) and the Linux
# version script.
# Run as: cmake -DHEADER=... -DDEF=...QuirnZipSpan.def -DMAP=...exports.map -P CheckExportLists.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PublicExports.cmake)
qzs_public_exports(expected "${HEADER}")
qzs_public_stdcall_names(expected_stdcall "${HEADER}")

# The .def file: the lines after EXPORTS, each "Name@bytes".
file(STRINGS "${DEF}" lines)
set(def_names "")
set(in_exports OFF)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  elseif(line STREQUAL "EXPORTS")
    set(in_exports ON)
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*@[0-9]+)$")
    list(APPEND def_names "${CMAKE_MATCH_1}")
  elseif(in_exports)
    message(FATAL_ERROR "${DEF}: not an export of the form Name@bytes: '${line}'")
  endif()
endforeach()
list(SORT def_names)
if(NOT def_names STREQUAL expected_stdcall)
  message(FATAL_ERROR "${DEF} exports [${def_names}]; the header declares [${expected_stdcall}]")
endif()

# The version script: the names of its global: part.
file(READ "${MAP}" map)
if(NOT map MATCHES "global:([^}]*)local:")
  message(FATAL_ERROR "${MAP}: no global: part before local:")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*;" map_names "${CMAKE_MATCH_1}")
string(REPLACE ";;" ";" map_names "${map_names}")
string(REGEX REPLACE ";$" "" map_names "${map_names}")
list(SORT map_names)
if(NOT map_names STREQUAL expected)
  message(FATAL_ERROR "${MAP} exports [${map_names}]; the header declares [${expected}]")
endif()
message(STATUS "exports: ${expected}")
