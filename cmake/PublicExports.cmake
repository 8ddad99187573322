# The exports that the public header declares (QZS_API ... QZS_CALL
# Name(...)). The checks of the libraries' export tables and of the lists
# that make them (the .def file, the version script) compare against them.

# qzs_public_stdcall_names(<variable> <header>): the exports as the 32-bit
# stdcall linker names them, Name@bytes, with bytes the size of the
# arguments on the stack (4 for each, 8 for a 64-bit integer), sorted.
function(qzs_public_stdcall_names out header)
  file(READ "${header}" text)
  string(REGEX MATCHALL "QZS_API[^;(]*QZS_CALL[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\\([^)]*\\)" declarations "${text}")
  if(NOT declarations)
    message(FATAL_ERROR "${header} declares no exports")
  endif()
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*QZS_CALL[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(.*" "\\1" name "${declaration}")
    string(REGEX REPLACE ".*\\(([^)]*)\\)$" "\\1" arguments "${declaration}")
    string(STRIP "${arguments}" arguments)
    set(bytes 0)
    if(NOT arguments STREQUAL "" AND NOT arguments STREQUAL "void")
      string(REPLACE "," ";" arguments "${arguments}")
      foreach(argument IN LISTS arguments)
        if(argument MATCHES "int64_t|double" AND NOT argument MATCHES "\\*")
          math(EXPR bytes "${bytes} + 8")
        else()
          math(EXPR bytes "${bytes} + 4")
        endif()
      endforeach()
    endif()
    list(APPEND names "${name}@${bytes}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# qzs_public_exports(<variable> <header>): the exports' plain names, sorted.
function(qzs_public_exports out header)
  qzs_public_stdcall_names(names "${header}")
  list(TRANSFORM names REPLACE "@[0-9]+$" "")
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
