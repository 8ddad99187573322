# QuirnZipSpan.dll: the core on the Win32 platform, exporting the stdcall
# functions of include/QuirnZipSpan.h under their plain names, with the message table and the
# version information as resources. It depends on system DLLs only.
enable_language(RC)

set(QZS_WIN32_DIR ${CMAKE_SOURCE_DIR}/src/platform/win32)
file(GLOB QZS_WIN32_SOURCES CONFIGURE_DEPENDS ${QZS_WIN32_DIR}/*.cpp)
list(FILTER QZS_WIN32_SOURCES EXCLUDE REGEX "/Win32Module\\.cpp$")

# Everything lands next to each other, so that the test hosts find the DLL.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Link the runtime in: the C++ and GCC support libraries and winpthread.
set(QZS_WIN32_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

add_library(qzs_win32 STATIC ${QZS_WIN32_SOURCES})
target_link_libraries(qzs_win32 PUBLIC qzs_core user32 shell32)

# The version resource says the project's version, in its four numbers.
string(REPLACE "." "," QZS_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file(${CMAKE_SOURCE_DIR}/resources/version.rc.in ${QZS_GENERATED}/version.rc @ONLY)

add_library(QuirnZipSpan SHARED
  ${CMAKE_SOURCE_DIR}/src/boundary/CExports.cpp
  ${QZS_WIN32_DIR}/Win32Module.cpp
  ${QZS_WIN32_DIR}/QuirnZipSpan.def
  ${QZS_GENERATED}/messages.rc
  ${QZS_GENERATED}/version.rc)
target_link_libraries(QuirnZipSpan PRIVATE qzs_win32 qzs_core)
set_target_properties(QuirnZipSpan PROPERTIES PREFIX "" OUTPUT_NAME QuirnZipSpan)
target_link_options(QuirnZipSpan PRIVATE -Wl,--kill-at ${QZS_WIN32_STATIC_RUNTIME})

# The import library the linker writes alongside names the plain exports
# without their @n, which a stdcall caller's references (IsLast@4) never
# match. Rewritten from the .def file, it keeps the decorated names for the
# linker and imports the plain ones from the DLL.
find_program(QZS_MINGW_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool)
if(QZS_MINGW_DLLTOOL)
  add_custom_command(TARGET QuirnZipSpan POST_BUILD
    COMMAND ${QZS_MINGW_DLLTOOL} --kill-at --input-def ${QZS_WIN32_DIR}/QuirnZipSpan.def
            --dllname QuirnZipSpan.dll --output-lib $<TARGET_LINKER_FILE:QuirnZipSpan>
    VERBATIM)
endif()

# QuirnZipSpan.lib, the import library for MSVC-style linkers. MSVC code
# asks for _Span@8; this library's members answer to that name and import
# the plain name Span, which the DLL exports. Unlike the mingw one above,
# its members are short import records, which a link under /SAFESEH takes.
find_program(QZS_LLVM_DLLTOOL llvm-dlltool)
if(QZS_LLVM_DLLTOOL)
  set(QZS_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/QuirnZipSpan.lib)
  add_custom_command(OUTPUT ${QZS_MSVC_IMPORT_LIBRARY}
    COMMAND ${QZS_LLVM_DLLTOOL} -m i386 -k -d ${QZS_WIN32_DIR}/QuirnZipSpan.def
            -l ${QZS_MSVC_IMPORT_LIBRARY}
    DEPENDS ${QZS_WIN32_DIR}/QuirnZipSpan.def
    COMMENT "Writing QuirnZipSpan.lib for MSVC-style linkers"
    VERBATIM)
  add_custom_target(QuirnZipSpan_msvc_import_library ALL DEPENDS ${QZS_MSVC_IMPORT_LIBRARY})
else()
  message(WARNING "llvm-dlltool not found: QuirnZipSpan.lib, the import library for MSVC, is not made")
endif()

# Windows programs that exercise the DLL and the platform under Wine; the
# Linux build runs them.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/host/CMakeLists.txt)
  add_subdirectory(tests/wine/host)
endif()
