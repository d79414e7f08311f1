# cmake --install: the library with its SONAME links, the static archive, the header, a CMake
# package exporting ldexp::ldexp (shared) and ldexp::ldexp_static, a pkg-config file,
# ldexp-probe and ldexp-probe-static, the man pages and the licence.
include(CMakePackageConfigHelpers)

set(ldexp_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ldexp)
# With clang, CMake strips with llvm-strip, which (LLVM 14) refuses a static program, whose
# .rela.plt links to .symtab, and --strip then leaves ldexp-probe-static whole with only a
# message: a native build strips with binutils' strip where there is one.
if(CMAKE_STRIP MATCHES "llvm-strip[^/]*$" AND NOT CMAKE_CROSSCOMPILING)
  find_program(LDEXP_BINUTILS_STRIP strip)
  if(LDEXP_BINUTILS_STRIP)
    set(CMAKE_STRIP ${LDEXP_BINUTILS_STRIP} CACHE FILEPATH "Path to a program." FORCE)
  endif()
endif()

install(TARGETS ldexp ldexp_static EXPORT ldexpTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# --strip strips the programs and the shared library, and CMake leaves an archive as it is:
# libldexp.a's debug sections go here, as a package's strip takes them (--strip-debug: its
# symbol table, which a link reads, stays).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ldexp_installed_archive "\$ENV{DESTDIR}${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:ldexp_static>")
else()
  set(ldexp_installed_archive
      "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:ldexp_static>")
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"${ldexp_installed_archive}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"${CMAKE_STRIP} --strip-debug ${ldexp_installed_archive} failed: \${status}\")
    endif()
  endif()" COMPONENT Development)
install(FILES include/ldexp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ldexp-probe ldexp-probe-static RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed probe finds the library from where it lies, so an install into any prefix
# runs, and keeps running when moved. A package leaves it out (CMAKE_SKIP_INSTALL_RPATH):
# there the library is on the loader's own path.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ldexp_probe_rpath "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH ldexp_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set(ldexp_probe_rpath "$ORIGIN/${ldexp_bin_to_lib}")
endif()
set_target_properties(ldexp-probe PROPERTIES INSTALL_RPATH "${ldexp_probe_rpath}")
install(EXPORT ldexpTargets NAMESPACE ldexp:: DESTINATION ${ldexp_cmake_dir})

configure_package_config_file(cmake/ldexpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ldexpConfig.cmake INSTALL_DESTINATION ${ldexp_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ldexpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ldexpConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ldexpConfigVersion.cmake
        DESTINATION ${ldexp_cmake_dir})

# The .pc file is finished at install time, so it names the prefix actually installed to
# (cmake --install --prefix included); everything else is filled in now.
set(ldexp_pc_prefix "@ldexp_pc_prefix@")
set(ldexp_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(ldexp_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
foreach(dir libdir includedir)
  string(TOUPPER ${dir} DIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${DIR}}")
    set(ldexp_pc_${dir} "${CMAKE_INSTALL_${DIR}}")
  endif()
endforeach()
# A build bound to a platform library needs it in a static link (libldexp.a holds no copy).
set(ldexp_pc_libs_private)
foreach(lib ${LDEXP_PLATFORM_LIBRARIES})
  if(IS_ABSOLUTE "${lib}" OR lib MATCHES "^-")
    list(APPEND ldexp_pc_libs_private "${lib}")
  else()
    list(APPEND ldexp_pc_libs_private "-l${lib}")
  endif()
endforeach()
list(JOIN ldexp_pc_libs_private " " ldexp_pc_libs_private)
if(ldexp_pc_libs_private)
  set(ldexp_pc_libs_private "Libs.private: ${ldexp_pc_libs_private}")
endif()
configure_file(cmake/ldexp.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ldexp.pc.in @ONLY)
install(CODE "
  set(ldexp_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/ldexp.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/ldexp.pc\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ldexp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The C library's manual has its own ldexp(3): this page takes a section suffix of its own,
# as other libraries' pages do, and opens with "man 3ldexp ldexp".
install(FILES man/ldexp.3ldexp DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
# ldexp-probe-static's page is ldexp-probe's, under a link.
file(CREATE_LINK ldexp-probe.1 ${CMAKE_CURRENT_BINARY_DIR}/ldexp-probe-static.1 SYMBOLIC)
install(FILES man/ldexp-probe.1 ${CMAKE_CURRENT_BINARY_DIR}/ldexp-probe-static.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
