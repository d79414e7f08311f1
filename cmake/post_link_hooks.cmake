# After each link of the library and the probes, the file it made is read
# (cmake/post_link_check.cmake), with the target's own readelf (a cross build's LDEXP_READELF is
# its toolchain's): what the flags brought into it that no option here undid fails the build.
set(ldexp_post_link_check_script ${CMAKE_CURRENT_LIST_DIR}/post_link_check.cmake)
find_program(LDEXP_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
# The sanitizers' and gcov's instrumentation adds constructors of its own: there only the rest.
if(LDEXP_SANITIZED)
  set(ldexp_count_constructors OFF)
else()
  set(ldexp_count_constructors ON)
endif()
function(ldexp_post_link_check target role)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DREADELF=${LDEXP_READELF} -DFILE=$<TARGET_FILE:${target}> -DROLE=${role}
            -DPOINTER=${CMAKE_SIZEOF_VOID_P} -DCONSTRUCTORS=${ldexp_count_constructors}
            -DSEEN=${ldexp_seen_flags} -P ${ldexp_post_link_check_script}
    COMMENT "Checking what the link put into ${target}"
    VERBATIM)
endfunction()
