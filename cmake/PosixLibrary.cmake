# libQuirnZipSpan.so: the core on the POSIX platform, exporting only the C
# functions of include/QuirnZipSpan.h.
file(GLOB QZS_POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/posix/*.cpp)
if(QZS_POSIX_SOURCES)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  add_library(qzs_posix STATIC ${QZS_POSIX_SOURCES})
  # GIO's headers only: the library itself is loaded when the trash is
  # first used.
  target_include_directories(qzs_posix PRIVATE ${GIO_INCLUDE_DIRS})
  # Threads: output is written by a thread of its own while the copy goes on.
  find_package(Threads REQUIRED)
  target_link_libraries(qzs_posix PUBLIC qzs_core Threads::Threads PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(qzs_posix PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(QuirnZipSpan SHARED ${CMAKE_SOURCE_DIR}/src/boundary/CExports.cpp)
  add_library(QuirnZipSpan::QuirnZipSpan ALIAS QuirnZipSpan)
  target_link_libraries(QuirnZipSpan PRIVATE qzs_posix qzs_core)
  # Hosts get the one public header, in the build tree and once installed.
  target_include_directories(QuirnZipSpan INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # libQuirnZipSpan.so.1.0.2.0, with the SONAME libQuirnZipSpan.so.1: the
  # first number changes only when a host built against the library would
  # no longer run with it.
  set_target_properties(QuirnZipSpan PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/posix/exports.map)
  target_link_options(QuirnZipSpan PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/src/platform/posix/exports.map -Wl,--no-undefined)
  # The C++ runtime is linked in and kept private, as in the Windows DLL: the
  # library then needs the C library alone, cannot meet a host's C++ runtime
  # of another version, and loads without resolving the thousands of symbols
  # of the shared one. (The sanitizers bring a runtime of their own.)
  if(NOT QZS_SANITIZE AND NOT QZS_BUILD_FUZZERS)
    target_link_options(QuirnZipSpan PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
  endif()
endif()
