# The optimiser's rules, run on the abstract machine: each replacement must leave what its pattern leaves.
add_executable(peephole_tests ${CMAKE_CURRENT_SOURCE_DIR}/peephole/peephole_rules_test.cpp)
target_link_libraries(peephole_tests PRIVATE tessera_compiler tessera_amx GTest::gtest_main)
target_include_directories(peephole_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_test(NAME peephole_tests COMMAND peephole_tests)
