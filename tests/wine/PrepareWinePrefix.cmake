cmake_minimum_required(VERSION 3.25)
# Creates the tests' Wine prefix on first use and waits until Wine has
# finished setting it up, so that the tests that follow find it complete.
# With -DUNMANAGED_WINDOWS=ON the prefix's windows are left to Wine rather
# than to a window manager: on a bare virtual display there is none, and
# Wine would wait two seconds for it each time a window such as a message
# box goes away.
# Run as: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... [-DUNMANAGED_WINDOWS=ON] -P PrepareWinePrefix.cmake
if(NOT EXISTS ${PREFIX}/system.reg)
  file(MAKE_DIRECTORY ${PREFIX})
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE booted OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w)
  if(NOT booted EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "Could not create the Wine prefix ${PREFIX} (wineboot: ${booted})")
  endif()
endif()

if(UNMANAGED_WINDOWS)
  file(STRINGS ${PREFIX}/user.reg unmanaged REGEX "^\"Managed\"=\"N\"")
  if(NOT unmanaged)
    execute_process(COMMAND ${WINE} reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
      RESULT_VARIABLE added OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${WINESERVER} -w)
    if(NOT added EQUAL 0)
      message(FATAL_ERROR "Could not leave the windows of ${PREFIX} unmanaged (reg: ${added})")
    endif()
  endif()
endif()
