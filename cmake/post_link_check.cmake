# Run right after a link (cmake/post_link_hooks.cmake): reads the file just made and fails the
# build, removing the file, if it holds what would change every process that runs or loads it,
# however the flags that brought it came: start-up code beyond the C run time's own (init and
# fini arrays, DT_INIT and DT_FINI), a needed library beyond the C library and its loader, an
# executable stack, a segment both writable and executable, text relocations; for the library
# also imports beyond the C library's errno accessor and the C run time's weak symbols, lazy
# binding or no RELRO, and exports beyond ldexp. Then, for the library, the known-answer run:
# the program given as LOADER loads it and checks what it computes.
#
# cmake -DREADELF=... -DFILE=... -DROLE=library|program -DPOINTER=<bytes> -DSEEN=<ldexp_seen_flags.cmake>
#       [-DINSTRUMENTED=ON] [-DERRNO_ACCESSOR=<symbol>] [-DIMPORTS=a,b] [-DNEEDED=a,b]
#       [-DLOADER=<program>] [-DEMULATOR=a|b|c] [-DNOT_RUN=<why>] -P post_link_check.cmake
#   INSTRUMENTED: the tree asks for the sanitizers or gcov, whose run times bring needed
#                 libraries, imports and constructors of their own: those are not counted
#   ERRNO_ACCESSOR: the C library's errno accessor, the one import (default __errno_location)
#   IMPORTS, NEEDED: further imports and needed libraries (sonames) the build asks for
#   LOADER, EMULATOR: the known-answer program and the command that runs a target program;
#                 NOT_RUN: why this build has no way to run it
cmake_minimum_required(VERSION 3.25)
string(TIMESTAMP started "%s%f")  # microseconds
# Seconds since <since>, to the hundredth, in <out>.
function(seconds_since out since)
  string(TIMESTAMP now "%s%f")
  math(EXPR hundredths "(${now} - ${since} + 5000) / 10000")
  math(EXPR whole "${hundredths} / 100")
  math(EXPR part "${hundredths} % 100")
  if(part LESS 10)
    set(part "0${part}")
  endif()
  set(${out} "${whole}.${part}" PARENT_SCOPE)
endfunction()
foreach(var READELF FILE ROLE POINTER SEEN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "post_link_check.cmake: ${var} not given")
  endif()
endforeach()
if(NOT ERRNO_ACCESSOR)
  set(ERRNO_ACCESSOR __errno_location)
endif()
string(REPLACE "," ";" IMPORTS "${IMPORTS}")
string(REPLACE "," ";" NEEDED "${NEEDED}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
get_filename_component(name "${FILE}" NAME)
if(ROLE STREQUAL "library")
  set(ROLE_verb "loads it")
else()
  set(ROLE_verb "runs it")
endif()

function(readelf out)
  execute_process(COMMAND ${READELF} ${ARGN} "${FILE}" OUTPUT_VARIABLE text ERROR_VARIABLE error
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "post_link_check.cmake: ${READELF} ${ARGN} ${FILE} failed: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Each finding: what came in, the flags that bring it, and a pattern for them among the flags
# the build saw at configure time.
set(count 0)
function(found what brought_by pattern)
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  set(what_${n} "${what}" PARENT_SCOPE)
  set(brought_by_${n} "${brought_by}" PARENT_SCOPE)
  set(pattern_${n} "${pattern}" PARENT_SCOPE)
endfunction()

readelf(symbols -sW)
readelf(dynamic -dW)
readelf(segments -lW)
readelf(sections -SW)

# Function names by address, where the file keeps its symbol table.
function(function_at out address)
  string(REGEX REPLACE "^0x0*" "" address "${address}")
  # (64-bit PowerPC's ELFv2 puts a function's local entry point before its section.)
  if(symbols MATCHES "\n *[0-9]+: 0*${address} +[0-9a-fx]+ FUNC +[A-Z]+ +[A-Z]+ +(\\[<localentry>: [0-9]+\\] +)?[0-9A-Z]+ ([^ \n]+)")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(fast_math_flags "-ffast-math, -funsafe-math-optimizations or -Ofast on the link line with no later -fno-fast-math, -fno-unsafe-math-optimizations or -O level (clang also -mdaz-ftz)")
set(fast_math_pattern "^(-Ofast|-ffast-math|-funsafe-math-optimizations|-mdaz-ftz)$")
foreach(object "set_fast_math|crtfastmath.o|turns on flush-to-zero and denormals-are-zero"
               "set_precision|crtprec*.o|sets the precision of the x87 unit")
  string(REPLACE "|" ";" object "${object}")
  list(GET object 0 function)
  list(GET object 1 file)
  list(GET object 2 does)
  if(symbols MATCHES " ${function}\n")
    if(function STREQUAL "set_fast_math")
      found("${file}'s ${function}, a constructor that ${does} for the whole process" "${fast_math_flags}" "${fast_math_pattern}")
    else()
      found("${file}'s ${function}, a constructor that ${does} for the whole process" "-mpc32, -mpc64 or -mpc80 on the link line" "^-mpc(32|64|80)$")
    endif()
  endif()
endforeach()

# What instrumentation brings: run times with constructors, needed libraries and imports.
set(instrument_flags "instrumentation: -fsanitize= (a sanitizer's run time), --coverage, -fprofile-arcs or -fprofile-generate (gcov's), -fsplit-stack (libgcc's), -pg (mcount), -finstrument-functions")
set(instrument_pattern "^-fsanitize=|^--coverage$|^-fprofile-(arcs|generate|instr-generate|update)|^-ftest-coverage$|^-fsplit-stack$|^-pg$|^-finstrument-functions")
set(object_pattern "\\.(o|a|so)$|^-l.|^-Wl,.*(-l|\\.so|no-as-needed)")

if(ROLE STREQUAL "library" AND NOT INSTRUMENTED)
  # The C run time's own: crtbeginS.o's frame_dummy, the one entry of .init_array.
  set(entries 0)
  if(dynamic MATCHES "\\(INIT_ARRAYSZ\\) +([0-9]+)")
    math(EXPR entries "${CMAKE_MATCH_1} / ${POINTER}")
  endif()
  set(names)
  if(sections MATCHES "\\] \\.init_array +[A-Z_]+ +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+)")
    math(EXPR start "0x${CMAKE_MATCH_1}")
    math(EXPR end "0x${CMAKE_MATCH_1} + 0x${CMAKE_MATCH_2}")
    readelf(relocations -rW)
    string(REGEX MATCHALL "\n *[0-9a-f]+ +[0-9a-f]+ +R_[A-Z0-9_]*_RELATIVE +[0-9a-f]+" relative "${relocations}")
    foreach(reloc ${relative})
      string(REGEX MATCH "^\n *([0-9a-f]+) +[0-9a-f]+ +[A-Z0-9_]+ +([0-9a-f]+)$" _ "${reloc}")
      set(target ${CMAKE_MATCH_2})
      math(EXPR at "0x${CMAKE_MATCH_1}")
      if(at GREATER_EQUAL start AND at LESS end)
        function_at(function ${target})
        if(NOT function)
          set(function "the code at 0x${target}")
        endif()
        if(NOT function STREQUAL "frame_dummy")
          list(APPEND names "${function}")
        endif()
      endif()
    endforeach()
  endif()
  if(entries GREATER 1 OR names)
    list(JOIN names ", " names)
    found("${entries} constructors in .init_array where the C run time has one (frame_dummy); the others: ${names}"
          "a start-up file the driver links for a flag (${fast_math_flags}, or -mpc32, -mpc64 or -mpc80), ${instrument_flags}, or an object or library of the flags' with constructors of its own"
          "${fast_math_pattern}|^-mpc(32|64|80)$|${instrument_pattern}|${object_pattern}")
  endif()
  if(dynamic MATCHES "\\(PREINIT_ARRAY")
    found("a .preinit_array" "an object or library of the flags'" "${object_pattern}")
  endif()
  if(sections MATCHES "\\] \\.ctors +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    math(EXPR size "0x${CMAKE_MATCH_1}")
    math(EXPR markers "2 * ${POINTER}")
    if(size GREATER markers)
      found("constructors in .ctors" "an object or library of the flags'" "${object_pattern}")
    endif()
  endif()
endif()


# DT_INIT and DT_FINI: the C run time's _init and _fini, at the starts of .init and .fini.
set(init_flags "-Wl,-init= or -Wl,-fini= (a function of the flags' objects run at load or unload)")
set(init_pattern "^-Wl,.*-(init|fini)[=,]|^-(init|fini)[=,]?")
foreach(tag INIT FINI)
  string(TOLOWER ${tag} section)
  if(dynamic MATCHES "\\(${tag}\\) +0x0*([0-9a-f]+)")
    set(at ${CMAKE_MATCH_1})
    set(start)
    if(sections MATCHES "\\] \\.${section} +[A-Z_]+ +0*([0-9a-f]+) ")
      set(start ${CMAKE_MATCH_1})
    endif()
    # (64-bit PowerPC's ELFv1 points it at _init's descriptor in .opd, ELFv2 at its global
    # entry point: there the symbol's name says it.)
    function_at(function ${at})
    if(NOT at STREQUAL start AND NOT function STREQUAL "_${section}")
      if(NOT function)
        set(function "the code at 0x${at}")
      endif()
      found("DT_${tag} is ${function}, not the C run time's _${section}: it runs in every process that ${ROLE_verb}"
            "${init_flags}" "${init_pattern}")
    endif()
  endif()
endforeach()
if(ROLE STREQUAL "library" AND NOT INSTRUMENTED
   AND sections MATCHES "\\] \\.fini_array +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
  math(EXPR entries "0x${CMAKE_MATCH_1} / ${POINTER}")
  if(entries GREATER 1)
    found("${entries} destructors in .fini_array where the C run time has one (__do_global_dtors_aux)"
          "${instrument_flags}, or an object or library of the flags' with destructors of its own"
          "${instrument_pattern}|${object_pattern}")
  endif()
endif()

# Needed libraries: the C library and its loader (and, for the probes, libldexp and the C
# library's math, which the static C++ run time needs); those the build itself links.
set(sanitizer_runtimes "libasan|libubsan|liblsan|libtsan|libhwasan|libclang_rt[^ ]*")
string(REGEX MATCHALL "\\(NEEDED\\) +Shared library: \\[[^\n]+" needs "${dynamic}")
foreach(need ${needs})
  string(REGEX REPLACE ".*\\[(.*)\\].*$" "\\1" need "${need}")
  if(need MATCHES "^(libc\\.so|ld-linux[^ ]*\\.so|ld\\.so|ld64\\.so)"
     OR need IN_LIST NEEDED
     OR (ROLE STREQUAL "program" AND need MATCHES "^(libm\\.so|libldexp\\.so\\.1$)")
     OR (INSTRUMENTED AND need MATCHES "^(${sanitizer_runtimes}|libgcc_s|libstdc\\+\\+|libm|libpthread|libdl|librt)\\.so"))
    continue()
  endif()
  if(need MATCHES "^(${sanitizer_runtimes})\\.so")
    found("a needed library, ${need}: a sanitizer's run time, loaded into every process that ${ROLE_verb}"
          "-fsanitize= (a tree for finding faults with the sanitizers says so: -DLDEXP_SANITIZERS=ON)"
          "^-fsanitize=")
  else()
    string(REGEX REPLACE "^lib([^.]+)\\.so.*" "-l\\1" option "${need}")
    found("a needed library, ${need}: loaded, and its constructors run, in every process that ${ROLE_verb}"
          "${option} or its path on the link line with -Wl,--no-as-needed, or an object or flag of the flags' that uses it (${instrument_flags})"
          "${object_pattern}|${instrument_pattern}")
  endif()
endforeach()

# W and X together: code the process can write (32-bit PowerPC's -mbss-plt puts the PLT, code
# the loader writes, in a writable and executable segment).
if(segments MATCHES "\n +LOAD +[^\n]* RWE ")
  found("a segment both writable and executable (LOAD RWE)"
        "-mbss-plt (32-bit PowerPC), -Wl,--omagic or -Wl,-N, -Wl,--no-rosegment, a linker script of the flags', or an object of them so built"
        "bss-plt|omagic|^-Wl,(.*,)?-N(,|$)|^-N$|rosegment|^-Wl,.*-T|\\.(o|a)$")
endif()

set(stack_flags "-Wl,-z,execstack after the build's -z noexecstack, -Wa,--execstack, or an object without a .note.GNU-stack")
set(stack_pattern "execstack|^-Wa,|\\.(o|a)$")
if(NOT segments MATCHES "GNU_STACK")
  found("no GNU_STACK header: the loader gives the file's processes an executable stack" "${stack_flags}" "${stack_pattern}")
elseif(segments MATCHES "GNU_STACK[^\n]* RWE ")
  found("an executable stack (GNU_STACK RWE)" "${stack_flags}" "${stack_pattern}")
endif()
if(dynamic MATCHES "TEXTREL")
  found("text relocations (TEXTREL): code the loader must write to"
        "-fno-pic, -fno-PIC, -fno-pie, -mcmodel= or -Wl,-z,notext, or an object built without -fPIC"
        "^-(fno-pic|fno-PIC|fno-pie|fno-PIE|mcmodel=.*)$|notext|\\.(o|a)$")
endif()


if(ROLE STREQUAL "library")
  # Bound at load and the relocated data read-only after: BIND_NOW, and a GNU_RELRO segment.
  if(NOT dynamic MATCHES "\\(FLAGS\\) +[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\) +Flags:[^\n]* NOW")
    found("lazy binding (no BIND_NOW): the loader writes the PLT's slots while the process runs"
          "-Wl,-z,lazy after the build's -z now (a linker launcher or wrapper that appends it)"
          "lazy")
  endif()
  if(NOT segments MATCHES "GNU_RELRO")
    found("no RELRO: the relocated data stays writable for the life of the process"
          "-Wl,-z,norelro after the build's -z relro (a linker launcher or wrapper that appends it)"
          "norelro")
  endif()
  # Imports: the C library's errno accessor, and the weak symbols of the C run time's own
  # start-up code; with sanitizers or gcov their run times' too.
  if(NOT INSTRUMENTED)
    readelf(imports --dyn-syms -W)
    set(import_keys)
    string(REGEX MATCHALL "\n *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +[A-Z]+ +UND +[^ \n]+" undefined "${imports}")
    foreach(symbol ${undefined})
      string(REGEX MATCH " (GLOBAL|WEAK) " _ "${symbol}")
      set(binding ${CMAKE_MATCH_1})
      string(REGEX REPLACE ".* ([^ ]+)$" "\\1" symbol "${symbol}")
      string(REGEX REPLACE "@.*" "" symbol "${symbol}")
      if(symbol STREQUAL ERRNO_ACCESSOR OR symbol IN_LIST IMPORTS
         OR (binding STREQUAL "WEAK" AND symbol MATCHES "^(_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__|__cxa_finalize)$"))
        continue()
      endif()
      if(symbol MATCHES "^__(asan|ubsan|lsan|tsan|msan|hwasan|sanitizer)_")
        set(by "-fsanitize= (a tree for finding faults with the sanitizers says so: -DLDEXP_SANITIZERS=ON)")
        set(pattern "^-fsanitize=")
      elseif(symbol MATCHES "^(__gcov_|__llvm_profile|__llvm_gcov)")
        set(by "--coverage, -fprofile-arcs or -fprofile-generate (a tree for branch coverage says so: -DLDEXP_COVERAGE=ON)")
        set(pattern "^--coverage$|^-fprofile-(arcs|generate|instr-generate)")
      elseif(symbol MATCHES "^(mcount|_mcount|__fentry__|__gnu_mcount_nc)$")
        set(by "-pg")
        set(pattern "^-pg$")
      elseif(symbol MATCHES "^__cyg_profile_func_")
        set(by "-finstrument-functions")
        set(pattern "^-finstrument-functions")
      elseif(symbol MATCHES "^__stack_chk_")
        set(by "-fstack-protector, -fstack-protector-strong or -fstack-protector-all after the library's -fno-stack-protector (a compiler launcher or wrapper that appends it)")
        set(pattern "^-fstack-protector")
      elseif(symbol MATCHES "^__morestack")
        set(by "-fsplit-stack")
        set(pattern "^-fsplit-stack$")
      elseif(symbol STREQUAL "abort")
        set(by "-ftrapv (overflow checks that abort), -fsanitize-trap, or the run time of ${instrument_flags}")
        set(pattern "^-ftrapv$|^-fsanitize|${instrument_pattern}")
      elseif(symbol MATCHES "^__wrap_|^__real_")
        set(by "-Wl,--wrap= (every reference to a symbol sent to __wrap_ it)")
        set(pattern "--wrap")
      else()
        set(by "a flag that instruments the code (${instrument_flags}), or an object or library of the flags'")
        set(pattern "${instrument_pattern}|${object_pattern}")
      endif()
      # One finding for all the imports one cause brings.
      string(MD5 key "${by}")
      if(NOT DEFINED imports_${key})
        list(APPEND import_keys ${key})
        set(by_${key} "${by}")
        set(pattern_of_${key} "${pattern}")
      endif()
      list(APPEND imports_${key} ${symbol})
    endforeach()
    foreach(key ${import_keys})
      list(JOIN imports_${key} ", " symbols)
      found("an import, ${symbols}: calls out of the library to code it does not hold, beyond the C library's ${ERRNO_ACCESSOR}"
            "${by_${key}}" "${pattern_of_${key}}")
    endforeach()
  endif()
endif()

if(ROLE STREQUAL "library")
  readelf(exports --dyn-syms -W)
  string(REGEX MATCHALL "\n *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ +[A-Z_]+ +(GLOBAL|WEAK|UNIQUE|GNU_UNIQUE) +[A-Z]+ +[0-9]+ +[^ \n]+" defined "${exports}")
  set(extra)
  foreach(symbol ${defined})
    string(REGEX REPLACE ".* ([^ ]+)$" "\\1" symbol "${symbol}")
    string(REGEX REPLACE "@.*" "" symbol "${symbol}")
    if(NOT symbol STREQUAL "ldexp")
      list(APPEND extra ${symbol})
    endif()
  endforeach()
  if(extra)
    list(JOIN extra " " extra)
    found("exports beyond ldexp: ${extra}"
          "a version script or dynamic list of the flags' (-Wl,--version-script=, -Wl,--dynamic-list), -Wl,--export-dynamic or -rdynamic"
          "version-script|dynamic-list|export-dynamic|^-rdynamic$|^-Wl,-E$")
  endif()
endif()

include("${SEEN}" OPTIONAL)
# The routes whose flags no one reads at configure time: a launcher's (whose command configure
# knows, not what it adds), a wrapper's, a specs file's, a response file changed since.
set(unread_routes)
foreach(launcher ${launchers})
  list(APPEND unread_routes "${launcher}")
endforeach()
list(APPEND unread_routes "a compiler or linker wrapper" "a specs file" "a forced include" "a response file changed since")
list(JOIN unread_routes ", " unread_routes)

if(count GREATER 0)
  set(report "${name} holds what the build must not ship, whatever the flags:")
  foreach(n RANGE 1 ${count})
    set(what "${what_${n}}")
    set(brought_by "${brought_by_${n}}")
    set(pattern "${pattern_${n}}")
    set(seen)
    set(hints)
    set(i 0)
    foreach(flag ${seen_flags})
      list(GET seen_routes ${i} route)
      math(EXPR i "${i} + 1")
      if(flag MATCHES "${pattern}")
        list(APPEND seen "${flag} (${route})")
        # Where the flag is a tree's own business, the setting that asks for that tree.
        if(flag MATCHES "^-fsanitize=")
          list(APPEND hints "a tree for finding faults with the sanitizers says so with -DLDEXP_SANITIZERS=ON")
        elseif(flag MATCHES "^--coverage$|^-fprofile-arcs$|^-ftest-coverage$")
          list(APPEND hints "a tree for branch coverage says so with -DLDEXP_COVERAGE=ON, not the flag")
        endif()
      endif()
    endforeach()
    if(seen)
      list(JOIN seen ", " seen)
      set(seen "the flags seen at configure time that can: ${seen}")
      if(hints)
        list(REMOVE_DUPLICATES hints)
        list(JOIN hints "; " hints)
        string(APPEND seen " (${hints})")
      endif()
    else()
      set(seen "no flag configure saw can: the route could not be read (${unread_routes})")
    endif()
    string(APPEND report "\n  ${what}.\n    Brought by ${brought_by}; ${seen}.")
  endforeach()
  string(APPEND report "\nFlags come by CMAKE_<LANG>_FLAGS and the build type's (CFLAGS, CXXFLAGS, a toolchain "
         "file's), the linker-flag variables (LDFLAGS), a parent project's add_compile_options() and "
         "add_link_options(), the compiler command (CC, CXX) and response files (@FILE) named on any "
         "of them, which configure reads; and by launchers (CMAKE_<LANG>_COMPILER_LAUNCHER, "
         "CMAKE_<LANG>_LINKER_LAUNCHER), compiler wrappers, specs files and forced includes, which it "
         "cannot. docs/building.md says which of them the build undoes. ${name} is removed.")
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "${report}")
endif()

# What each part cost, said in the one line the step prints: the file read, and the run.
seconds_since(read_seconds ${started})
set(costs "read in ${read_seconds} s")
# The known-answer run: the library loaded by the program built for it, natively or through
# the target's emulator, and every difference it finds printed.
string(TIMESTAMP run_started "%s%f")
if(ROLE STREQUAL "library" AND LOADER)
  execute_process(COMMAND ${EMULATOR} ${LOADER} ${FILE} OUTPUT_VARIABLE said ERROR_VARIABLE said
                  RESULT_VARIABLE status)
  string(STRIP "${said}" said)
  if(NOT status EQUAL 0)
    file(REMOVE "${FILE}")
    message(FATAL_ERROR "${name} does not compute what it must (the known-answer run, ${LOADER}):\n${said}\n"
            "${name} is removed.")
  endif()
  string(REGEX REPLACE ".*\n" "" said "${said}")
  seconds_since(run_seconds ${run_started})
  string(APPEND costs "; ${said}, in ${run_seconds} s")
elseif(ROLE STREQUAL "library" AND NOT_RUN)
  string(APPEND costs "; known-answer run not made: ${NOT_RUN}")
endif()
message(STATUS "${name}: ${costs}")

