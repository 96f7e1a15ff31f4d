cmake_minimum_required(VERSION 3.25)
# cmake -DLIBRARY_DIR=... -DDECLARED=... -P CheckLayering.cmake
#
# A folder library/U is the unit orvi_U; library/U/qt is orvi_U_qt;
# library/platform/headless belongs to orvi_platform, library/resources to
# orvi_gui, library/entry to the shared library Orvi. A file X.cpp (and its
# X.h) that the declared links give a library of its own
# (file_target_FOLDER/X) belongs to that library instead. The core is every
# unit but platform, gui, entry and resources, without its qt/ folder.
#
# Fails (exit 1, one line per fault) when
#  - a core file includes a Qt header or a header of gui/, entry/ or */qt/;
#  - a unit that has no user interface (the series, the run, the detection,
#    the formats, the file helpers, the cluster) includes a header of
#    progress/ (its dialogs) or platform/ (its popups and windows), or its
#    target links orvi_progress or orvi_platform: such a unit reports through
#    the observers it is given;
#  - a file includes a header of another unit whose target its own target
#    does not link directly;
#  - two units link each other (the series and the run that works on it,
#    say), or a unit reaches itself through a longer loop of links: the
#    layers go one way;
#  - a unit without user interface reaches progress/ or platform/ through
#    the units it links.
include("${DECLARED}")

set(non_core platform gui entry resources)
set(no_ui_units io maps run wholemap season raster cluster)
set(ui_units progress platform)

function(target_of folder out)
  if(folder STREQUAL "entry")
    set(t Orvi)
  elseif(folder STREQUAL "resources")
    set(t orvi_gui)
  elseif(folder STREQUAL "platform/headless")
    set(t orvi_platform)
  elseif(folder MATCHES "^([a-z_]+)/qt$")
    set(t orvi_${CMAKE_MATCH_1}_qt)
  else()
    set(t orvi_${folder})
  endif()
  set(${out} ${t} PARENT_SCOPE)
endfunction()

# The target of the file FOLDER/NAME (without extension).
function(target_of_file folder name out)
  if(DEFINED "file_target_${folder}/${name}")
    set(${out} "${file_target_${folder}/${name}}" PARENT_SCOPE)
  else()
    target_of("${folder}" t)
    set(${out} ${t} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE "${LIBRARY_DIR}" "${LIBRARY_DIR}/*.h" "${LIBRARY_DIR}/*.cpp")
list(SORT files)
set(faults "")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  string(REGEX MATCH "^[^/]+" top "${folder}")
  set(core TRUE)
  if(top IN_LIST non_core OR folder MATCHES "/qt$")
    set(core FALSE)
  endif()
  get_filename_component(name "${file}" NAME_WE)
  target_of_file("${folder}" "${name}" own)
  file(STRINGS "${LIBRARY_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*|qt[^>]*)>?")
      if(core)
        string(APPEND faults "${file}: core file includes Qt header <${CMAKE_MATCH_1}>\n")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+(/[a-z_]+)*)/([A-Za-z0-9_]+)\\.h\"")
      set(inc_folder "${CMAKE_MATCH_1}")
      set(inc_name "${CMAKE_MATCH_3}")
      string(REGEX MATCH "^[^/]+" inc_top "${inc_folder}")
      if(core AND (inc_top STREQUAL "gui" OR inc_top STREQUAL "entry" OR inc_folder MATCHES "/qt$"))
        string(APPEND faults "${file}: core file includes the GUI header of ${inc_folder}/\n")
      endif()
      if(top IN_LIST no_ui_units AND inc_top IN_LIST ui_units)
        string(APPEND faults "${file}: a unit without user interface includes ${inc_top}/\n")
      endif()
      target_of_file("${inc_folder}" "${inc_name}" theirs)
      if(NOT theirs STREQUAL own)
        if(NOT DEFINED "links_${own}")
          string(APPEND faults "${file}: its unit ${own} is not a known target\n")
        elseif(NOT theirs IN_LIST "links_${own}")
          string(APPEND faults "${file}: includes ${inc_folder}/ but ${own} does not link ${theirs}\n")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

foreach(unit IN LISTS no_ui_units)
  foreach(ui IN LISTS ui_units)
    if(DEFINED "links_orvi_${unit}" AND "orvi_${ui}" IN_LIST "links_orvi_${unit}")
      string(APPEND faults "orvi_${unit} links orvi_${ui}: a unit without user interface may not\n")
    endif()
  endforeach()
endforeach()

get_cmake_property(variables VARIABLES)
list(FILTER variables INCLUDE REGEX "^links_orvi_")
foreach(variable IN LISTS variables)
  string(REGEX REPLACE "^links_" "" unit "${variable}")
  foreach(other IN LISTS ${variable})
    if(unit STRLESS other AND DEFINED "links_${other}" AND unit IN_LIST "links_${other}")
      string(APPEND faults "${unit} and ${other} link each other: a unit may not use one that uses it\n")
    endif()
  endforeach()
endforeach()

# What a unit links through the units it links: a unit without user
# interface must not reach a dialog or a popup that way either, and no unit
# may reach itself through a longer loop than the pair found above.
function(reached_from unit out)
  set(seen "")
  set(queue ${links_${unit}})
  while(queue)
    list(POP_FRONT queue next)
    if(next IN_LIST seen OR NOT DEFINED "links_${next}")
      continue()
    endif()
    list(APPEND seen ${next})
    list(APPEND queue ${links_${next}})
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

foreach(unit IN LISTS no_ui_units)
  if(NOT DEFINED "links_orvi_${unit}")
    continue()
  endif()
  reached_from(orvi_${unit} reached)
  foreach(ui IN LISTS ui_units)
    if("orvi_${ui}" IN_LIST reached AND NOT "orvi_${ui}" IN_LIST "links_orvi_${unit}")
      string(APPEND faults "orvi_${unit} reaches orvi_${ui} through the units it links: a unit without user interface may not\n")
    endif()
  endforeach()
endforeach()
foreach(variable IN LISTS variables)
  string(REGEX REPLACE "^links_" "" unit "${variable}")
  reached_from(${unit} reached)
  if(NOT unit IN_LIST reached)
    continue()
  endif()
  set(pair FALSE)
  foreach(other IN LISTS ${variable})
    if(DEFINED "links_${other}" AND unit IN_LIST "links_${other}")
      set(pair TRUE)
    endif()
  endforeach()
  if(NOT pair)
    string(APPEND faults "${unit} reaches itself through the units it links: the layers go one way\n")
  endif()
endforeach()

if(faults)
  message("${faults}")
  message(FATAL_ERROR "layering of library/ broken")
endif()
list(LENGTH files count)
message(STATUS "layering of library/: ${count} files checked")
