cmake_minimum_required(VERSION 3.25)
# zipspan.exe's checks under Wine: span --verify reads every volume back
# past the system's cache, where the Win32 platform takes only reads of
# whole sectors, as Windows does; the volume sizes are chosen so that the
# reads end in a partial last sector, at a read's end, and one byte into
# the next read. Then zipspan test and the checked unspan on the sets, and
# on a set with a rotted volume: test names the entry, and unspan writes no
# target but keeps what it joined as NAME.failed-verification.zip.
# Run as: cmake -DWINE=... -DZIPSPAN=...zipspan.exe -DWORK=dir -P ZipspanChecksUnderWine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ZipspanRun.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/content)

# Some 1.7 MB once deflated, so that volumes of 1 MiB make a set of two:
# random letters compress only a little, and copies further apart than
# deflate's window not at all.
string(RANDOM LENGTH 280000 noise)
string(REPEAT "${noise}" 8 noise)
file(WRITE ${WORK}/content/noise.txt "${noise}")
file(WRITE ${WORK}/content/readme.txt "A small entry after the large one.\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK}/source.zip --format=zip noise.txt readme.txt
  WORKING_DIRECTORY ${WORK}/content RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not make the source archive")
endif()
windows_path(source ${WORK}/source.zip)

# Spans with read-back into volumes of `size` bytes in WORK/volumes-SIZE,
# then checks the set from its last volume; LAST_SIZE is that volume's name.
function(span_checked size)
  set(name volumes-${size})
  file(MAKE_DIRECTORY ${WORK}/${name})
  windows_path(dir ${WORK}/${name})
  zipspan(0 span --verify --quiet ${source} ${dir}\\set.zip --max-volume-size ${size})
  file(GLOB made RELATIVE ${WORK}/${name} ${WORK}/${name}/set*.zip)
  list(SORT made)
  list(LENGTH made count)
  if(count LESS 2)
    message(FATAL_ERROR "volumes of ${size}: expected a set of two or more, got: ${made}")
  endif()
  list(GET made 0 first)
  file(SIZE ${WORK}/${name}/${first} firstSize)
  if(NOT firstSize EQUAL size)
    message(FATAL_ERROR "volumes of ${size}: ${first} holds ${firstSize} bytes")
  endif()
  list(GET made -1 last)
  zipspan(0 test ${dir}\\${last})
  if(NOT ZIPSPAN_OUT MATCHES "no problems found")
    message(FATAL_ERROR "zipspan test of the set in ${name}: ${ZIPSPAN_OUT}")
  endif()
  set(LAST_${size} ${last} PARENT_SCOPE)
endfunction()

foreach(size 65001 1048576 1048577)
  span_checked(${size})
endforeach()

# The checked join gives back the source.
windows_path(dir ${WORK}/volumes-1048577)
zipspan(0 unspan ${dir}\\${LAST_1048577} ${dir}\\joined.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/source.zip ${WORK}/volumes-1048577/joined.zip
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the checked join differs from the source")
endif()

# Sixteen bytes of rot in the second volume's share of noise.txt.
file(COPY ${WORK}/volumes-65001/ DESTINATION ${WORK}/rotted)
set(LAST ${LAST_65001})
windows_path(dir ${WORK}/rotted)
file(WRITE ${WORK}/rot.bin "XXXXXXXXXXXXXXXX")
execute_process(COMMAND dd if=${WORK}/rot.bin of=${WORK}/rotted/set002.zip bs=1 seek=30000 conv=notrunc
  RESULT_VARIABLE rotted ERROR_QUIET)
if(NOT rotted EQUAL 0)
  message(FATAL_ERROR "could not rot set002.zip")
endif()
zipspan(1 test ${dir}\\${LAST})
if(NOT ZIPSPAN_ERR MATCHES "error 4[45][0-9]: Volumes? [0-9]+( to [0-9]+)?, entry noise.txt:")
  message(FATAL_ERROR "zipspan test of the rotted set does not name noise.txt")
endif()

# The checked join of it fails: no target, and what it joined kept under a
# name that says so.
zipspan(1 unspan ${dir}\\${LAST} ${dir}\\joined.zip)
if(EXISTS ${WORK}/rotted/joined.zip OR NOT EXISTS ${WORK}/rotted/joined.failed-verification.zip)
  message(FATAL_ERROR "the failed join left: joined.zip exists, or joined.failed-verification.zip does not")
endif()
if(NOT ZIPSPAN_ERR MATCHES "error 457: [^\n]*joined\\.failed-verification\\.zip")
  message(FATAL_ERROR "the failed join does not say where it kept the archive")
endif()
