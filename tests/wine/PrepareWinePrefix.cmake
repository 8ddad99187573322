cmake_minimum_required(VERSION 3.25)
# Creates the tests' Wine prefix on first use and waits until Wine has
# finished setting it up, so that the tests that follow find it complete.
# Run as: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -P PrepareWinePrefix.cmake
if(EXISTS ${PREFIX}/system.reg)
  return()
endif()
file(MAKE_DIRECTORY ${PREFIX})
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE booted OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINESERVER} -w)
if(NOT booted EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "Could not create the Wine prefix ${PREFIX} (wineboot: ${booted})")
endif()
