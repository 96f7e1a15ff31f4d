cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=... -DROOTS=dir,dir,... -DALLOWED=relative/file.cpp -P CheckProcessExit.cmake
#
# Library code never ends the process by itself: a fault goes back to the
# caller, and the one way out is program_exit (defined in ALLOWED), which
# frees the registered matrices and flushes the trace first. The Python
# module is library code in someone else's process, so it is checked too.
# Fails (exit 1, one line per fault) when a source file under ROOTS other
# than ALLOWED calls exit, _exit, _Exit, quick_exit, abort or terminate
# (with or without std:: or ::). Comment lines are not calls.
string(REPLACE "," ";" roots "${ROOTS}")
set(files "")
foreach(root IN LISTS roots)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${root}/*.h" "${SOURCE_DIR}/${root}/*.cpp")
  list(APPEND files ${found})
endforeach()
list(SORT files)

set(faults "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
  if(name STREQUAL ALLOWED)
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "(exit|_Exit|abort|terminate)")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(//|\\*|/\\*)")
      continue()
    endif()
    # The code before a trailing comment.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])(exit|_exit|_Exit|quick_exit|abort|terminate)[ \t]*\\(")
      string(STRIP "${line}" shown)
      string(APPEND faults "${name}: ends the process (${CMAKE_MATCH_2}): ${shown}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message("${faults}")
  message(FATAL_ERROR "library code ends the process other than through program_exit")
endif()
list(LENGTH files checked)
message(STATUS "process exits: ${checked} files checked, only ${ALLOWED} ends the process")
