# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::thread works).
# GLINTMOOR_WINDOWS_PREFIX is the folder scripts/build-windows fills with the libraries it builds
# from Debian's source packages; zlib comes from Debian's own MinGW package.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GM_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${GM_MINGW}-windres)
set(CMAKE_AR ${GM_MINGW}-ar)
set(CMAKE_RANLIB ${GM_MINGW}-ranlib)

if(NOT GLINTMOOR_WINDOWS_PREFIX)
  set(GLINTMOOR_WINDOWS_PREFIX "$ENV{GLINTMOOR_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${GM_MINGW})
if(GLINTMOOR_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${GLINTMOOR_WINDOWS_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${GLINTMOOR_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  # The prefix stands where /usr does on Linux: headers and libraries named without a package.
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${GLINTMOOR_WINDOWS_PREFIX}/include)
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${GLINTMOOR_WINDOWS_PREFIX}/include)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${GLINTMOOR_WINDOWS_PREFIX}/lib")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# M_PI and the other constants glibc gives by default; windows.h without its min and max macros.
string(APPEND CMAKE_C_FLAGS_INIT " -D_USE_MATH_DEFINES -DNOMINMAX -DWIN32_LEAN_AND_MEAN")
string(APPEND CMAKE_CXX_FLAGS_INIT " -D_USE_MATH_DEFINES -DNOMINMAX -DWIN32_LEAN_AND_MEAN")

# One self-contained executable each: the C and C++ runtimes and the thread library are linked in.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
# Test discovery and the tests themselves run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
