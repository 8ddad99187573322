cmake_minimum_required(VERSION 3.25)
# A set of numbered volumes written under Wine, held against what the Linux
# build writes: the Linux zipspan spans the very same source with the same
# settings, and every volume must match the Windows one byte for byte, under
# the same name; the Linux join of its own set must match the joined archive
# written under Wine. File dates are not compared.
#
# Included by other scripts for compare_with_linux_build(), or run on its own:
#   cmake -DZIPSPAN=linux-zipspan -DSOURCE=source.zip -DWINDOWS_SET=dir/set.zip
#         -DWINDOWS_JOINED=joined.zip -DMAX_VOLUME_SIZE=bytes -DWORK=dir -P LinuxBuildComparison.cmake
# The source must only have been read by the Windows run, and the Windows
# volumes are those named after WINDOWS_SET (dir/set001.zip, ...).

# The numbered volumes of a set, sorted: NAME001.EXT, NAME002.EXT, ...
function(_numbered_volumes out set)
  get_filename_component(dir ${set} DIRECTORY)
  get_filename_component(stem ${set} NAME_WLE)
  get_filename_component(ext ${set} LAST_EXT)
  file(GLOB found RELATIVE ${dir} ${dir}/${stem}[0-9][0-9][0-9]${ext})
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_linux_zipspan)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(JOIN " " shown ${ARGN})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${shown}: exit status ${status}\n${out}${err}")
  endif()
endfunction()

function(compare_with_linux_build)
  cmake_parse_arguments(ARG "" "ZIPSPAN;SOURCE;WINDOWS_SET;WINDOWS_JOINED;MAX_VOLUME_SIZE;WORK" "" ${ARGN})
  foreach(file ${ARG_SOURCE} ${ARG_WINDOWS_JOINED})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: the Windows run did not leave it")
    endif()
  endforeach()
  _numbered_volumes(windows ${ARG_WINDOWS_SET})
  if(NOT windows)
    message(FATAL_ERROR "no volumes of ${ARG_WINDOWS_SET}: the Windows run did not leave them")
  endif()
  get_filename_component(windows_dir ${ARG_WINDOWS_SET} DIRECTORY)
  get_filename_component(set_name ${ARG_WINDOWS_SET} NAME)

  file(REMOVE_RECURSE ${ARG_WORK})
  file(MAKE_DIRECTORY ${ARG_WORK})
  _linux_zipspan(${ARG_ZIPSPAN} span --quiet ${ARG_SOURCE} ${ARG_WORK}/${set_name}
                 --max-volume-size ${ARG_MAX_VOLUME_SIZE})
  _numbered_volumes(linux ${ARG_WORK}/${set_name})
  if(NOT windows STREQUAL linux)
    message(FATAL_ERROR "Windows wrote the volumes ${windows}, Linux ${linux}")
  endif()
  foreach(volume IN LISTS windows)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${windows_dir}/${volume} ${ARG_WORK}/${volume}
      RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      message(FATAL_ERROR "${volume} differs between the Windows and the Linux build")
    endif()
  endforeach()

  list(GET linux -1 last)
  _linux_zipspan(${ARG_ZIPSPAN} unspan --quiet ${ARG_WORK}/${last} ${ARG_WORK}/joined.zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ARG_WINDOWS_JOINED} ${ARG_WORK}/joined.zip
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "the joined archive differs between the Windows and the Linux build")
  endif()
  list(LENGTH windows count)
  message(STATUS "the Windows and the Linux build wrote the same ${count} volumes (${windows}) "
                 "and the same joined archive")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  compare_with_linux_build(ZIPSPAN ${ZIPSPAN} SOURCE ${SOURCE} WINDOWS_SET ${WINDOWS_SET}
    WINDOWS_JOINED ${WINDOWS_JOINED} MAX_VOLUME_SIZE ${MAX_VOLUME_SIZE} WORK ${WORK})
endif()
