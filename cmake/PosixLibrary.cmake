# libQuirnZipSpan.so: the core on the POSIX platform, exporting only the five
# C functions.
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
  target_link_libraries(QuirnZipSpan PRIVATE qzs_posix qzs_core)
  set_target_properties(QuirnZipSpan PROPERTIES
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
