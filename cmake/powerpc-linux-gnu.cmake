# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Cross build for 32-bit big-endian PowerPC Linux with Debian's cross compiler; the tests run
# under user-mode emulation (see .ci/target-setup for the kernel's registration of it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(KELPA_TARGET_SYSROOT /usr/powerpc-linux-gnu)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH ${KELPA_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-ppc-static -L ${KELPA_TARGET_SYSROOT})
