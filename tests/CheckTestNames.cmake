cmake_minimum_required(VERSION 3.25)
# Fails when a test name, as ctest lists it, carries more than a name: the
# printed value of a test parameter (gtest's "# GetParam() = ..."), or the
# bytes of one, which hold a pointer and so change from build to build.
# Run as: cmake -DCTEST=... -DBUILD=... -P CheckTestNames.cmake
execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest -N failed in ${BUILD}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" tests "${listing}")
set(unreadable)
foreach(line IN LISTS tests)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
  if(name MATCHES "[# <>]")
    list(APPEND unreadable "${name}")
  endif()
endforeach()
list(LENGTH tests count)
if(unreadable)
  list(JOIN unreadable "\n  " shown)
  message(FATAL_ERROR "Test names with more than a name in them:\n  ${shown}")
endif()
message(STATUS "${count} test names, each a plain name")
