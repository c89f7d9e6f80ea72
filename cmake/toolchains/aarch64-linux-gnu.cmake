# ARM64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu). The
# reference kernels are built, as for any processor other than x86-64; the
# tests run under qemu-aarch64 (Debian: qemu-user) with the target's own C
# and C++ libraries from /usr/aarch64-linux-gnu. GoogleTest is built for the
# target from Debian's sources (googletest, /usr/src/googletest).
#
#   cmake --workflow --preset arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALVIK_TARGET_ROOT /usr/aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and packages of the target only; programs of the build
# machine.
set(CMAKE_FIND_ROOT_PATH ${TALVIK_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TALVIK_TARGET_ROOT})
