# What the build does with the flags a distribution or a user passes (CMAKE_<LANG>_FLAGS, the
# build type's, the linker flags; dpkg-buildflags sets them so): they reach every compile and
# link, and the options here come after them. Those that would let the compiler change a
# result, or bring start-up code into the library that changes the floating-point environment
# of every process that loads it, are undone; the few that no later option undoes are refused.
# docs/building.md has the table.

if(CMAKE_CONFIGURATION_TYPES)
  set(ldexp_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(ldexp_configs "${CMAKE_BUILD_TYPE}")
endif()
# The user's flags on each kind of command line, in their order there: the compiles, the
# shared library's link (the C driver) and the programs' (the C++ driver).
function(ldexp_user_flags out config)
  string(TOUPPER "${config}" c)
  set(lines
    "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${c}}"
    "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${c}}"
    "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${c}} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${c}}"
    "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${c}} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${c}}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# For the library, the self-test and the probe. The value-changing options (all that
# -ffast-math or -Ofast turn on) off again, rounding in the mode in force, no contraction.
set(ldexp_fp_options
  -fno-fast-math -fno-unsafe-math-optimizations -fno-associative-math -fno-reciprocal-math
  -fsigned-zeros -ftrapping-math -fno-finite-math-only -fmath-errno
  -frounding-math -ffp-contract=off
  # clang otherwise assumes the flags go unseen and may move or drop the operations that raise them
  $<$<CXX_COMPILER_ID:Clang>:-ffp-exception-behavior=strict>)
# The same at the link, where they keep crtfastmath.o out: both drivers link it for
# -ffast-math or -funsafe-math-optimizations unless a later negation follows. Given as link
# libraries (target_link_libraries), the one place of a link line after the linker flags.
set(ldexp_fp_link_options -fno-fast-math -fno-unsafe-math-optimizations)

foreach(config ${ldexp_configs})
  ldexp_user_flags(lines "${config}")
  set(fast OFF)
  foreach(line ${lines})
    separate_arguments(args UNIX_COMMAND "${line}")
    set(level)
    foreach(arg ${args})
      # Start-up files the driver links into a shared library for these, whose constructors
      # set the x87 precision (crtprec*.o) or flush-to-zero (crtfastmath.o) for the whole
      # process; no later option takes them out again in every compiler.
      if(arg MATCHES "^-m(pc32|pc64|pc80|daz-ftz)$")
        message(FATAL_ERROR "${arg} in the compiler or linker flags: it links start-up code into "
                "libldexp.so.1 that changes the floating-point environment of every program that "
                "loads it. Configure without it (docs/building.md).")
      elseif(arg MATCHES "^-O")
        set(level ${arg})
      endif()
    endforeach()
    if(level STREQUAL "-Ofast")
      set(fast ON)
    endif()
  endforeach()
  # -Ofast is -O3 with -ffast-math (and, in g++, -fallow-store-data-races); only a later -O
  # level undoes it, in the compiler and in the driver's choice of start-up files. Where the
  # last level a command line gets is -Ofast, the build adds the -O3 it stands for otherwise.
  if(fast AND CMAKE_CONFIGURATION_TYPES)
    list(APPEND ldexp_fp_options $<$<CONFIG:${config}>:-O3>)
    list(APPEND ldexp_fp_link_options $<$<CONFIG:${config}>:-O3>)
  elseif(fast)
    list(APPEND ldexp_fp_options -O3)
    list(APPEND ldexp_fp_link_options -O3)
  endif()
endforeach()
