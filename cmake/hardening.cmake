# Hardening of the Linux programs, the flags Debian builds its own packages
# with: position-independent executables (address randomisation), stack
# protector, _FORTIFY_SOURCE checks of the C library calls, and relocations
# made read-only and bound at start-up (full RELRO, BIND_NOW).
#
# _FORTIFY_SOURCE needs optimisation (glibc warns without it), so Debug
# builds go without; sanitizer and fuzzer builds go without as well, since
# the sanitizers check those calls themselves. The Windows exe is linked
# statically by its toolchain file and takes none of this.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT TAVRO_SANITIZE
   AND NOT TAVRO_BUILD_FUZZERS)
  set(tavro_harden_default ON)
else()
  set(tavro_harden_default OFF)
endif()
option(TAVRO_HARDEN "Build hardened programs (PIE, stack protector, fortify, RELRO, BIND_NOW)"
  ${tavro_harden_default})

# A distribution's build (TAVRO_DISTRIBUTION_BUILD) takes its flags from
# the distribution alone (dpkg-buildflags, with every hardening feature):
# none are added here then, whatever TAVRO_HARDEN says, so that the build
# log shows only the distribution's flags.
#
# The flags go to the targets that link tavro_options. A static build
# (TAVRO_STATIC) is linked at a fixed address: the armel toolchain has no
# static position-independent start-up files.
if(TAVRO_HARDEN AND NOT TAVRO_DISTRIBUTION_BUILD)
  if(NOT TAVRO_STATIC)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
  target_compile_options(tavro_options INTERFACE -fstack-protector-strong
    # Undefined first: some compilers (Ubuntu's) define it by default.
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  target_link_options(tavro_options INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()

if(TAVRO_STATIC)
  target_link_options(tavro_options INTERFACE -static)
endif()
