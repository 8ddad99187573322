cmake_minimum_required(VERSION 3.25)
# zipspan.exe under Wine, as a person at a Windows prompt would use it: the
# version, a span into numbered volumes on Z:, islast on both ends of the
# set, and the join back, byte for byte; the volumes and the joined archive
# are the very bytes that the Linux zipspan writes. Also what the Windows side of the
# tool decides by itself: a volume of the set named differently is still
# refused as the join's target, and an existing target is not replaced when
# there is no console to ask, but is with --yes.
# Run as: cmake -DWINE=... -DZIPSPAN=...zipspan.exe -DLINUX_ZIPSPAN=...zipspan -DVERSION=... -DWORK=dir
#         -P ZipspanUnderWine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/LinuxBuildComparison.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ZipspanRun.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/content/docs ${WORK}/volumes)

# An archive of some 200 KiB once deflated, so that 64 KiB volumes make a
# set of several; random letters compress only a little.
string(RANDOM LENGTH 280000 noise)
file(WRITE ${WORK}/content/noise.txt "${noise}")
file(WRITE ${WORK}/content/docs/readme.txt "A small entry in a folder.\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK}/source.zip --format=zip noise.txt docs
  WORKING_DIRECTORY ${WORK}/content RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not make the source archive")
endif()

windows_path(source ${WORK}/source.zip)
windows_path(volumes ${WORK}/volumes)
windows_path(joined ${WORK}/joined.zip)

zipspan(0 --version)
if(NOT ZIPSPAN_OUT STREQUAL "zipspan ${VERSION}\n")
  message(FATAL_ERROR "--version printed '${ZIPSPAN_OUT}', expected 'zipspan ${VERSION}'")
endif()

zipspan(0 span ${source} ${volumes}\\set.zip --max-volume-size 64k)
file(GLOB made RELATIVE ${WORK}/volumes ${WORK}/volumes/*)
list(SORT made)
message(STATUS "volumes: ${made}")
list(LENGTH made count)
if(count LESS 3)
  message(FATAL_ERROR "expected a set of at least three volumes, got: ${made}")
endif()
set(number 0)
foreach(name IN LISTS made)
  math(EXPR number "${number} + 1")
  string(LENGTH "00${number}" digits)
  math(EXPR skip "${digits} - 3")
  string(SUBSTRING "00${number}" ${skip} 3 padded)
  if(NOT name STREQUAL "set${padded}.zip")
    message(FATAL_ERROR "volume ${number} is named ${name}, expected set${padded}.zip")
  endif()
  file(SIZE ${WORK}/volumes/${name} size)
  if(size GREATER 65536)
    message(FATAL_ERROR "${name} holds ${size} bytes, more than 64 KiB")
  endif()
endforeach()
list(GET made 0 first)
list(GET made -1 last)

zipspan(0 islast ${volumes}\\${last})
zipspan(1 islast ${volumes}\\${first})

zipspan(0 unspan ${volumes}\\${last} ${joined})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/source.zip ${WORK}/joined.zip
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the joined archive differs from the source")
endif()
if(LINUX_ZIPSPAN)
  compare_with_linux_build(ZIPSPAN ${LINUX_ZIPSPAN} SOURCE ${WORK}/source.zip
    WINDOWS_SET ${WORK}/volumes/set.zip WINDOWS_JOINED ${WORK}/joined.zip
    MAX_VOLUME_SIZE 64k WORK ${WORK}/linux)
endif()

# The split naming: the numbered set's very volumes as split.z01, ...,
# split.zip (the last renamed into place by MoveFileEx), joined back from
# its first volume.
file(MAKE_DIRECTORY ${WORK}/split)
windows_path(split ${WORK}/split)
windows_path(split_joined ${WORK}/split-joined.zip)
zipspan(0 span ${source} ${split}\\split.zip --naming split --max-volume-size 64k)
file(GLOB split_made RELATIVE ${WORK}/split ${WORK}/split/*)
list(LENGTH split_made split_count)
if(NOT split_count EQUAL count OR NOT EXISTS ${WORK}/split/split.zip)
  message(FATAL_ERROR "expected ${count} split volumes ending in split.zip, got: ${split_made}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/split/split.zip ${WORK}/volumes/${last}
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "split.zip differs from the numbered set's last volume")
endif()
zipspan(0 unspan ${split}\\split.z01 ${split_joined})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/source.zip ${WORK}/split-joined.zip
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the split set joined differs from the source")
endif()

# The second volume, spelled in another case and with '/': still the same
# file, so the join must refuse to write over it.
file(SHA256 ${WORK}/volumes/set002.zip before)
string(REPLACE "\\" "/" other "${volumes}/SET002.ZIP")
zipspan(2 unspan ${volumes}\\${last} ${other})
file(SHA256 ${WORK}/volumes/set002.zip after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the refused join changed set002.zip")
endif()

# No console to ask: the joined archive from before stays as it is.
file(WRITE ${WORK}/joined.zip "keep me")
zipspan(1 unspan ${volumes}\\${last} ${joined})
file(READ ${WORK}/joined.zip kept)
if(NOT kept STREQUAL "keep me")
  message(FATAL_ERROR "an existing target was replaced without asking")
endif()

# --yes replaces it. The target exists now, and a check that took any two
# existing files for the same one would refuse it as a volume of the set.
zipspan(0 unspan --yes ${volumes}\\${last} ${joined})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/source.zip ${WORK}/joined.zip
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the archive joined over the old one differs from the source")
endif()
