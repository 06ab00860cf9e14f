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

# The package's fields as the source package has them: debian/control is
# the one place of its maintainer, section, priority, homepage,
# description and dependencies, so that the packages cpack makes (those of
# the cross builds) and the source package's agree. |out|: the value of
# field |name| in paragraph |text|, continuation lines kept as they are.
function(tavro_control_field out text name)
  if("\n${text}" MATCHES "\n${name}:[ \t]*([^\n]*(\n[ \t][^\n]*)*)")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/debian/control tavro_control)
string(FIND "${tavro_control}" "\nPackage: tavro\n" tavro_at)
if(tavro_at LESS 0)
  message(FATAL_ERROR "debian/control has no paragraph for the package tavro")
endif()
string(SUBSTRING "${tavro_control}" 0 ${tavro_at} tavro_source_fields)
math(EXPR tavro_at "${tavro_at} + 1")
string(SUBSTRING "${tavro_control}" ${tavro_at} -1 tavro_binary_fields)
tavro_control_field(tavro_control_maintainer "${tavro_source_fields}" Maintainer)
tavro_control_field(tavro_control_section "${tavro_source_fields}" Section)
tavro_control_field(tavro_control_priority "${tavro_source_fields}" Priority)
tavro_control_field(tavro_control_homepage "${tavro_source_fields}" Homepage)
tavro_control_field(tavro_control_description "${tavro_binary_fields}" Description)
tavro_control_field(tavro_control_depends "${tavro_binary_fields}" Depends)
tavro_control_field(tavro_control_recommends "${tavro_binary_fields}" Recommends)
# The substitution variables dpkg-gencontrol fills in: the version here,
# and the dependencies cpack finds itself (CPACK_DEBIAN_PACKAGE_SHLIBDEPS).
foreach(field IN ITEMS description depends recommends)
  string(REPLACE "\${binary:Version}" "${PROJECT_VERSION}"
    tavro_control_${field} "${tavro_control_${field}}")
endforeach()
string(REGEX REPLACE "\\$\\{[a-z]+:Depends\\}" "" tavro_control_depends
  "${tavro_control_depends}")
string(REGEX REPLACE "[ \t\n]+" " " tavro_control_depends "${tavro_control_depends}")
string(REGEX REPLACE "^[ ,]+|[ ,]+$" "" tavro_control_depends "${tavro_control_depends}")
string(REGEX REPLACE "( ?,)+ ?" ", " tavro_control_depends "${tavro_control_depends}")
string(REGEX REPLACE "[ \t\n]+" " " tavro_control_recommends "${tavro_control_recommends}")
foreach(field IN ITEMS description depends recommends)
  if(tavro_control_${field} MATCHES "\\$\\{")
    message(FATAL_ERROR "debian/control's ${field} has a substitution that cpack cannot make")
  endif()
endforeach()
# Its first line is the summary; cpack puts the rest back into the
# control file's form (a space before each line, " ." for an empty one).
# (string(REGEX REPLACE) would take a "^" at the start of every match.)
string(FIND "${tavro_control_description}\n" "\n" tavro_at)
string(SUBSTRING "${tavro_control_description}" 0 ${tavro_at} tavro_control_summary)
string(SUBSTRING "${tavro_control_description}\n" ${tavro_at} -1 tavro_control_body)
string(REPLACE "\n .\n" "\n\n" tavro_control_body "${tavro_control_body}")
string(REPLACE "\n " "\n" tavro_control_body "${tavro_control_body}")
string(STRIP "${tavro_control_body}" tavro_control_body)
if(NOT tavro_control_maintainer OR NOT tavro_control_section OR NOT tavro_control_summary)
  message(FATAL_ERROR "debian/control lacks the maintainer, section or description")
endif()

# The source package takes its version from debian/changelog's top entry,
# which must be project()'s.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog tavro_changelog_top LIMIT_COUNT 1)
if(NOT tavro_changelog_top MATCHES "^tavro \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog's top entry is not version ${PROJECT_VERSION}: ${tavro_changelog_top}")
endif()

set(TAVRO_PACKAGE_MAINTAINER "${tavro_control_maintainer}" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${tavro_control_summary}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Debian wants manual pages and the changelog compressed at the highest
  # level, without a time stamp in the gzip header (-n: reproducible).
  find_program(TAVRO_GZIP gzip REQUIRED)
  set(tavro_gzipped)
  set(tavro_pairs "${PROJECT_SOURCE_DIR}/debian/changelog|changelog.gz")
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
  # A distribution's build leaves the copyright, the changelog and the
  # lintian overrides to its own tools (dh_installdocs,
  # dh_installchangelogs, dh_lintian), which take them from debian/.
  if(NOT TAVRO_DISTRIBUTION_BUILD)
    install(FILES debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tavro)
  endif()
  if(TAVRO_STATIC)
    install(FILES LICENSE ${tavro_texts} DESTINATION ${CMAKE_INSTALL_DOCDIR}
      COMPONENT tavro)
  elseif(NOT TAVRO_DISTRIBUTION_BUILD)
    install(FILES debian/tavro.lintian-overrides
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
  set(CPACK_PACKAGE_DESCRIPTION "${tavro_control_body}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRO_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION "${tavro_control_section}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "${tavro_control_priority}")
  if(tavro_control_homepage)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${tavro_control_homepage}")
  endif()
  if(tavro_control_depends)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${tavro_control_depends}")
  endif()
  if(tavro_control_recommends)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${tavro_control_recommends}")
  endif()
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
