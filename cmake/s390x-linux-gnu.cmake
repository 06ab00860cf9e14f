# Cross build for big-endian 64-bit IBM Z with Debian's cross compiler
# (g++-s390x-linux-gnu), run under user-mode QEMU (qemu-user):
#
#   cmake -S . -B bs --toolchain cmake/s390x-linux-gnu.cmake
#   cmake --build bs && ctest --test-dir bs
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAVRO_CROSS_TRIPLE s390x-linux-gnu)
set(TAVRO_CROSS_QEMU qemu-s390x)
set(TAVRO_DEBIAN_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
