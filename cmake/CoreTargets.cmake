# The portable core, the same sources on every target. It reaches the system
# only through src/platform/Platform.h.
file(GLOB QZS_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/boundary/*.cpp
  ${CMAKE_SOURCE_DIR}/src/io/*.cpp
  ${CMAKE_SOURCE_DIR}/src/zip/*.cpp
  ${CMAKE_SOURCE_DIR}/src/media/*.cpp
  ${CMAKE_SOURCE_DIR}/src/span/*.cpp
  ${CMAKE_SOURCE_DIR}/src/unspan/*.cpp
  ${CMAKE_SOURCE_DIR}/src/verify/*.cpp)
list(FILTER QZS_CORE_SOURCES EXCLUDE REGEX "/CExports\\.cpp$")

add_library(qzs_core STATIC ${QZS_CORE_SOURCES} ${QZS_GENERATED}/BuiltInMessagesTable.cpp)
target_include_directories(qzs_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(qzs_core PUBLIC QZS_BUILDING_LIBRARY)
set_target_properties(qzs_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# zlib inflates and checks entries' data. The Windows DLL links its static
# library, so that it still needs no DLL but the system's.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
target_link_libraries(qzs_core PUBLIC ZLIB::ZLIB)

# The simulated platform, with virtual drives, for the tests.
file(GLOB QZS_SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/sim/*.cpp)
if(QZS_SIM_SOURCES)
  add_library(qzs_sim STATIC ${QZS_SIM_SOURCES})
  target_link_libraries(qzs_sim PUBLIC qzs_core)
endif()
