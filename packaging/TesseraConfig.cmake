# find_package(Tessera): the abstract machine for hosts, as Tessera::amx (shared) and Tessera::amx_static.
include(${CMAKE_CURRENT_LIST_DIR}/TesseraTargets.cmake)
