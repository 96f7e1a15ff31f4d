# orvi_add_unit(NAME [PUBLIC dep...] [PRIVATE dep...]) builds library/NAME/*.cpp
# into the static library orvi_NAME, with library/ as the include root.
# PUBLIC: units the unit's headers include; PRIVATE: units only its sources
# include. Every unit it includes must be named (tests/boundary checks it).
function(orvi_add_unit name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(orvi_${name} STATIC ${sources})
  target_include_directories(orvi_${name} PUBLIC "${PROJECT_SOURCE_DIR}/library")
  target_link_libraries(orvi_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# orvi_add_test(NAME DEPS dep...) builds tests/NAME/*.cpp into the test program
# test_NAME and registers its cases with CTest.
function(orvi_add_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE orvi_testsupport ${ARG_DEPS} GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
