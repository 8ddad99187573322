# Running zipspan.exe under Wine from a CMake script: Windows paths, and a
# run whose exit status must be the one expected. WINE and ZIPSPAN name the
# programs.

# Z: is the Unix root under Wine; Windows paths with Windows separators.
function(windows_path out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# Runs zipspan.exe with the arguments after `expected` and fails unless its
# exit status is `expected`. Its output goes to the log; stdout is kept in
# ZIPSPAN_OUT, stderr in ZIPSPAN_ERR.
function(zipspan expected)
  execute_process(COMMAND ${WINE} ${ZIPSPAN} ${ARGN}
    INPUT_FILE /dev/null
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(JOIN " " shown ${ARGN})
  message(STATUS "zipspan ${shown} -> ${status}\n${out}${err}")
  if(NOT status STREQUAL "${expected}")
    message(FATAL_ERROR "zipspan ${shown}: exit status ${status}, expected ${expected}")
  endif()
  set(ZIPSPAN_OUT "${out}" PARENT_SCOPE)
  set(ZIPSPAN_ERR "${err}" PARENT_SCOPE)
endfunction()
