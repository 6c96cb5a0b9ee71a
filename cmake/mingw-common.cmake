# Shared part of the MinGW-w64 cross toolchains; the including file sets jotwick_mingw_triplet,
# jotwick_mingw_processor and jotwick_wine_loader first, and jotwick_mingw_flags when it needs
# code-generation flags.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${jotwick_mingw_processor})

# The -posix compilers carry the winpthreads runtime that std::thread needs.
set(CMAKE_C_COMPILER ${jotwick_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${jotwick_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${jotwick_mingw_triplet}-windres)
find_program(JOTWICK_WIDL NAMES ${jotwick_mingw_triplet}-widl widl)

set(CMAKE_FIND_ROOT_PATH /usr/${jotwick_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 reports a false -Wrestrict inside libstdc++'s string concatenation at -O3 (a known
# compiler fault); the Windows builds are optimised at -O3, so that one warning is off there.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict ${jotwick_mingw_flags}")
set(CMAKE_C_FLAGS_INIT "${jotwick_mingw_flags}")

# Link the GCC, C++ and threads runtimes in, so that every module needs only Windows' own DLLs.
set(jotwick_mingw_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${jotwick_mingw_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${jotwick_mingw_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${jotwick_mingw_static}")

# Programs built here run on this machine under Wine (try_run, build-time generators, the tests),
# with the loader of their bitness: the plain `wine` is the 32-bit loader, which would start a
# 64-bit program through start.exe. Each runs through wine-run.sh, which hands on its output only
# once it has ended, so that nothing it leaves running keeps a caller waiting.
find_program(JOTWICK_WINE_LOADER NAMES ${jotwick_wine_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(JOTWICK_WINE_LOADER)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${JOTWICK_WINE_LOADER})
endif()
