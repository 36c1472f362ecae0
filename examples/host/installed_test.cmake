# Installs the library for hosts into a fresh prefix, builds the example host against it twice (find_package,
# then pkg-config) and runs both builds on the script. Run by ctest with cmake -P.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# The host's answers, as in the in-tree test.
set(expected "host: event answered with 1\nscript: hello\nhost: event answered with 1005\n")
function(check_run program)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${program} ${SCRIPT})
  string(FIND "${last_output}" "${expected}" at)
  if(NOT at EQUAL 0 OR NOT last_output MATCHES "on_stuck was stopped by its budget\n$")
    message(FATAL_ERROR "${program} wrote:\n${last_output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component dev)
foreach(file include/tessera/amx.hpp include/tessera/amx.h lib/pkgconfig/tessera-amx.pc
             lib/cmake/Tessera/TesseraConfig.cmake lib/libtessera-amx.a lib/libtessera-amx.so.0)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installation lacks ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK}/with-cmake -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags})
run(${CMAKE_COMMAND} --build ${WORK}/with-cmake)
check_run(${WORK}/with-cmake/example_host)

run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config --cflags --libs tessera-amx)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${extra} ${HOST_SOURCE}/host.cpp ${pc_flags} -o ${WORK}/host-pkg-config)
check_run(${WORK}/host-pkg-config)
