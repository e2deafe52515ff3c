# Cross-build for Windows with MinGW-w64 (posix threads). Included by the
# per-target toolchain files, which set VANE_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VANE_PROCESSOR})

set(CMAKE_C_COMPILER   ${VANE_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANE_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VANE_TRIPLE}-windres)
set(CMAKE_AR           ${VANE_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${VANE_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Dependencies live in a prefix outside the checkout (see tools/bootstrap).
set(CMAKE_FIND_ROOT_PATH /usr/${VANE_TRIPLE} ${VANE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The shipped folder must run without MinGW's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANE_SYSROOT)
