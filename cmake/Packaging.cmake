# Packages, made by CPack from the install rules (cmake/Install.cmake):
#   Linux (cmake --build build --target package): a Debian package per
#     component (libquirnzipspan1, libquirnzipspan-dev, zipspan) and a
#     tarball of everything;
#   Windows (the cross build; cmake --build build --target package_windows):
#     a ZIP for developers of Windows hosts.
# Everything packaged is stripped: a build with debug information keeps it
# in the build tree.
if(NOT TARGET QuirnZipSpan)
  return()
endif()

set(QZS_PACKAGE_CONTACT "QuirnZipSpan developers <maintainers@quirnzipspan.invalid>" CACHE STRING
    "Maintainer named in the Debian packages")

set(CPACK_PACKAGE_NAME QuirnZipSpan)
set(CPACK_PACKAGE_VENDOR "QuirnZipSpan developers")
set(CPACK_PACKAGE_CONTACT "${QZS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME QuirnZipSpan-${PROJECT_VERSION}-win32)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME QuirnZipSpan-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
# The tarball holds every component; the Debian packages one each.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries the programs load (dpkg-shlibdeps), and between
# the packages from the components' dependencies, at the very same version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QZS_PACKAGE_Runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file for the package that holds the library: hosts packaged
# against it then depend on this version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# GIO is loaded when a file is first moved to the trash (replacing the
# target of a join); without it that replacement fails and nothing is lost.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libglib2.0-0t64 | libglib2.0-0")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QZS_PACKAGE_Development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${QZS_PACKAGE_Tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# dpkg-shlibdeps looks for the libraries zipspan needs on the system; the
# one of this set lies in the build directory (zipspan's Depends on its package
# come from the components).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

# Each package's synopsis is the first line of its component's description.
# CPack would put the project's description in front of it; hidden from
# CPack, it is not.
set(CMAKE_PROJECT_DESCRIPTION "")
include(CPack)
set(CMAKE_PROJECT_DESCRIPTION "${PROJECT_DESCRIPTION}")

cpack_add_component(Runtime DISPLAY_NAME "QuirnZipSpan library"
  DESCRIPTION "library that spans ZIP archives over disks and numbered volume files
QuirnZipSpan spreads one ordinary ZIP archive over a set of volumes in the
ZIP multi-disk layout (removable disks, or numbered files backup001.zip,
backup002.zip, ...) and joins such a set back into one ordinary archive.
Nothing is recompressed: records are copied byte for byte.
.
This package holds the shared library.")
cpack_add_component(Development DISPLAY_NAME "QuirnZipSpan development files" DEPENDS Runtime
  DESCRIPTION "development files of QuirnZipSpan
QuirnZipSpan spreads one ZIP archive over removable disks or numbered volume
files and joins such sets back, byte for byte.
.
This package holds the C header, the CMake package (find_package(QuirnZipSpan))
and the pkg-config file (quirnzipspan).")
if(TARGET zipspan)
  cpack_add_component(Tool DISPLAY_NAME "zipspan" DEPENDS Runtime
    DESCRIPTION "spread a ZIP archive over volumes and join such sets back
zipspan spans one ZIP archive into numbered volume files (or onto removable
disks), tells whether a file ends an archive, and joins a set back into the
very archive that was spanned, with a progress bar and questions at the
terminal.")
endif()
