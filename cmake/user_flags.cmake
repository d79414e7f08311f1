# What the build does with the flags a distribution, a user or a parent project passes: they
# reach every compile and link, and the options here come after them. Those that would let the
# compiler change a result, or bring start-up code into the library that changes the
# floating-point environment of every process that loads it, are undone; the few that no later
# option undoes are refused. After each link the build reads the file it made
# (cmake/post_link_check.cmake), for what comes by a route read here by no one. docs/building.md
# has the table.
#
# The routes, in their order on a command line: the compiler command (CC and CXX, whose words
# after the first CMake keeps as CMAKE_<LANG>_COMPILER_ARG1), CMAKE_<LANG>_FLAGS (CFLAGS and
# CXXFLAGS at the first configure, a toolchain file's CMAKE_<LANG>_FLAGS_INIT), the build
# type's, the linker-flag variables (LDFLAGS), and the directory options a parent project
# gives with add_compile_options() and add_link_options() before it adds this one. A response
# file (@FILE) named on any of them is read in its place.

if(CMAKE_CONFIGURATION_TYPES)
  set(ldexp_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(ldexp_configs "${CMAKE_BUILD_TYPE}")
endif()
set(ldexp_ppc32 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(powerpc|ppc)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ldexp_ppc32 ON)
endif()

# Appends the words of TEXT to the lists <prefix>_words and <prefix>_routes, each word with the
# route it came by; a response file's words in place of its name, read where it can be found.
# A generator expression is left to the check after the link: it has no value yet.
function(ldexp_add_words prefix text route)
  set(words ${${prefix}_words})
  set(routes ${${prefix}_routes})
  separate_arguments(args UNIX_COMMAND "${text}")
  foreach(arg ${args})
    if(arg MATCHES "^@(.+)$")
      set(file "${CMAKE_MATCH_1}")
      if(NOT IS_ABSOLUTE "${file}")
        set(file "${CMAKE_BINARY_DIR}/${file}")
      endif()
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}" AND NOT route MATCHES "^response file")
        file(READ "${file}" contents)
        string(REPLACE "\n" " " contents "${contents}")
        set(${prefix}_words "${words}")
        set(${prefix}_routes "${routes}")
        ldexp_add_words(${prefix} "${contents}" "response file ${file} (in ${route})")
        set(words ${${prefix}_words})
        set(routes ${${prefix}_routes})
        continue()
      endif()
    endif()
    if(NOT arg MATCHES "\\$<")
      list(APPEND words "${arg}")
      list(APPEND routes "${route}")
    endif()
  endforeach()
  set(${prefix}_words "${words}" PARENT_SCOPE)
  set(${prefix}_routes "${routes}" PARENT_SCOPE)
endfunction()

# One kind of command line (compile-C, compile-CXX, link-shared: the library's, with the C
# driver; link-exe: the programs', with the C++ driver) for one configuration.
function(ldexp_command_line prefix kind config)
  string(TOUPPER "${config}" c)
  set(${prefix}_words)
  set(${prefix}_routes)
  if(kind MATCHES "^compile-(C|CXX)$")
    set(lang ${CMAKE_MATCH_1})
  elseif(kind STREQUAL "link-shared")
    set(lang C)
  else()
    set(lang CXX)
  endif()
  ldexp_add_words(${prefix} "${CMAKE_${lang}_COMPILER_ARG1}" "the compiler command (${lang}: ${CMAKE_${lang}_COMPILER} ${CMAKE_${lang}_COMPILER_ARG1})")
  ldexp_add_words(${prefix} "${CMAKE_${lang}_FLAGS}" "CMAKE_${lang}_FLAGS")
  ldexp_add_words(${prefix} "${CMAKE_${lang}_FLAGS_${c}}" "CMAKE_${lang}_FLAGS_${c}")
  if(kind MATCHES "^compile")
    get_directory_property(options COMPILE_OPTIONS)
    list(JOIN options " " options)
    ldexp_add_words(${prefix} "${options}" "a parent project's add_compile_options()")
  else()
    if(kind STREQUAL "link-shared")
      set(linker CMAKE_SHARED_LINKER_FLAGS)
    else()
      set(linker CMAKE_EXE_LINKER_FLAGS)
    endif()
    ldexp_add_words(${prefix} "${${linker}}" "${linker}")
    ldexp_add_words(${prefix} "${${linker}_${c}}" "${linker}_${c}")
    get_directory_property(options LINK_OPTIONS)
    list(JOIN options " " options)
    string(REPLACE "LINKER:" "-Wl," options "${options}")
    ldexp_add_words(${prefix} "${options}" "a parent project's add_link_options()")
  endif()
  set(${prefix}_words "${${prefix}_words}" PARENT_SCOPE)
  set(${prefix}_routes "${${prefix}_routes}" PARENT_SCOPE)
endfunction()

# For the library, the self-test and the probe. The value-changing options (all that
# -ffast-math or -Ofast turn on) off again, rounding in the mode in force, no contraction,
# subnormals kept.
set(ldexp_fp_options
  -fno-fast-math -fno-unsafe-math-optimizations -fno-associative-math -fno-reciprocal-math
  -fsigned-zeros -ftrapping-math -fno-finite-math-only -fmath-errno
  -frounding-math -ffp-contract=off
  # clang otherwise assumes the flags go unseen and may move or drop the operations that raise
  # them; and since clang 19 a -fdenormal-fp-math of the flags outlives the options above, in
  # an attribute of every function that lets the code generator flush subnormals
  $<$<CXX_COMPILER_ID:Clang>:-ffp-exception-behavior=strict -fdenormal-fp-math=ieee>)
# The same at the link, where they keep crtfastmath.o out: both drivers link it for
# -ffast-math or -funsafe-math-optimizations unless a later negation follows. Given as link
# libraries (target_link_libraries), the one place of a link line after the linker flags.
set(ldexp_fp_link_options -fno-fast-math -fno-unsafe-math-optimizations)
# The library's link options that a user's may contradict, after them for the same reason:
# no executable stack, the relocated data read-only, every symbol bound at load.
set(ldexp_hardening_link_options -Wl,-z,noexecstack -Wl,-z,relro -Wl,-z,now)

# The 32-bit PowerPC cores without the classic floating-point unit that the compilers name:
# the SPE cores (e500v1 and e500v2: 8540, 8548, e500), the e200 family, and those gcc builds
# soft-float for. The library's code would die of SIGILL there.
set(ldexp_no_fpu_cores
  "8540|8548|e500|e500v1|e500v2|e200z[0-9]+|401|403|405|440|464|476|801|821|823|860|e300c2|ec603e")
# What the options above and the library's own (src/CMakeLists.txt) override, for the one line
# configure prints.
set(ldexp_overridden_compile
  "^-(ffast-math|funsafe-math-optimizations|fassociative-math|freciprocal-math|fno-signed-zeros|ffinite-math-only|fno-trapping-math|fno-math-errno|fno-rounding-math|ffp-contract=(fast|on|fast-honor-pragmas)|ffp-exception-behavior=(ignore|maytrap)|flto(=.*)?|ffat-lto-objects|fstack-protector(-strong|-all|-explicit)?)$")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  string(APPEND ldexp_overridden_compile "|^-fdenormal-fp-math=(preserve-sign|positive-zero|dynamic)")
endif()
if(ldexp_ppc32)
  string(APPEND ldexp_overridden_compile "|^-mtune=")
endif()
set(ldexp_overridden_link
  "^-(ffast-math|funsafe-math-optimizations)$|^-Wl,.*[,z](execstack|norelro|lazy|undefs)(,|$)")

function(ldexp_refuse flag route)
  string(CONCAT why ${ARGN})
  message(FATAL_ERROR "${flag} in the compiler or linker flags, by way of ${route}: ${why} "
          "Configure without it (docs/building.md).")
endfunction()

set(ldexp_overridden)
set(ldexp_seen_words)
set(ldexp_seen_routes)
foreach(config ${ldexp_configs})
  set(fast OFF)
  foreach(kind compile-C compile-CXX link-shared link-exe)
    ldexp_command_line(line ${kind} "${config}")
    list(APPEND ldexp_seen_words ${line_words})
    list(APPEND ldexp_seen_routes ${line_routes})
    set(level)
    set(cpu)
    set(float)
    set(i 0)
    foreach(arg ${line_words})
      list(GET line_routes ${i} route)
      math(EXPR i "${i} + 1")
      # Start-up files the driver links into a shared library for these, whose constructors
      # set the x87 precision (crtprec*.o) or flush-to-zero (crtfastmath.o) for the whole
      # process; no later option takes them out again in every compiler.
      if(arg MATCHES "^-m(pc32|pc64|pc80|daz-ftz)$")
        ldexp_refuse(${arg} "${route}" "it links start-up code into libldexp.so.1 that changes the "
                     "floating-point environment of every program that loads it.")
      elseif(arg MATCHES "^-O")
        set(level ${arg})
        set(level_route "${route}")
      elseif(ldexp_ppc32 AND arg MATCHES "^-mcpu=")
        set(cpu ${arg})
        set(cpu_route "${route}")
      elseif(ldexp_ppc32 AND arg MATCHES "^-m(soft|hard)-float$")
        set(float ${arg})
        set(float_route "${route}")
      endif()
      if(kind MATCHES "^compile" AND arg MATCHES "${ldexp_overridden_compile}")
        list(APPEND ldexp_overridden ${arg})
      elseif(kind MATCHES "^link" AND arg MATCHES "${ldexp_overridden_link}")
        list(APPEND ldexp_overridden ${arg})
      endif()
    endforeach()
    if(level STREQUAL "-Ofast")
      set(fast ON)
      list(APPEND ldexp_overridden -Ofast)
    endif()
    if(cpu MATCHES "^-mcpu=(${ldexp_no_fpu_cores})$")
      ldexp_refuse(${cpu} "${cpu_route}" "that core has no classic PowerPC floating-point unit, "
                   "which libldexp is built for, and the library would die of SIGILL there "
                   "(docs/platforms.md, PowerPC cores).")
    endif()
    if(float STREQUAL "-msoft-float")
      ldexp_refuse(${float} "${float_route}" "libldexp for 32-bit PowerPC is built for the "
                   "classic floating-point unit and the hard-float ABI, in which doubles are "
                   "passed in its registers (docs/platforms.md, PowerPC cores).")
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
if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  list(APPEND ldexp_overridden CMAKE_INTERPROCEDURAL_OPTIMIZATION)
endif()
if(ldexp_overridden)
  list(REMOVE_DUPLICATES ldexp_overridden)
  list(JOIN ldexp_overridden " " overridden)
  message(STATUS "libldexp overrides these of the flags given (docs/building.md says where): ${overridden}")
endif()

# What the check after each link reads to say which flags came by which route.
set(ldexp_seen_flags ${PROJECT_BINARY_DIR}/ldexp_seen_flags.cmake)
set(seen "# Written at configure time by cmake/user_flags.cmake: each flag seen, and its route.\n")
set(pairs)
set(i 0)
foreach(word ${ldexp_seen_words})
  list(GET ldexp_seen_routes ${i} route)
  math(EXPR i "${i} + 1")
  if(NOT "${route} ${word}" IN_LIST pairs)
    list(APPEND pairs "${route} ${word}")
    string(APPEND seen "list(APPEND seen_flags [==[${word}]==])\nlist(APPEND seen_routes [==[${route}]==])\n")
  endif()
endforeach()
# The launchers, whose commands configure knows but not what they add to a command line.
foreach(lang C CXX)
  foreach(kind COMPILER LINKER)
    if(CMAKE_${lang}_${kind}_LAUNCHER)
      list(JOIN CMAKE_${lang}_${kind}_LAUNCHER " " launcher)
      string(TOLOWER ${kind} what)
      string(APPEND seen "list(APPEND launchers [==[the ${what} launcher CMAKE_${lang}_${kind}_LAUNCHER (${launcher})]==])\n")
    endif()
  endforeach()
endforeach()
file(WRITE ${ldexp_seen_flags} "${seen}")
