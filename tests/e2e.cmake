# End-to-end tests (tests/e2e: scripts with their expectations) and the differential test against a C compiler
# (tests/diff). Both programs are always built; the tests that need a working front end are registered with
# ctest only when TESSERA_E2E is on. The runner's own tests (format, comparison, machine and compile halves)
# are always registered.
option(TESSERA_E2E "Register the end-to-end scripts and the differential test with ctest" ON)

add_executable(e2e_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/runner/e2e_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/runner/runner_self_test.cpp)
target_link_libraries(e2e_tests PRIVATE tessera_compiler tessera_amx GTest::gtest_main)
target_include_directories(e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/e2e/runner)
target_compile_definitions(e2e_tests PRIVATE TESSERA_E2E_DIR="${CMAKE_CURRENT_SOURCE_DIR}/e2e"
                                              TESSERA_INCLUDE_DIR="${CMAKE_SOURCE_DIR}/include")
add_test(NAME e2e_runner_tests COMMAND e2e_tests --gtest_filter=E2eFormat.*:E2eCompare.*:E2eRunner.*)

# The differential test generates its twin programs in process (bench/twin_program.cpp, also the program
# gen_twins).
add_executable(diff_tests ${CMAKE_CURRENT_SOURCE_DIR}/diff/diff_test.cpp)
target_link_libraries(diff_tests PRIVATE tessera_compiler tessera_amx tessera_twins GTest::gtest_main)
target_include_directories(diff_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(diff_tests PRIVATE TESSERA_INCLUDE_DIR="${CMAKE_SOURCE_DIR}/include")

if(TESSERA_E2E)
  add_test(NAME e2e_tests COMMAND e2e_tests --gtest_filter=Scripts/*)
  add_test(NAME diff_tests COMMAND diff_tests)
endif()
