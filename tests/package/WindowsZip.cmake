cmake_minimum_required(VERSION 3.25)
# The Windows ZIP as CPack makes it from the cross build: exactly the files
# a Windows host developer is promised, the DLL and zipspan.exe stripped,
# the DLL exporting exactly the header's functions under their plain names
# with the project's version in its version resource, the MSVC import
# library importing those plain names for the decorated stdcall symbols
# that MSVC code asks for, and the README declaring every export in C and
# in Pascal. Leaves the ZIP unpacked in WORK/sdk for the checks that link
# against it.
# Run as: cmake -DWINDOWS_BUILD=... -DWORK=... -DVERSION=... -DHEADER=... -DOBJDUMP=...
#   -DWINDRES=... -DLLVM_READOBJ=... -P WindowsZip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake)

file(REMOVE_RECURSE ${WORK})
run(COMMAND ${CMAKE_CPACK_COMMAND} --config ${WINDOWS_BUILD}/CPackConfig.cmake -B ${WORK}/out)
set(top QuirnZipSpan-${VERSION}-win32)
set(zip ${WORK}/out/${top}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "no ${zip}")
endif()

run(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT listing)
string(REGEX MATCHALL "[^\n]*[^/\n]\n" entries "${listing}")
string(REPLACE "\n" "" entries "${entries}")
same_list("The ZIP's listing" "${entries}"
  "${top}/bin/QuirnZipSpan.dll;${top}/bin/zipspan.exe;${top}/include/QuirnZipSpan.h;\
${top}/lib/QuirnZipSpan.lib;${top}/lib/libQuirnZipSpan.dll.a;${top}/lib/QuirnZipSpan.def;\
${top}/README.txt;${top}/LICENSE.txt")
file(MAKE_DIRECTORY ${WORK}/unpacked)
run(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK}/unpacked)
file(RENAME ${WORK}/unpacked/${top} ${WORK}/sdk)
set(sdk ${WORK}/sdk)

# Stripped: no debug sections, no symbol table.
foreach(program IN ITEMS bin/QuirnZipSpan.dll bin/zipspan.exe)
  run(COMMAND ${OBJDUMP} -h ${sdk}/${program} OUTPUT sections)
  run(COMMAND ${OBJDUMP} -t ${sdk}/${program} OUTPUT symbols)
  if(sections MATCHES "\\.debug" OR NOT symbols MATCHES "no symbols")
    message(FATAL_ERROR "${program} is not stripped:\n${sections}")
  endif()
endforeach()

run(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${sdk}/bin/QuirnZipSpan.dll -DHEADER=${HEADER}
            -P ${QZS_TESTS_DIR}/wine/CheckDllTables.cmake)

# The version resource: the project's version, as numbers and as text.
string(REPLACE "." ", " commas "${VERSION}")
run(COMMAND ${WINDRES} -i ${sdk}/bin/QuirnZipSpan.dll -O rc OUTPUT resources)
foreach(expected "FILEVERSION ${commas}" "PRODUCTVERSION ${commas}"
                 "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\"")
  string(FIND "${resources}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the DLL's version resource lacks '${expected}':\n${resources}")
  endif()
endforeach()

# QuirnZipSpan.lib: one short import record per export, for the stdcall
# symbol (_Span@8), importing the name without its decoration (Span).
qzs_public_stdcall_names(stdcall ${HEADER})
run(COMMAND ${LLVM_READOBJ} ${sdk}/lib/QuirnZipSpan.lib OUTPUT records)
string(REGEX MATCHALL "Format: COFF-import-file[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*" imports "${records}")
set(imported "")
foreach(record IN LISTS imports)
  if(NOT record MATCHES "Name type: undecorate" OR NOT record MATCHES "Symbol: _([A-Za-z][A-Za-z_0-9]*@[0-9]+)\n")
    message(FATAL_ERROR "QuirnZipSpan.lib holds an import that is not by undecorated name:\n${record}")
  endif()
  list(APPEND imported "${CMAKE_MATCH_1}")
endforeach()
same_list("QuirnZipSpan.lib's imports" "${imported}" "${stdcall}")

# The README declares every export, in C and in Pascal, and names the version.
file(READ ${sdk}/README.txt readme)
qzs_public_exports(exports ${HEADER})
foreach(name IN LISTS exports)
  foreach(declaration "__stdcall ${name}(" "external QuirnZipSpanDll name '${name}'")
    string(FIND "${readme}" "${declaration}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.txt does not declare ${name}: no '${declaration}'")
    endif()
  endforeach()
endforeach()
# (file(READ) drops carriage returns; the line end is read as bytes.)
set(title "QuirnZipSpan ${VERSION} for Windows hosts")
string(LENGTH "${title}" length)
math(EXPR length "${length} + 2")
file(READ ${sdk}/README.txt first_line LIMIT ${length} HEX)
string(HEX "${title}" title_hex)
if(NOT first_line STREQUAL "${title_hex}0d0a")
  message(FATAL_ERROR "README.txt does not begin with '${title}' and a Windows line end")
endif()
message(STATUS "${top}.zip: ${entries}")
