cmake_minimum_required(VERSION 3.25)
# `cmake --install` into a fresh prefix, as a new user would, and what lands
# there: exactly the files of the three components, the library under its
# SONAME with the link names, exactly the header's exports, zipspan finding
# the library through its RUNPATH (a span and a join from the prefix), the
# version in the CMake package and the pkg-config file, and a manual page
# that groff formats without a warning.
# Run as: cmake -DBUILD=... -DPREFIX=... -DWORK=... -DVERSION=... -DSOVERSION=...
#   -DLIBDIR=... -DCONFIG=... -DHEADER=... -DREADELF=... -DNM=... -DGZIP=... [-DGROFF=...] -P InstallTree.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake)

file(REMOVE_RECURSE ${PREFIX})
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})

set(library libQuirnZipSpan.so.${VERSION})
set(soname libQuirnZipSpan.so.${SOVERSION})
set(package_dir ${LIBDIR}/cmake/QuirnZipSpan)
files_below(installed ${PREFIX})
same_list("The installed tree" "${installed}"
  "bin/zipspan;include/QuirnZipSpan.h;${LIBDIR}/${library};${LIBDIR}/${soname};${LIBDIR}/libQuirnZipSpan.so;\
${package_dir}/QuirnZipSpanConfig.cmake;${package_dir}/QuirnZipSpanConfigVersion.cmake;\
${package_dir}/QuirnZipSpanTargets.cmake;${package_dir}/QuirnZipSpanTargets-${CONFIG}.cmake;\
${LIBDIR}/pkgconfig/quirnzipspan.pc;share/man/man1/zipspan.1.gz;\
share/doc/libquirnzipspan${SOVERSION}/copyright;share/doc/libquirnzipspan-dev/copyright;share/doc/zipspan/copyright")

# The library file, its SONAME link and the link name the linker takes.
foreach(link_target IN ITEMS "${soname}=${library}" "libQuirnZipSpan.so=${soname}")
  string(REPLACE "=" ";" pair "${link_target}")
  list(GET pair 0 link)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${PREFIX}/${LIBDIR}/${link})
    message(FATAL_ERROR "${LIBDIR}/${link} is not a link")
  endif()
  file(READ_SYMLINK ${PREFIX}/${LIBDIR}/${link} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${LIBDIR}/${link} leads to ${points_to}, expected ${target}")
  endif()
endforeach()
elf_soname(${PREFIX}/${LIBDIR}/${library} ${READELF} ${soname})
elf_exports(${PREFIX}/${LIBDIR}/${library} ${NM} ${HEADER})

# zipspan: a RUNPATH relative to itself and no RPATH, so that the prefix can
# move, and it runs from there.
run(COMMAND ${READELF} -d -W ${PREFIX}/bin/zipspan OUTPUT dynamic)
file(RELATIVE_PATH to_library /bin /${LIBDIR})
if(NOT dynamic MATCHES "Library runpath: \\[\\$ORIGIN/${to_library}\\]" OR dynamic MATCHES "Library rpath:")
  message(FATAL_ERROR "zipspan's search path is not the RUNPATH $ORIGIN/${to_library}:\n${dynamic}")
endif()
zipspan_round_trip(${PREFIX}/bin/zipspan ${VERSION} ${WORK}/round-trip)

# The version, the same in the CMake package and the pkg-config file.
file(STRINGS ${PREFIX}/${package_dir}/QuirnZipSpanConfigVersion.cmake line REGEX "set\\(PACKAGE_VERSION ")
if(NOT line MATCHES "\"${VERSION}\"")
  message(FATAL_ERROR "QuirnZipSpanConfigVersion.cmake: ${line}; expected ${VERSION}")
endif()
file(STRINGS ${PREFIX}/${LIBDIR}/pkgconfig/quirnzipspan.pc line REGEX "^Version:")
if(NOT line STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "quirnzipspan.pc: '${line}', expected 'Version: ${VERSION}'")
endif()

# The manual page names the version and formats cleanly.
set(page ${WORK}/zipspan.1)
execute_process(COMMAND ${GZIP} -d -c ${PREFIX}/share/man/man1/zipspan.1.gz OUTPUT_FILE ${page}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the manual page does not uncompress")
endif()
file(STRINGS ${page} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"zipspan ${VERSION}\"")
  message(FATAL_ERROR "the manual page's title line '${title}' does not name zipspan ${VERSION}")
endif()
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page} RESULT_VARIABLE failed ERROR_VARIABLE warnings)
  if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff warns about the manual page:\n${warnings}")
  endif()
endif()
message(STATUS "installed into ${PREFIX}: ${installed}")
