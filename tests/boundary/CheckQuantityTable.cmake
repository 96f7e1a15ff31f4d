cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=... -DTABLE=relative/path.h -DROOTS=dir,dir,... -P CheckQuantityTable.cmake
#
# The quantity table is the one place that lists the season quantities.
# Fails (exit 1, one line per fault) when a source file under ROOTS (other
# than the table)
#  - holds, as a quoted string, a name, label, key or suffix of a row of the
#    table (naming a quantity through SeasonResultEntry("...") is reading the
#    table, and is allowed);
#  - holds the number of rows as a literal on a line about quantities,
#    result flags or result planes (a count that a new row would not follow).
# The strings and the count are taken from the table, so a new row is
# checked as well.
set(table "${SOURCE_DIR}/${TABLE}")
file(STRINGS "${table}" rows REGEX "^[ \t]*\\{\"")
list(LENGTH rows count)
if(count EQUAL 0)
  message(FATAL_ERROR "${TABLE}: no row found")
endif()
set(strings "")
foreach(row IN LISTS rows)
  string(REGEX MATCHALL "\"[^\"]*\"" quoted "${row}")
  list(APPEND strings ${quoted})
endforeach()
list(REMOVE_DUPLICATES strings)

string(REPLACE "," ";" roots "${ROOTS}")
set(files "")
foreach(root IN LISTS roots)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${root}/*.h" "${SOURCE_DIR}/${root}/*.cpp" "${SOURCE_DIR}/${root}/*.py")
  list(APPEND files ${found})
endforeach()
list(SORT files)

set(faults "")
foreach(file IN LISTS files)
  if(file STREQUAL table)
    continue()
  endif()
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
  file(READ "${file}" content)
  string(REGEX REPLACE "SeasonResultEntry\\(\"[^\"]*\"\\)" "" content "${content}")
  foreach(quoted IN LISTS strings)
    string(FIND "${content}" "${quoted}" at)
    if(at EQUAL -1 AND file MATCHES "\\.py$")
      string(REPLACE "\"" "'" single "${quoted}")
      string(FIND "${content}" "${single}" at)
    endif()
    if(NOT at EQUAL -1)
      string(APPEND faults "${name}: holds ${quoted}, which only the quantity table may list\n")
    endif()
  endforeach()
  file(STRINGS "${file}" lines REGEX "([Qq]uantit|kResult|[Pp]lanes|Proc[A-Z]|SeasonResult|resultNames)")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(//|#)")
      continue()
    endif()
    if(line MATCHES "(^|[^A-Za-z0-9_.])${count}([^A-Za-z0-9_.]|$)")
      string(STRIP "${line}" shown)
      string(APPEND faults "${name}: counts the ${count} quantities with a literal: ${shown}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message("${faults}")
  message(FATAL_ERROR "the quantity table is not the only list of the quantities")
endif()
list(LENGTH files checked)
message(STATUS "quantity table: ${count} rows, ${checked} files checked")
