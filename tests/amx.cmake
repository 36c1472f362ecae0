# Tests of the AMX format module, the abstract machine and the amxrun command.
file(GLOB AMX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/amx/*.cpp)
add_executable(amx_tests ${AMX_UNIT_TESTS})
target_link_libraries(amx_tests PRIVATE tessera_amx GTest::gtest_main)
target_include_directories(amx_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/unit/amx)
target_compile_definitions(amx_tests PRIVATE TESSERA_BIN_DIR="${TESSERA_BIN_DIR}"
  TESSERA_INCLUDE_DIR="${CMAKE_SOURCE_DIR}/include")
add_dependencies(amx_tests amxrun)
add_test(NAME amx_tests COMMAND amx_tests)

# The machine's API for hosts, with scripts compiled in process.
file(GLOB EMBED_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/embed/*.cpp)
add_executable(embed_tests ${EMBED_UNIT_TESTS})
target_link_libraries(embed_tests PRIVATE tessera_compiler tessera_amx GTest::gtest_main)
target_include_directories(embed_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_test(NAME embed_tests COMMAND embed_tests)
