# Cross build for 64-bit ARM (Debian arm64: a Raspberry Pi 3, 4 or 5 with a
# 64-bit system) with Debian's cross compiler (g++-aarch64-linux-gnu), run
# under user-mode QEMU (qemu-user):
#
#   cmake -S . -B ba --toolchain cmake/aarch64-linux-gnu.cmake
#   cmake --build ba && ctest --test-dir ba && (cd ba && cpack -G DEB)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVRO_CROSS_TRIPLE aarch64-linux-gnu)
set(TAVRO_CROSS_QEMU qemu-aarch64)
set(TAVRO_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
