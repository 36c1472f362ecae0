# amxrun in the script's terms: reports, trace, profile, flame graph and stub natives, on scripts compiled by sc.
add_executable(amxrun_source_tests ${CMAKE_CURRENT_SOURCE_DIR}/amxrun/amxrun_source_test.cpp)
target_link_libraries(amxrun_source_tests PRIVATE GTest::gtest_main)
target_include_directories(amxrun_source_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(amxrun_source_tests PRIVATE TESSERA_BIN_DIR="${TESSERA_BIN_DIR}"
                                                       TESSERA_AMXRUN_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/amxrun")
add_dependencies(amxrun_source_tests sc amxrun default_include)
add_test(NAME amxrun_source_tests COMMAND amxrun_source_tests)
