cmake_minimum_required(VERSION 3.25)
# The Linux packages as CPack makes them from the build: the three Debian
# packages (their names, versions, dependencies and files), extracted into a
# scratch root with dpkg -x, from where zipspan prints its version and spans
# and joins a sample; and the tarball, which holds the same files. No
# packaged program or library carries debug information or symbols.
# Run as: cmake -DBUILD=... -DWORK=... -DVERSION=... -DSOVERSION=... -DLIBDIR=... -DCONFIG=...
#   -DPROCESSOR=... -DHEADER=... -DREADELF=... -DNM=... -DDPKG_DEB=... -DDPKG=... -P LinuxPackages.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake)

file(REMOVE_RECURSE ${WORK})
run(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -B ${WORK}/out)

set(runtime libquirnzipspan${SOVERSION})
set(library libQuirnZipSpan.so.${VERSION})
set(soname libQuirnZipSpan.so.${SOVERSION})
set(package_dir ${LIBDIR}/cmake/QuirnZipSpan)
set(runtime_files usr/${LIBDIR}/${library} usr/${LIBDIR}/${soname} usr/share/doc/${runtime}/copyright)
set(development_files usr/include/QuirnZipSpan.h usr/${LIBDIR}/libQuirnZipSpan.so
  usr/${package_dir}/QuirnZipSpanConfig.cmake usr/${package_dir}/QuirnZipSpanConfigVersion.cmake
  usr/${package_dir}/QuirnZipSpanTargets.cmake usr/${package_dir}/QuirnZipSpanTargets-${CONFIG}.cmake
  usr/${LIBDIR}/pkgconfig/quirnzipspan.pc usr/share/doc/libquirnzipspan-dev/copyright)
set(tool_files usr/bin/zipspan usr/share/man/man1/zipspan.1.gz usr/share/doc/zipspan/copyright)

# Each package: its control fields and its files (directories aside).
execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(root ${WORK}/root)
foreach(entry IN ITEMS "${runtime}=runtime_files" "libquirnzipspan-dev=development_files" "zipspan=tool_files")
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 package)
  list(GET pair 1 files_variable)
  set(deb ${WORK}/out/${package}_${VERSION}_${architecture}.deb)
  if(NOT EXISTS ${deb})
    file(GLOB made ${WORK}/out/*.deb)
    message(FATAL_ERROR "no ${deb}; CPack made: ${made}")
  endif()
  foreach(field Package Version Architecture)
    run(COMMAND ${DPKG_DEB} --field ${deb} ${field} OUTPUT value)
    string(STRIP "${value}" value)
    set(${field} "${value}")
  endforeach()
  if(NOT Package STREQUAL package OR NOT Version STREQUAL VERSION OR NOT Architecture STREQUAL architecture)
    message(FATAL_ERROR "${deb}: Package ${Package}, Version ${Version}, Architecture ${Architecture}")
  endif()
  run(COMMAND ${DPKG_DEB} --field ${deb} Depends OUTPUT depends)
  if(NOT package STREQUAL runtime AND NOT depends MATCHES "(^|, )${runtime} \\(= ${VERSION}\\)")
    message(FATAL_ERROR "${package} does not depend on ${runtime} (= ${VERSION}): Depends: ${depends}")
  endif()
  run(COMMAND ${DPKG_DEB} --contents ${deb} OUTPUT listing)
  string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" entries "${listing}")
  set(files "")
  foreach(line IN LISTS entries)
    string(REGEX REPLACE "^\\./([^ ]+).*\n$" "\\1" path "${line}")
    list(APPEND files "${path}")
  endforeach()
  same_list("${package}'s files" "${files}" "${${files_variable}}")
  run(COMMAND ${DPKG} -x ${deb} ${root})
endforeach()

# The runtime package tells packages built against it which version they
# need (shlibs), and runs ldconfig when installed.
run(COMMAND ${DPKG_DEB} --control ${WORK}/out/${runtime}_${VERSION}_${architecture}.deb ${WORK}/control)
file(READ ${WORK}/control/shlibs shlibs)
if(NOT shlibs MATCHES "^libQuirnZipSpan ${SOVERSION} ${runtime} \\(>= ${VERSION}\\)")
  message(FATAL_ERROR "the shlibs file of ${runtime} says '${shlibs}'")
endif()
file(READ ${WORK}/control/postinst postinst)
if(NOT postinst MATCHES "ldconfig")
  message(FATAL_ERROR "${runtime}'s postinst does not run ldconfig:\n${postinst}")
endif()

# From the scratch root, as installed.
set(packaged_library ${root}/usr/${LIBDIR}/${library})
elf_soname(${packaged_library} ${READELF} ${soname})
elf_exports(${packaged_library} ${NM} ${HEADER})
foreach(program IN ITEMS ${packaged_library} ${root}/usr/bin/zipspan)
  elf_stripped(${program} ${READELF})
endforeach()
zipspan_round_trip(${root}/usr/bin/zipspan ${VERSION} ${WORK}/round-trip)

# The tarball: the same files below one directory, stripped as well.
set(top QuirnZipSpan-${VERSION}-Linux-${PROCESSOR})
set(tarball ${WORK}/out/${top}.tar.gz)
if(NOT EXISTS ${tarball})
  message(FATAL_ERROR "no ${tarball}")
endif()
file(MAKE_DIRECTORY ${WORK}/tarball)
run(COMMAND ${CMAKE_COMMAND} -E tar xf ${tarball} WORKING_DIRECTORY ${WORK}/tarball)
files_below(in_tarball ${WORK}/tarball/${top})
set(expected "")
foreach(path IN LISTS runtime_files development_files tool_files)
  string(REGEX REPLACE "^usr/" "" path "${path}")
  list(APPEND expected "${path}")
endforeach()
same_list("The tarball" "${in_tarball}" "${expected}")
foreach(program IN ITEMS ${LIBDIR}/${library} bin/zipspan)
  elf_stripped(${WORK}/tarball/${top}/${program} ${READELF})
endforeach()
zipspan_round_trip(${WORK}/tarball/${top}/bin/zipspan ${VERSION} ${WORK}/round-trip-tarball)
message(STATUS "packages: ${runtime}, libquirnzipspan-dev, zipspan ${VERSION} (${architecture}) and ${top}.tar.gz")
