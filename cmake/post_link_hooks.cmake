# After each link of the library and the probes, the file it made is read
# (cmake/post_link_check.cmake), with the target's own readelf (a cross build's LDEXP_READELF is
# its toolchain's): what the flags brought into it that no option here undid fails the build.
# The library is then loaded and run on known answers by ldexp-known-answers
# (selftest/known_answers.cpp), natively or through the target's emulator.
set(ldexp_post_link_check_script ${CMAKE_CURRENT_LIST_DIR}/post_link_check.cmake)
find_program(LDEXP_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
# The sanitizers' and gcov's run times bring needed libraries, imports and constructors of
# their own: where the tree asks for them, only the rest is counted.
if(LDEXP_FUZZ OR LDEXP_COVERAGE OR LDEXP_SANITIZERS)
  set(ldexp_instrumented ON)
else()
  set(ldexp_instrumented OFF)
endif()
# The one import: the C library's errno accessor, where the library has its own accessor of
# it (LDEXP_ERRNO_ACCESSOR, if the build names another); the platform's _scalbn and __errno
# where it is bound to them, and the libraries that hold them (in ldexp_post_link_check).
# The known-answer run, where a program of the target can run here.
set(ldexp_known_answers_run)
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" emulator)
  set(ldexp_known_answers_run -DLOADER=$<TARGET_FILE:ldexp-known-answers> -DEMULATOR=${emulator})
else()
  set(ldexp_known_answers_run "-DNOT_RUN=a cross build with no emulator for ${CMAKE_SYSTEM_PROCESSOR} (CMAKE_CROSSCOMPILING_EMULATOR)")
endif()
# ldexp_post_link_check(TARGET library|program [NEEDED soname...]): NEEDED, libraries the build
# means that file to need beyond those the check allows every file of its kind.
function(ldexp_post_link_check target role)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "NEEDED")
  # Read when the library is defined: the platform checks (src/CMakeLists.txt) come after
  # this file.
  if(DEFINED LDEXP_ERRNO_ACCESSOR)
    set(ldexp_errno_accessor ${LDEXP_ERRNO_ACCESSOR})
  else()
    set(ldexp_errno_accessor __errno_location)
  endif()
  set(ldexp_allowed_imports)
  if(LDEXP_PLATFORM_HAS_SCALBN)
    list(APPEND ldexp_allowed_imports ${LDEXP_PLATFORM_SCALBN})
  endif()
  if(LDEXP_PLATFORM_HAS_ERRNO)
    list(APPEND ldexp_allowed_imports __errno)
  endif()
  set(ldexp_allowed_needed ${arg_NEEDED})
  foreach(library ${LDEXP_PLATFORM_LIBRARIES})
    if(EXISTS ${library})
      execute_process(COMMAND ${LDEXP_READELF} -dW ${library} OUTPUT_VARIABLE dynamic ERROR_QUIET)
      if(dynamic MATCHES "\\(SONAME\\) +Library soname: \\[([^]]+)\\]")
        list(APPEND ldexp_allowed_needed ${CMAKE_MATCH_1})
      endif()
    elseif(NOT library MATCHES "[/.]")
      list(APPEND ldexp_allowed_needed lib${library}.so)  # a name: its unversioned soname
    endif()
  endforeach()
  if(LDEXP_PLATFORM_HAS_SCALBN)
    list(APPEND ldexp_allowed_needed libm.so.6)
  endif()
  list(JOIN ldexp_allowed_imports "," ldexp_allowed_imports)
  list(JOIN ldexp_allowed_needed "," ldexp_allowed_needed)
  set(run)
  if(role STREQUAL "library")
    set(run ${ldexp_known_answers_run})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DREADELF=${LDEXP_READELF} -DFILE=$<TARGET_FILE:${target}> -DROLE=${role}
            -DPOINTER=${CMAKE_SIZEOF_VOID_P} -DINSTRUMENTED=${ldexp_instrumented}
            -DERRNO_ACCESSOR=${ldexp_errno_accessor} -DIMPORTS=${ldexp_allowed_imports}
            -DNEEDED=${ldexp_allowed_needed} -DSEEN=${ldexp_seen_flags} ${run}
            -P ${ldexp_post_link_check_script}
    COMMENT "Checking what the link put into ${target}"
    VERBATIM)
endfunction()
