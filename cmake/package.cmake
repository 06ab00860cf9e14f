# Installing and packaging.
#
# On Linux, `cmake --install` and `cpack -G DEB` give the program, the
# preview and check tools, their manual pages (compressed), the licence and changelog
# in the Debian forms, and the example kit without reports (nor the listing
# its user database is made from, whose tool is not installed). The other
# tools and the tests stay in the build tree. In a Windows build, `cpack -G ZIP` gives
# tavro-<version>-win64.zip (see the end of this file).
include(GNUInstallDirs)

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
  foreach(pair IN ITEMS "${PROJECT_BINARY_DIR}/doc/tavro.1|tavro.1.gz"
                        "${PROJECT_BINARY_DIR}/doc/tavro-preview.1|tavro-preview.1.gz"
                        "${PROJECT_BINARY_DIR}/doc/tavro-check.1|tavro-check.1.gz"
                        "${PROJECT_SOURCE_DIR}/packaging/changelog|changelog.gz")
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
  add_custom_target(tavro_docs ALL DEPENDS ${tavro_gzipped})

  set(tavro_programs tavro tavro-preview tavro-check)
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
  install(FILES ${PROJECT_BINARY_DIR}/tavro.1.gz ${PROJECT_BINARY_DIR}/tavro-preview.1.gz
    ${PROJECT_BINARY_DIR}/tavro-check.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tavro)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tavro)
  install(FILES packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tavro
    COMPONENT tavro)
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT tavro
    PATTERN ".git*" EXCLUDE
    PATTERN "users.txt" EXCLUDE
    REGEX "/bulletins/.+" EXCLUDE)

  # cpack -G DEB in the build directory makes tavro_<version>_<arch>.deb; a
  # cross build's toolchain file names the Debian architecture in
  # TAVRO_DEBIAN_ARCH (else it is the build machine's).
  if(TAVRO_DEBIAN_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAVRO_DEBIAN_ARCH})
  endif()
  # Debian shows the description as written: its lines are kept short here.
  set(CPACK_PACKAGE_DESCRIPTION [=[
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
example kit with a systemd timer and a crontab line.

On a Raspberry Pi: the arm64 package for a Pi 3, 4 or 5 running a 64-bit
system, armhf for a Pi 2 or later running a 32-bit system, armel for a
Pi 1 or Zero (ARMv6).]=])
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRO_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tavro)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
else()
  # cpack -G ZIP in the Windows build directory makes
  # tavro-<version>-win64.zip: the programs, the README, manual and licence
  # as CR LF text, and the example kit with DOS-style paths.
  set(tavro_text)
  find_program(TAVRO_GROFF groff)
  if(TAVRO_GROFF)
    # The manual page as plain text, without overstriking.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tavro.man.txt
      COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
        ${TAVRO_GROFF} -man -Tascii -P-bcou ${PROJECT_BINARY_DIR}/doc/tavro.1
        > ${PROJECT_BINARY_DIR}/tavro.man.txt
      DEPENDS ${PROJECT_BINARY_DIR}/doc/tavro.1)
    set(tavro_manual ${PROJECT_BINARY_DIR}/tavro.man.txt)
  else()
    message(WARNING "groff not found: the Windows zip goes without tavro.txt")
    set(tavro_manual)
  endif()
  foreach(pair IN ITEMS "crlf|${PROJECT_SOURCE_DIR}/README.md|README.txt"
                        "crlf|${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt"
                        "crlf|${tavro_manual}|tavro.txt"
                        "kit|${PROJECT_SOURCE_DIR}/examples/example.cfg|example.cfg")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 mode)
    list(GET pair 1 from)
    list(GET pair 2 to)
    if(NOT from)
      continue()
    endif()
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/win/${to}
      COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DIN=${from}
        -DOUT=${PROJECT_BINARY_DIR}/win/${to}
        -P ${PROJECT_SOURCE_DIR}/cmake/windows-docs.cmake
      DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/windows-docs.cmake
      VERBATIM)
    list(APPEND tavro_text ${PROJECT_BINARY_DIR}/win/${to})
  endforeach()
  add_custom_target(tavro_docs ALL DEPENDS ${tavro_text})

  install(TARGETS tavro tavro-check RUNTIME DESTINATION . COMPONENT tavro)
  list(FILTER tavro_text EXCLUDE REGEX "/example\\.cfg$")
  install(FILES ${tavro_text} DESTINATION . COMPONENT tavro)
  install(FILES ${PROJECT_BINARY_DIR}/win/example.cfg examples/users.dat
    DESTINATION examples COMPONENT tavro)
  install(DIRECTORY examples/templates DESTINATION examples COMPONENT tavro)
  install(DIRECTORY DESTINATION examples/bulletins COMPONENT tavro)

  set(CPACK_GENERATOR ZIP)
  # Everything under one folder, tavro-<version>-win64.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
endif()

include(CPack)
