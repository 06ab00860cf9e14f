# Cross build for big-endian 64-bit IBM Z with Debian's cross compiler
# (g++-s390x-linux-gnu), run under user-mode QEMU (qemu-user):
#
#   cmake -S . -B bs --toolchain cmake/s390x-linux-gnu.cmake
#   cmake --build bs && ctest --test-dir bs
#
# GoogleTest is built from Debian's sources (/usr/src/googletest, from
# googletest) when no GoogleTest for s390x is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(TAVRO_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_C_COMPILER ${TAVRO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVRO_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The s390x programs run with the target's C and C++ libraries, which the
# cross toolchain installs under /usr/s390x-linux-gnu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${TAVRO_CROSS_TRIPLE})
