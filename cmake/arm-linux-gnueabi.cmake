# Cross build for 32-bit ARM with soft floating point (Debian armel, whose
# code runs on ARMv6: a Raspberry Pi 1 or Zero) with Debian's cross compiler
# (g++-arm-linux-gnueabi). The programs run under user-mode QEMU emulating
# the Pi 1's ARM1176 processor, so that code needing ARMv7 fails here.
#
#   cmake -S . -B bl --toolchain cmake/arm-linux-gnueabi.cmake
#   cmake --build bl && ctest --test-dir bl && (cd bl && cpack -G DEB)
#
# and the ARMv6 tarball, statically linked, without the tests:
#
#   cmake -S . -B b6 --toolchain cmake/arm-linux-gnueabi.cmake -DTAVRO_STATIC=ON -DTAVRO_BUILD_TESTS=OFF
#   cmake --build b6 && (cd b6 && cpack)
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(TAVRO_CROSS_TRIPLE arm-linux-gnueabi)
set(TAVRO_CROSS_QEMU qemu-arm -cpu arm1176)
set(TAVRO_DEBIAN_ARCH armel)
# Its static build is the Raspberry Pi 1 and Zero's tarball.
set(TAVRO_TARBALL_ARCH armv6)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
