# Cross builds for 64-bit Windows with Debian's mingw-w64 compilers.
#
# The posix thread model: GCC 12's win32 model has no std::mutex or
# std::thread. The folder with the Windows libraries (the prefix that
# scripts/build-windows-deps.sh prints) is searched when it is in
# CMAKE_FIND_ROOT_PATH: Qt's qt.toolchain.cmake adds its own prefix, or pass
# -DCMAKE_FIND_ROOT_PATH=<prefix>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZN_MINGW_TRIPLE}-windres)

# Appended, not set: a root given on the command line or by Qt's toolchain
# file stays.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZN_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

# Programs run on the build machine; libraries, headers and packages come
# from the roots only, never from the host's /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise read the host's .pc files. Without
# PKG_CONFIG_LIBDIR in the environment, it gets the roots' folders.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(_zn_pkgconfig_dirs "")
  foreach(_zn_root IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND _zn_pkgconfig_dirs "${_zn_root}/lib/pkgconfig" "${_zn_root}/share/pkgconfig")
  endforeach()
  string(REPLACE ";" ":" _zn_pkgconfig_dirs "${_zn_pkgconfig_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_zn_pkgconfig_dirs}")
  unset(_zn_pkgconfig_dirs)
  unset(_zn_root)
endif()
