# orvi_add_test(NAME name SOURCES ... LIBS ... [SLOW])
# SLOW tests start real processes, sockets or ptys; they get the label "slow" so a
# quick run can leave them out with `ctest -LE slow`.
function(orvi_add_test)
  cmake_parse_arguments(T "SLOW" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # The discovered tests' properties cannot carry a second variable (their list splits on ';'),
  # so the folders also reach the test as compile definitions.
  target_compile_definitions(${T_NAME} PRIVATE
    ORVI_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}" ORVI_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(labels unit)
  if(T_SLOW)
    set(labels slow)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORVI_BINARY_DIR=${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# orvi_add_window_test(NAME name SCRIPT file.py [TIMEOUT s]); SCRIPT relative to the folder.
# ORVI2000 in a real window: the script runs under Xvfb with the accessibility bus, in a private
# network namespace (tests/support/console_window/session.sh). Always in the slow tier.
function(orvi_add_window_test)
  cmake_parse_arguments(T "" "NAME;SCRIPT;TIMEOUT" "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  cmake_path(ABSOLUTE_PATH T_SCRIPT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${T_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/console_window/session.sh /usr/bin/python3
            ${T_SCRIPT} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS slow TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan_qt.supp")
endfunction()
