set(VANE_TRIPLE i686-w64-mingw32)
set(VANE_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
