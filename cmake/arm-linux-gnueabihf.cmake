# Cross build for 32-bit ARMv7 with hardware floating point (Debian armhf: a
# Raspberry Pi 2 or later with a 32-bit system) with Debian's cross compiler
# (g++-arm-linux-gnueabihf), run under user-mode QEMU (qemu-user). A 32-bit
# host: size_t has 32 bits, off_t is widened to 64 (_FILE_OFFSET_BITS), and
# long double is a plain double.
#
#   cmake -S . -B bh --toolchain cmake/arm-linux-gnueabihf.cmake
#   cmake --build bh && ctest --test-dir bh && (cd bh && cpack -G DEB)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAVRO_CROSS_TRIPLE arm-linux-gnueabihf)
set(TAVRO_CROSS_QEMU qemu-arm)
set(TAVRO_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
