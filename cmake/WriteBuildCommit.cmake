# cmake -DSOURCE_DIR=... -DOUTPUT=... [-DOVERRIDE=commit] -P WriteBuildCommit.cmake
#
# Writes OUTPUT defining ORVI_BUILD_COMMIT: OVERRIDE when given (a build from
# a tarball whose commit is known), else the abbreviated commit of the checkout
# at SOURCE_DIR with "-modified" when tracked files differ from it, else "".
# Only a checkout of its own counts: sources unpacked inside some other
# repository do not take that repository's commit. The file is replaced only
# when its text changes.
set(commit "")
if(OVERRIDE)
  set(commit "${OVERRIDE}")
elseif(EXISTS "${SOURCE_DIR}/.git")
  find_program(GIT_EXECUTABLE git)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
      OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND head MATCHES "^[0-9a-f]+$")
      set(commit "${head}")
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
        OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND NOT changes STREQUAL "")
        string(APPEND commit "-modified")
      endif()
    endif()
  endif()
endif()
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" commit "${commit}")
file(WRITE "${OUTPUT}.new" "// Written by cmake/WriteBuildCommit.cmake at build time.\n#pragma once\n#define ORVI_BUILD_COMMIT \"${commit}\"\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
