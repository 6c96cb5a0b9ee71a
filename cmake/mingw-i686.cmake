# Cross build for 32-bit Windows with Debian's MinGW-w64.
set(jotwick_mingw_triplet i686-w64-mingw32)
set(jotwick_wine_loader wine)
set(jotwick_mingw_processor x86)
# Every processor that runs a 32-bit Windows of today has SSE2 (Windows 8 and later require it).
# Floating point in SSE registers instead of the x87 stack (expat's accounting of every token
# divides in floating point), and SSE2 for the compiler's own use: bench_windows_load.sh
# measured the 32-bit Load of the text-heavy log about 7% faster.
set(jotwick_mingw_flags "-march=pentium4 -mtune=generic -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
