# cmake -DWRITER=.../WriteBuildCommit.cmake -DSOURCE_DIR=checkout -DWORK=scratch -P CheckBuildCommit.cmake
#
# The commit a build reports: a checkout's own abbreviated commit; nothing for
# sources without .git (a tarball), even unpacked inside another checkout; the
# commit given for such a build when one is given.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tarball/src")
set(faults "")

function(commit_of source override out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${source} -DOUTPUT=${WORK}/BuildCommit.h
    -DOVERRIDE=${override} -P "${WRITER}" RESULT_VARIABLE failed)
  if(failed)
    set(${out} "<failed>" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${WORK}/BuildCommit.h" line REGEX "#define ORVI_BUILD_COMMIT")
  string(REGEX REPLACE ".*ORVI_BUILD_COMMIT \"([^\"]*)\".*" "\\1" value "${line}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

find_program(GIT_EXECUTABLE git)
execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
commit_of("${SOURCE_DIR}" "" checkout)
if(NOT checkout MATCHES "^${head}(-modified)?$")
  string(APPEND faults "checkout: '${checkout}', expected ${head}\n")
endif()
commit_of("${WORK}/tarball" "" tarball)
if(NOT tarball STREQUAL "")
  string(APPEND faults "tarball: '${tarball}', expected nothing\n")
endif()
# Unpacked inside a checkout (the build folder of this one): still nothing.
file(MAKE_DIRECTORY "${SOURCE_DIR}/build/commit-check-tarball")
commit_of("${SOURCE_DIR}/build/commit-check-tarball" "" nested)
file(REMOVE_RECURSE "${SOURCE_DIR}/build/commit-check-tarball")
if(NOT nested STREQUAL "")
  string(APPEND faults "tarball inside a checkout: '${nested}', expected nothing\n")
endif()
commit_of("${WORK}/tarball" "0123abcd" given)
if(NOT given STREQUAL "0123abcd")
  string(APPEND faults "given commit: '${given}', expected 0123abcd\n")
endif()
if(faults)
  message(FATAL_ERROR "build commit:\n${faults}")
endif()
message(STATUS "build commit: checkout ${checkout}, tarball none, given ${given}")
