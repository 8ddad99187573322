# Builds QuirnZipSpan.dll (and its Windows test hosts) from this same source
# tree with the mingw-w64 cross toolchain, as part of the native build. The
# result lands in ${CMAKE_BINARY_DIR}/windows. Without the toolchain nothing
# happens but a message.
find_program(QZS_MINGW_CXX i686-w64-mingw32-g++-posix)
find_program(QZS_MINGW_WINDRES i686-w64-mingw32-windres)
if(NOT QZS_MINGW_CXX OR NOT QZS_MINGW_WINDRES)
  message(STATUS "i686-w64-mingw32 toolchain not found: the Windows DLL is not built")
  return()
endif()

include(ExternalProject)
set(QZS_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(QZS_WINDOWS_DLL ${QZS_WINDOWS_BINARY_DIR}/QuirnZipSpan.dll)

# zipspan.exe needs CLI11, a header-only library the cross build finds
# nowhere: the host's include directory would shadow mingw's own headers. So
# the cross build gets a directory of its own that holds only a link CLI to
# the host's CLI11 headers.
set(QZS_WINDOWS_ZIPSPAN "")
set(QZS_WINDOWS_CLI11_ARGS "")
find_path(QZS_CLI11_HEADERS CLI/CLI.hpp)
if(QZS_CLI11_HEADERS)
  set(QZS_WINDOWS_CLI11_DIR ${CMAKE_BINARY_DIR}/windows-cli11)
  file(MAKE_DIRECTORY ${QZS_WINDOWS_CLI11_DIR})
  file(CREATE_LINK ${QZS_CLI11_HEADERS}/CLI ${QZS_WINDOWS_CLI11_DIR}/CLI SYMBOLIC)
  set(QZS_WINDOWS_CLI11_ARGS -DQZS_CLI11_INCLUDE_DIR=${QZS_WINDOWS_CLI11_DIR})
  set(QZS_WINDOWS_ZIPSPAN ${QZS_WINDOWS_BINARY_DIR}/zipspan.exe)
else()
  message(STATUS "CLI11 headers not found: zipspan.exe is not built")
endif()

ExternalProject_Add(quirnzipspan_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QZS_WINDOWS_BINARY_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/windows-stamp
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-i686-mingw32.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DQZS_BUILD_TESTS=OFF
    -DQZS_BUILD_WINDOWS=OFF
    ${QZS_WINDOWS_CLI11_ARGS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QZS_WINDOWS_DLL} ${QZS_WINDOWS_ZIPSPAN} ${QZS_WINDOWS_BINARY_DIR}/QuirnZipSpan.lib)

# The ZIP for developers of Windows hosts (cmake/Packaging.cmake), written
# into this build directory.
add_custom_target(package_windows
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${QZS_WINDOWS_BINARY_DIR}/CPackConfig.cmake -B ${CMAKE_BINARY_DIR}
  DEPENDS quirnzipspan_windows
  COMMENT "Packing the Windows ZIP"
  VERBATIM)
