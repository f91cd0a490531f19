# The device's platform: ARM 32-bit hard-float (EABI5, VFP register
# arguments), glibc. Debian's cross compiler builds against the sysroot that
# scripts/install-deps-armhf lays from Debian's armhf packages; programs built
# here run on this machine under qemu-user (CTest puts qemu-arm in front of
# the tests, the kernel's binfmt entry runs the programs they start).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

get_filename_component(_orvex_top "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT ORVEX_ARMHF_SYSROOT)
  if(DEFINED ENV{ORVEX_ARMHF_SYSROOT})
    set(ORVEX_ARMHF_SYSROOT "$ENV{ORVEX_ARMHF_SYSROOT}")
  else()
    set(ORVEX_ARMHF_SYSROOT "${_orvex_top}/build/sysroot-armhf")
  endif()
endif()
set(ORVEX_ARMHF_SYSROOT "${ORVEX_ARMHF_SYSROOT}" CACHE PATH "Sysroot of the armhf build (scripts/install-deps-armhf)")
if(NOT EXISTS "${ORVEX_ARMHF_SYSROOT}/usr/include")
  message(FATAL_ERROR "No armhf sysroot at ${ORVEX_ARMHF_SYSROOT}: run make deps TARGET=armhf")
endif()

set(CMAKE_SYSROOT "${ORVEX_ARMHF_SYSROOT}")
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Time and file offsets are 64-bit on the device, whatever glibc's 32-bit
# default: the device runs past 2038 and keeps files past 2 GiB.
set(CMAKE_C_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
# -Wno-psabi: GCC notes on every std container that ARM parameter passing
# changed in GCC 7.1, which concerns only code built by older compilers.
set(CMAKE_CXX_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -Wno-psabi")

# Libraries, headers and CMake packages come from the sysroot only; programs
# the build runs (Python, pkg-config) from this machine.
set(CMAKE_FIND_ROOT_PATH "${ORVEX_ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only (PKG_CONFIG_LIBDIR in place
# of its default folders, PKG_CONFIG_PATH, which it searches ahead of them,
# cleared) and prefixes their paths with the sysroot.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${ORVEX_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${ORVEX_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ORVEX_ARMHF_SYSROOT}")
# Nor do the folders of CMAKE_PREFIX_PATH (FindPkgConfig would search their
# lib/pkgconfig ahead of the sysroot's, and those are this machine's).
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)

# The emulator that runs the tests: qemu-user's qemu-arm, or the static
# build of qemu-user-static where that is what the machine has. Cached, so
# that what reads the build afterwards (scripts/test-summary) knows the
# tests ran under it; written on every configure, so that its -L follows a
# sysroot that changed.
find_program(ORVEX_QEMU_ARM NAMES qemu-arm qemu-arm-static NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORVEX_QEMU_ARM)
  message(FATAL_ERROR "No qemu-arm or qemu-arm-static: run make deps TARGET=armhf")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVEX_QEMU_ARM};-L;${ORVEX_ARMHF_SYSROOT}"
    CACHE STRING "Runs the device's programs on this machine" FORCE)
