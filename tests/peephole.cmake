# The optimiser's rules, run on the abstract machine: each replacement must leave what its pattern leaves.
add_executable(peephole_tests ${CMAKE_CURRENT_SOURCE_DIR}/peephole/peephole_rules_test.cpp)
target_link_libraries(peephole_tests PRIVATE tessera_compiler tessera_amx GTest::gtest_main)
target_include_directories(peephole_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_test(NAME peephole_tests COMMAND peephole_tests)

# The optimiser report's helper (scripts/optimizer-report): code bytes at -d3 and at the default level, and
# how often each rule fires. Not a test; built on request.
add_executable(optimizer_report EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/peephole/optimizer_report.cpp)
target_link_libraries(optimizer_report PRIVATE tessera_compiler tessera_amx)
target_include_directories(optimizer_report PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
