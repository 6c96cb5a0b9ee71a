# Cross build for 32-bit Windows with Debian's MinGW-w64.
set(jotwick_mingw_triplet i686-w64-mingw32)
set(jotwick_mingw_processor x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
