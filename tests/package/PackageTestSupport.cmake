# Helpers of the package checks (the scripts beside this file).
set(QZS_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
include(${QZS_TESTS_DIR}/../cmake/PublicExports.cmake)

# run(COMMAND ... [WORKING_DIRECTORY dir] [OUTPUT var] [STATUS expected]):
# runs a command, fails unless it exits with the expected status (0 by
# default), and leaves its standard output in `var`.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "WORKING_DIRECTORY;OUTPUT;STATUS" "COMMAND")
  if(NOT DEFINED arg_STATUS)
    set(arg_STATUS 0)
  endif()
  set(where "")
  if(arg_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  execute_process(COMMAND ${arg_COMMAND} ${where}
    INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  list(JOIN arg_COMMAND " " shown)
  if(NOT status STREQUAL "${arg_STATUS}")
    message(FATAL_ERROR "${shown}: exit status ${status}, expected ${arg_STATUS}\n${out}${err}")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# sample_archive(path): an archive of a few hundred KiB (random letters,
# which compress only a little) and an entry in a folder, so that volumes
# of 64 KiB make a set of several.
function(sample_archive path)
  get_filename_component(dir ${path} DIRECTORY)
  set(content ${dir}/sample-content)
  file(REMOVE_RECURSE ${content})
  file(MAKE_DIRECTORY ${content}/docs)
  string(RANDOM LENGTH 280000 noise)
  file(WRITE ${content}/noise.txt "${noise}")
  file(WRITE ${content}/docs/readme.txt "A small entry in a folder.\n")
  run(COMMAND ${CMAKE_COMMAND} -E tar cf ${path} --format=zip noise.txt docs WORKING_DIRECTORY ${content})
endfunction()

# same_files(a b): fails unless both files hold the same bytes.
function(same_files a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${b} differs from ${a}")
  endif()
endfunction()

# zipspan_round_trip(zipspan work): the installed zipspan, run without
# LD_LIBRARY_PATH (it finds its library through its RUNPATH), prints its
# version, spans a sample into volumes of 64 KiB, and joins them back into
# the very same bytes.
function(zipspan_round_trip zipspan version work)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/volumes)
  set(plain ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${zipspan})
  run(COMMAND ${plain} --version OUTPUT printed)
  if(NOT printed STREQUAL "zipspan ${version}\n")
    message(FATAL_ERROR "${zipspan} --version printed '${printed}', expected 'zipspan ${version}'")
  endif()
  sample_archive(${work}/sample.zip)
  run(COMMAND ${plain} span -q ${work}/sample.zip ${work}/volumes/set.zip --max-volume-size 64k)
  file(GLOB volumes ${work}/volumes/set*.zip)
  list(LENGTH volumes count)
  if(count LESS 3)
    message(FATAL_ERROR "${zipspan} made ${count} volumes of the sample, expected at least 3")
  endif()
  list(SORT volumes)
  list(GET volumes -1 last)
  run(COMMAND ${plain} islast ${last})
  run(COMMAND ${plain} unspan -q ${last} ${work}/joined.zip)
  same_files(${work}/sample.zip ${work}/joined.zip)
  message(STATUS "${zipspan}: ${count} volumes, joined back byte for byte")
endfunction()

# elf_stripped(file readelf): fails when an ELF file carries debug
# information or a symbol table, that is, when it was not stripped.
function(elf_unstripped_sections out file readelf)
  run(COMMAND ${readelf} -S -W ${file} OUTPUT sections)
  string(REGEX MATCHALL "\\.(debug_[a-z_]+|symtab|zdebug_[a-z_]+)" found "${sections}")
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
function(elf_stripped file readelf)
  elf_unstripped_sections(found ${file} ${readelf})
  if(found)
    message(FATAL_ERROR "${file} is not stripped: it has ${found}")
  endif()
endfunction()

# elf_soname(file readelf expected): fails unless the library's SONAME is
# the one expected.
function(elf_soname file readelf expected)
  run(COMMAND ${readelf} -d -W ${file} OUTPUT dynamic)
  if(NOT dynamic MATCHES "Library soname: \\[([^]]*)\\]")
    message(FATAL_ERROR "${file} has no SONAME")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL expected)
    message(FATAL_ERROR "${file} has the SONAME ${CMAKE_MATCH_1}, expected ${expected}")
  endif()
endfunction()

# elf_exports(file nm header): fails unless the library exports exactly the
# functions of the header.
function(elf_exports file nm header)
  run(COMMAND ${CMAKE_COMMAND} -DLIBRARY=${file} -DNM=${nm} -DHEADER=${header}
              -P ${QZS_TESTS_DIR}/abi/CheckExports.cmake)
endfunction()

# files_below(out dir): the files and links below dir, relative to it, sorted.
function(files_below out dir)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# same_list(what actual expected): fails with both lists when they differ.
function(same_list what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "${what} differs from what is expected.\n  missing: ${missing}\n  not expected: ${extra}")
  endif()
endfunction()
