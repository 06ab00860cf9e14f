# Installing and packaging.
#
# On Linux, `cmake --install` and `cpack -G DEB` give the programs, their
# manual pages (compressed), the licence and changelog in the Debian forms,
# and the example kit without reports (nor the listing its user database is
# made from, whose tool is not installed, nor the Windows scheduling
# example and its batch file). The other tools and the tests stay in the
# build tree. A TAVRO_STATIC build gives the same, without the lintian
# overrides and with the manual pages as text too and the licence as it
# is, and `cpack` makes its tarball,
# tavro-<version>-linux-<TAVRO_TARBALL_ARCH>.tar.gz, laid out to unpack
# into /usr/local. In a Windows build, `cpack -G ZIP` gives
# tavro-<version>-win64.zip (see the end of this file).
#
# The programs installed are tavro_programs: tavro, tavro-preview and every
# other program of the project that is a target, each with its manual page
# doc/<program>.1.in.
include(GNUInstallDirs)

set(tavro_programs tavro tavro-preview)
foreach(program IN ITEMS tavro-check)
  if(TARGET ${program})
    list(APPEND tavro_programs ${program})
  endif()
endforeach()
set(tavro_manuals)
foreach(program IN LISTS tavro_programs)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/doc/${program}.1.in)
    message(FATAL_ERROR "${program} has no manual page doc/${program}.1.in")
  endif()
  configure_file(doc/${program}.1.in ${PROJECT_BINARY_DIR}/doc/${program}.1 @ONLY)
  list(APPEND tavro_manuals ${program})
endforeach()

# The manual page of |program| as plain text, without overstriking, in
# |out|; further arguments go to groff (-rwindows=1: the page as the Windows
# zip has it, speaking of the unpacked folder).
function(tavro_text_manual program out)
  find_program(TAVRO_GROFF groff REQUIRED)
  get_filename_component(dir ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
      ${TAVRO_GROFF} -man -Tascii -P-bcou ${ARGN} ${PROJECT_BINARY_DIR}/doc/${program}.1
      > ${out}
    DEPENDS ${PROJECT_BINARY_DIR}/doc/${program}.1
    VERBATIM)
endfunction()

set(TAVRO_PACKAGE_MAINTAINER "tavro developers <tavro@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "top-ten bulletin generator for bulletin board systems")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Debian wants manual pages and the changelog compressed at the highest
  # level, without a time stamp in the gzip header (-n: reproducible).
  find_program(TAVRO_GZIP gzip REQUIRED)
  set(tavro_gzipped)
  set(tavro_pairs "${PROJECT_SOURCE_DIR}/packaging/changelog|changelog.gz")
  foreach(program IN LISTS tavro_manuals)
    list(APPEND tavro_pairs "${PROJECT_BINARY_DIR}/doc/${program}.1|${program}.1.gz")
  endforeach()
  foreach(pair IN LISTS tavro_pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${to}
      COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to}.tmp
      COMMAND ${TAVRO_GZIP} -9nf ${to}.tmp
      COMMAND ${CMAKE_COMMAND} -E rename ${to}.tmp.gz ${to}
      DEPENDS ${from}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      VERBATIM)
    list(APPEND tavro_gzipped ${PROJECT_BINARY_DIR}/${to})
  endforeach()
  list(FILTER tavro_gzipped INCLUDE REGEX "\\.1\\.gz$")
  set(tavro_texts)
  if(TAVRO_STATIC)
    foreach(program IN LISTS tavro_manuals)
      tavro_text_manual(${program} ${PROJECT_BINARY_DIR}/${program}.txt)
      list(APPEND tavro_texts ${PROJECT_BINARY_DIR}/${program}.txt)
    endforeach()
  endif()
  add_custom_target(tavro_docs ALL DEPENDS ${tavro_gzipped}
    ${PROJECT_BINARY_DIR}/changelog.gz ${tavro_texts})

  install(TARGETS ${tavro_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT tavro)
  # A stripped install (--strip, and the package) also drops the compiler's
  # version notes, as Debian's own packages do.
  foreach(program IN LISTS tavro_programs)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT tavro)
  endforeach()
  install(FILES ${tavro_gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tavro)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tavro)
  if(TAVRO_STATIC)
    install(FILES LICENSE ${tavro_texts} DESTINATION ${CMAKE_INSTALL_DOCDIR}
      COMPONENT tavro)
  else()
    install(FILES packaging/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavro
      COMPONENT tavro)
  endif()
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT tavro
    PATTERN ".git*" EXCLUDE
    PATTERN "users.txt" EXCLUDE
    PATTERN "task-scheduler.txt" EXCLUDE
    PATTERN "*.cmd" EXCLUDE
    REGEX "/bulletins/.+" EXCLUDE)

  # The tarball of a static build, named after TAVRO_TARBALL_ARCH; the
  # Raspberry Pi 1 and Zero's is the armel build's, armv6.
  set(tavro_tarball tavro-${PROJECT_VERSION}-linux-${TAVRO_TARBALL_ARCH})
  set(tavro_armv6_tarball tavro-${PROJECT_VERSION}-linux-armv6.tar.gz)

  # cpack -G DEB in the build directory makes tavro_<version>_<arch>.deb; a
  # cross build's toolchain file names the Debian architecture in
  # TAVRO_DEBIAN_ARCH (else it is the build machine's).
  if(TAVRO_DEBIAN_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAVRO_DEBIAN_ARCH})
  endif()
  # Debian shows the description as written: its lines are kept short here.
  # The releases named are the first whose C library (2.34) the packages'
  # Depends accept.
  set(CPACK_PACKAGE_DESCRIPTION "\
tavro reads the user database of a bulletin board system (a file of
585-byte user records), ranks every user by calls, posts, uploads,
downloads, upload kilobytes and download kilobytes, and for each statistic
fills a template with the names, values, percentages and bar graphs of the
top users. Templates may hold ANSI art and pipe colour codes, which pass
through unchanged; tavro-preview shows a bulletin's pipe colours as
callers see them, and tavro-check shows how tavro reads a configuration
and what in it tavro would refuse.

Sysops run it from their nightly maintenance to make the bulletins their
callers read. The package holds the programs, their manual pages and an
example kit with a sandboxed systemd timer and a crontab line.

It installs on Debian 12, Ubuntu 22.04, Raspberry Pi OS bookworm and
later releases (libc6 2.34 or later). On a Raspberry Pi: the arm64 package
for a Pi 3, 4 or 5 running a 64-bit system, armhf for a Pi 2 or later
running a 32-bit system. The armhf package refuses a Pi 1 or Zero (ARMv6),
whose build is ${tavro_armv6_tarball}.")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRO_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tavro)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # Debian's armhf code needs ARMv7, but Raspberry Pi OS calls the ARMv6 of
  # a Pi 1 or Zero armhf as well: there the package would install and die
  # with "Illegal instruction", so its preinst refuses, naming the tarball.
  if(TAVRO_DEBIAN_ARCH STREQUAL "armhf")
    set(TAVRO_ARMV6_TARBALL ${tavro_armv6_tarball})
    configure_file(packaging/preinst.armhf.in ${PROJECT_BINARY_DIR}/debian/preinst @ONLY)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/preinst)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()

  if(TAVRO_STATIC)
    # cpack in a TAVRO_STATIC build makes the tarball: one folder holding
    # bin/, share/man/man1/ and share/doc/tavro/, to be unpacked into
    # /usr/local without its first component.
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME ${tavro_tarball})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  endif()
else()
  # cpack -G ZIP in the Windows build directory makes
  # tavro-<version>-win64.zip: the programs, the Windows README, the manual
  # pages (as the zip has them) and the licence as CR LF text, and the
  # example kit with DOS-style paths, its Windows README and the Task
  # Scheduler example with its batch file as CR LF text.
  set(tavro_text)
  set(tavro_pairs
    "crlf|${PROJECT_SOURCE_DIR}/packaging/README.windows.txt|README.txt"
    "crlf|${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt"
    "crlf|${PROJECT_SOURCE_DIR}/packaging/kit-README.windows.txt|examples/README.txt"
    "crlf|${PROJECT_SOURCE_DIR}/examples/schedule/task-scheduler.txt|examples/schedule/task-scheduler.txt"
    "crlf|${PROJECT_SOURCE_DIR}/examples/schedule/nightly.cmd|examples/schedule/nightly.cmd"
    "kit|${PROJECT_SOURCE_DIR}/examples/example.cfg|examples/example.cfg")
  foreach(program IN LISTS tavro_manuals)
    tavro_text_manual(${program} ${PROJECT_BINARY_DIR}/win-manual/${program}.txt -rW1)
    list(APPEND tavro_pairs "crlf|${PROJECT_BINARY_DIR}/win-manual/${program}.txt|${program}.txt")
  endforeach()
  foreach(pair IN LISTS tavro_pairs)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 mode)
    list(GET pair 1 from)
    list(GET pair 2 to)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/win/${to}
      COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DIN=${from}
        -DOUT=${PROJECT_BINARY_DIR}/win/${to}
        -P ${PROJECT_SOURCE_DIR}/cmake/windows-docs.cmake
      DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/windows-docs.cmake
      VERBATIM)
    list(APPEND tavro_text ${PROJECT_BINARY_DIR}/win/${to})
    get_filename_component(dir ${to} DIRECTORY)
    if(NOT dir)
      set(dir .)
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/win/${to} DESTINATION ${dir} COMPONENT tavro)
  endforeach()
  add_custom_target(tavro_docs ALL DEPENDS ${tavro_text})

  install(TARGETS ${tavro_programs} RUNTIME DESTINATION . COMPONENT tavro)
  install(FILES examples/users.dat DESTINATION examples COMPONENT tavro)
  install(DIRECTORY examples/templates DESTINATION examples COMPONENT tavro)
  install(DIRECTORY DESTINATION examples/bulletins COMPONENT tavro)

  set(CPACK_GENERATOR ZIP)
  # Everything under one folder, tavro-<version>-win64.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
endif()

include(CPack)
