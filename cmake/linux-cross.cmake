# The common part of the Linux cross toolchain files: Debian's cross
# compiler TAVRO_CROSS_TRIPLE-g++ (package g++-<triple>), the target's C and
# C++ libraries under /usr/<triple>, and the programs run under user-mode
# QEMU (qemu-user) as TAVRO_CROSS_QEMU. The including file sets those two,
# CMAKE_SYSTEM_PROCESSOR and TAVRO_DEBIAN_ARCH, the architecture of the
# Debian package that `cpack -G DEB` makes.
#
# GoogleTest is built from Debian's sources (/usr/src/googletest, from
# googletest) when no GoogleTest for the target is installed.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TAVRO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVRO_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run with the cross toolchain's C and C++ libraries. Where the
# target's own Debian libraries are installed too (libc6:<arch>, for
# dpkg-shlibdeps), the system's library cache names those, and the cross
# loader with another build's libc crashes at the first thread or fork:
# LD_LIBRARY_PATH keeps the programs to the toolchain's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRO_CROSS_QEMU} -L /usr/${TAVRO_CROSS_TRIPLE}
  -E LD_LIBRARY_PATH=/usr/${TAVRO_CROSS_TRIPLE}/lib)
