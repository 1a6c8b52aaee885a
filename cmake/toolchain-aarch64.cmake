# Cross toolchain for the router: 64-bit ARM Linux with glibc.
#
# With no settings this uses Debian's cross compiler (crossbuild-essential-arm64) and the arm64 -dev
# packages of the workstation (multiarch: /usr/lib/aarch64-linux-gnu). A router SDK is used instead by
# naming its compiler prefix and sysroot, on the command line or in the environment:
#
#   CELLROUTER_CROSS_COMPILE  compiler prefix, e.g. /opt/sdk/bin/aarch64-linux-gnu-  (env CROSS_COMPILE)
#   CELLROUTER_SYSROOT        the SDK's target root file system with headers and libraries (env SYSROOT)
#   CELLROUTER_EMULATOR       how to run a target program on this machine (tests, test discovery);
#                             default scripts/qemu-run (qemu-aarch64 with loader and libraries
#                             from one glibc: the sysroot's when one is named)
#
# The toolchain file is read again for every try-compile; the settings are passed along to it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CELLROUTER_CROSS_COMPILE CELLROUTER_SYSROOT CELLROUTER_EMULATOR)

if(NOT DEFINED CELLROUTER_CROSS_COMPILE)
  if(DEFINED ENV{CROSS_COMPILE})
    set(CELLROUTER_CROSS_COMPILE "$ENV{CROSS_COMPILE}")
  else()
    set(CELLROUTER_CROSS_COMPILE "aarch64-linux-gnu-")
  endif()
endif()
set(CELLROUTER_CROSS_COMPILE "${CELLROUTER_CROSS_COMPILE}" CACHE STRING "Cross compiler prefix (…-gcc, …-g++)")

if(NOT DEFINED CELLROUTER_SYSROOT AND DEFINED ENV{SYSROOT})
  set(CELLROUTER_SYSROOT "$ENV{SYSROOT}")
endif()
set(CELLROUTER_SYSROOT "${CELLROUTER_SYSROOT}" CACHE PATH "Target sysroot of a router SDK (empty: Debian multiarch)")

set(CMAKE_C_COMPILER "${CELLROUTER_CROSS_COMPILE}gcc")
set(CMAKE_CXX_COMPILER "${CELLROUTER_CROSS_COMPILE}g++")

if(CELLROUTER_SYSROOT)
  # An SDK: everything for the target comes from its sysroot, programs from this machine.
  set(CMAKE_SYSROOT "${CELLROUTER_SYSROOT}")
  set(CMAKE_FIND_ROOT_PATH "${CELLROUTER_SYSROOT}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CELLROUTER_SYSROOT}")
  set(ENV{PKG_CONFIG_LIBDIR}
      "${CELLROUTER_SYSROOT}/usr/lib/pkgconfig:${CELLROUTER_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CELLROUTER_SYSROOT}/usr/share/pkgconfig")
  set(_cellrouter_emulator "${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run" --sysroot "${CELLROUTER_SYSROOT}")
else()
  # Debian multiarch: arm64 libraries in /usr/lib/aarch64-linux-gnu, the arm64 loader in /lib.
  set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
  set(_cellrouter_emulator "${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run")
endif()

if(NOT DEFINED CELLROUTER_EMULATOR)
  set(CELLROUTER_EMULATOR "${_cellrouter_emulator}")
endif()
set(CELLROUTER_EMULATOR "${CELLROUTER_EMULATOR}" CACHE STRING "Runs a target program on this machine")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CELLROUTER_EMULATOR})
