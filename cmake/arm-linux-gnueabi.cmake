# Cross build for 32-bit ARM with soft floating point (Debian armel, whose
# code runs on ARMv6: a Raspberry Pi 1 or Zero) with Debian's cross compiler
# (g++-arm-linux-gnueabi). The programs run under user-mode QEMU emulating
# the Pi 1's ARM1176 processor, so that code needing ARMv7 fails here.
#
#   cmake -S . -B bl --toolchain cmake/arm-linux-gnueabi.cmake
#   cmake --build bl && ctest --test-dir bl && (cd bl && cpack -G DEB)
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(TAVRO_CROSS_TRIPLE arm-linux-gnueabi)
set(TAVRO_CROSS_QEMU qemu-arm -cpu arm1176)
set(TAVRO_DEBIAN_ARCH armel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
