# The archiver for the internal static libraries (the self-test, the tests' and the benchmarks'
# parts), which hold a compiler's intermediate form where the flags ask for -flto. CMake takes
# clang's llvm-ar-N where there is one, and otherwise the plain llvm-ar, of whatever LLVM
# version: an older one cannot read a newer clang's bitcode (clang 22's, with Debian's llvm-ar
# of LLVM 14). Then the compiler's own llvm-ar, or binutils' ar, which reads any installed
# clang's bitcode through the plugins in bfd-plugins that each Debian clang brings.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_AR)
  return()
endif()
string(REGEX MATCH "^[0-9]+" ldexp_clang_major "${CMAKE_CXX_COMPILER_VERSION}")
execute_process(COMMAND ${CMAKE_AR} --version OUTPUT_VARIABLE ldexp_ar_version ERROR_QUIET)
if(NOT ldexp_ar_version MATCHES "LLVM version ([0-9]+)" OR NOT CMAKE_MATCH_1 LESS ldexp_clang_major)
  return()
endif()
find_program(ldexp_own_ar NAMES llvm-ar-${ldexp_clang_major} PATHS /usr/lib/llvm-${ldexp_clang_major}/bin NO_CACHE)
if(ldexp_own_ar)
  string(REGEX REPLACE "llvm-ar(-[0-9]+)?$" "llvm-ranlib\\1" ldexp_own_ranlib "${ldexp_own_ar}")
else()
  find_program(ldexp_own_ar NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-ar ar NO_CACHE REQUIRED)
  find_program(ldexp_own_ranlib NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-ranlib ranlib NO_CACHE REQUIRED)
endif()
foreach(tool AR RANLIB C_COMPILER_AR CXX_COMPILER_AR C_COMPILER_RANLIB CXX_COMPILER_RANLIB)
  if(tool MATCHES "AR$")
    set(CMAKE_${tool} ${ldexp_own_ar})
  else()
    set(CMAKE_${tool} ${ldexp_own_ranlib})
  endif()
endforeach()
