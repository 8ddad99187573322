# What `cmake --install` puts where.
#
# On Linux the files fall into three components, which the Debian packages
# follow (cmake/Packaging.cmake): Runtime, the shared library; Development,
# the header, the library's link name, the CMake package and the pkg-config
# file; Tool, zipspan and its manual page. Each carries the licence as the
# copyright file of its package.
#
# The Windows cross build installs what a Windows host developer needs: the
# DLL, its import libraries for MSVC-style linkers and for mingw, the .def
# file, the header, zipspan.exe, a README for hosts and the licence.
if(NOT TARGET QuirnZipSpan)
  return()
endif()

# The Debian package of each component; the major version is in the
# runtime's name, as the SONAME's.
set(QZS_PACKAGE_Runtime libquirnzipspan${PROJECT_VERSION_MAJOR})
set(QZS_PACKAGE_Development libquirnzipspan-dev)
set(QZS_PACKAGE_Tool zipspan)

if(WIN32)
  install(TARGETS QuirnZipSpan
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/include/QuirnZipSpan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${QZS_WIN32_DIR}/QuirnZipSpan.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(QZS_MSVC_IMPORT_LIBRARY)
    install(FILES ${QZS_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  # The texts with Windows line ends, the README with the version.
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_BINARY_DIR}/packaging/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
    DESTINATION .)
  return()
endif()

install(TARGETS QuirnZipSpan EXPORT QuirnZipSpanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/include/QuirnZipSpan.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# The CMake package, relocatable: it finds the library and the header
# relative to where it lies.
include(CMakePackageConfigHelpers)
set(QZS_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuirnZipSpan)
set(QZS_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
install(EXPORT QuirnZipSpanTargets NAMESPACE QuirnZipSpan::
  DESTINATION ${QZS_CMAKE_PACKAGE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/QuirnZipSpanConfig.cmake.in
  ${QZS_PACKAGING_DIR}/QuirnZipSpanConfig.cmake INSTALL_DESTINATION ${QZS_CMAKE_PACKAGE_DIR})
# A host built against 1.x runs with any later 1.x, as the SONAME promises.
write_basic_package_version_file(${QZS_PACKAGING_DIR}/QuirnZipSpanConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${QZS_PACKAGING_DIR}/QuirnZipSpanConfig.cmake ${QZS_PACKAGING_DIR}/QuirnZipSpanConfigVersion.cmake
  DESTINATION ${QZS_CMAKE_PACKAGE_DIR} COMPONENT Development)

# The pkg-config file, relocatable too (${pcfiledir} is where it lies),
# unless a directory was given as an absolute path.
set(QZS_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QZS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QZS_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QZS_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH QZS_PC_TO_PREFIX /${QZS_PC_DIR} /)
  string(REGEX REPLACE "/$" "" QZS_PC_TO_PREFIX "${QZS_PC_TO_PREFIX}")
  set(QZS_PC_PREFIX "\${pcfiledir}/${QZS_PC_TO_PREFIX}")
  set(QZS_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QZS_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/quirnzipspan.pc.in ${QZS_PACKAGING_DIR}/quirnzipspan.pc @ONLY)
install(FILES ${QZS_PACKAGING_DIR}/quirnzipspan.pc DESTINATION ${QZS_PC_DIR} COMPONENT Development)

set(QZS_INSTALL_COMPONENTS Runtime Development)
if(TARGET zipspan)
  list(APPEND QZS_INSTALL_COMPONENTS Tool)
endif()
foreach(component IN LISTS QZS_INSTALL_COMPONENTS)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QZS_PACKAGE_${component}}
    RENAME copyright COMPONENT ${component})
endforeach()
