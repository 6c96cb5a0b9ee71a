# Cross build for 64-bit Windows with Debian's MinGW-w64.
set(jotwick_mingw_triplet x86_64-w64-mingw32)
set(jotwick_wine_loader wine64)
set(jotwick_mingw_processor AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
