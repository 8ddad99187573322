cmake_minimum_required(VERSION 3.25)
# A Windows host built against the unpacked Windows ZIP (SDK) and run under
# Wine next to the ZIP's QuirnZipSpan.dll: it spans a sample archive into
# volumes of 64 KiB and joins them back into the same bytes.
#   MODE=example  examples/span_and_join.c, compiled by mingw-w64 gcc and
#                 linked against the MSVC import library QuirnZipSpan.lib
#   MODE=msvc     MsvcStyleHost.c, compiled for the MSVC target by clang and
#                 linked by lld-link under /SAFESEH against QuirnZipSpan.lib
# Either way the program must import the plain export names from the DLL.
# Run as: cmake -DMODE=... -DSDK=... -DWORK=... -DWINE=... -DOBJDUMP=... -DHEADER=...
#   [-DSOURCE=span_and_join.c -DCC=...] [-DSOURCE=MsvcStyleHost.c -DCLANG=... -DLLD_LINK=...
#   -DLLVM_DLLTOOL=... -DKERNEL32_DEF=...] -P WindowsHosts.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(program ${WORK}/host.exe)
if(MODE STREQUAL "example")
  run(COMMAND ${CC} -std=c99 -O2 -Wall -Wextra -Werror -I${SDK}/include ${SOURCE}
              ${SDK}/lib/QuirnZipSpan.lib -o ${program})
  set(arguments source.zip set.zip joined.zip 65536)
  set(printed_at_end "unspan: joined.zip is identical to source.zip")
elseif(MODE STREQUAL "msvc")
  run(COMMAND ${LLVM_DLLTOOL} -m i386 -k -d ${KERNEL32_DEF} -l ${WORK}/kernel32.lib)
  run(COMMAND ${CLANG} --target=i686-pc-windows-msvc -ffreestanding -fno-builtin -O2 -Wall -Werror
              -I${SDK}/include -c ${SOURCE} -o ${WORK}/host.obj)
  run(COMMAND ${LLD_LINK} /SAFESEH /SUBSYSTEM:CONSOLE /ENTRY:HostMain /NODEFAULTLIB
              ${WORK}/host.obj ${SDK}/lib/QuirnZipSpan.lib ${WORK}/kernel32.lib /OUT:${program})
  set(arguments "")
  set(printed_at_end "msvc-style host: spanned, found the last volume, joined")
else()
  message(FATAL_ERROR "MODE must be example or msvc, not '${MODE}'")
endif()

# What the program imports from the DLL: the header's functions, under
# their plain names (the program may use fewer of them).
run(COMMAND ${OBJDUMP} -p ${program} OUTPUT imports)
if(NOT imports MATCHES "DLL Name: QuirnZipSpan\\.dll\n[^\n]*\n(([ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[^\n]+\n)+)")
  message(FATAL_ERROR "${program} imports nothing from QuirnZipSpan.dll:\n${imports}")
endif()
string(REGEX MATCHALL "[^ \t\n]+\n" names "${CMAKE_MATCH_1}")
string(REPLACE "\n" "" names "${names}")
qzs_public_exports(exports ${HEADER})
foreach(name IN LISTS names)
  if(NOT name IN_LIST exports)
    message(FATAL_ERROR "${program} imports '${name}' from QuirnZipSpan.dll, not one of [${exports}]")
  endif()
endforeach()
message(STATUS "imports from QuirnZipSpan.dll: ${names}")

file(COPY ${SDK}/bin/QuirnZipSpan.dll DESTINATION ${WORK})
sample_archive(${WORK}/source.zip)
run(COMMAND ${WINE} ${program} ${arguments} WORKING_DIRECTORY ${WORK} OUTPUT printed)
message(STATUS "${MODE} host printed:\n${printed}")
string(FIND "${printed}" "${printed_at_end}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the host did not print '${printed_at_end}'")
endif()
file(GLOB volumes ${WORK}/set*.zip)
list(LENGTH volumes count)
if(count LESS 3)
  message(FATAL_ERROR "the host made ${count} volumes of the sample, expected at least 3")
endif()
same_files(${WORK}/source.zip ${WORK}/joined.zip)
