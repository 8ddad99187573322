cmake_minimum_required(VERSION 3.25)
# examples/span_and_join.c built against the installed prefix as a host
# developer would build it, then run on a sample archive: it spans the
# sample into volumes of 64 KiB, joins them back, and checks the bytes.
#   MODE=find_package  examples/CMakeLists.txt, CMAKE_PREFIX_PATH=PREFIX
#   MODE=pkg-config    examples/Makefile, PKG_CONFIG_PATH=PREFIX/LIBDIR/pkgconfig
# Run as: cmake -DMODE=... -DPREFIX=... -DLIBDIR=... -DEXAMPLES=... -DWORK=... -DVERSION=...
#   [-DGENERATOR=...] [-DPKG_CONFIG=...] [-DMAKE=...] -P ExampleAgainstInstall.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run)
if(MODE STREQUAL "find_package")
  set(generator "")
  if(GENERATOR)
    set(generator -G ${GENERATOR})
  endif()
  run(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLES} -B ${WORK}/build ${generator}
              -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
  run(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build)
  set(program ${WORK}/build/span_and_join)
  # CMake gives the program a search path to the library it linked.
  set(environment --unset=LD_LIBRARY_PATH)
elseif(MODE STREQUAL "pkg-config")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(COMMAND ${PKG_CONFIG} --modversion quirnzipspan OUTPUT modversion)
  if(NOT modversion STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config --modversion quirnzipspan: '${modversion}', expected ${VERSION}")
  endif()
  run(COMMAND ${MAKE} -f ${EXAMPLES}/Makefile SRCDIR=${EXAMPLES} PKG_CONFIG=${PKG_CONFIG}
              "CFLAGS=-O2 -Wall -Wextra -Werror"
      WORKING_DIRECTORY ${WORK})
  set(program ${WORK}/span_and_join)
  set(environment LD_LIBRARY_PATH=${PREFIX}/${LIBDIR})
else()
  message(FATAL_ERROR "MODE must be find_package or pkg-config, not '${MODE}'")
endif()

sample_archive(${WORK}/run/sample.zip)
run(COMMAND ${CMAKE_COMMAND} -E env ${environment}
            ${program} sample.zip set.zip joined.zip 65536
    WORKING_DIRECTORY ${WORK}/run OUTPUT printed)
message(STATUS "span_and_join printed:\n${printed}")
same_files(${WORK}/run/sample.zip ${WORK}/run/joined.zip)
foreach(expected "span: 100%" "span: done" "unspan: 100%" "unspan: joined.zip is identical to sample.zip")
  string(FIND "${printed}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "span_and_join did not print '${expected}'")
  endif()
endforeach()
