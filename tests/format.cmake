# Every tracked C++ file is as clang-format (Debian's, with the tree's .clang-format) writes it.
# The format does not depend on the build: the native build checks it, the others do not.
if(CMAKE_CROSSCOMPILING OR JOTWICK_SANITIZE OR JOTWICK_TSAN OR NOT EXISTS ${PROJECT_SOURCE_DIR}/.git)
    return()
endif()
find_program(CLANG_FORMAT NAMES clang-format)
find_package(Git QUIET)
if(NOT CLANG_FORMAT OR NOT Git_FOUND)
    message(STATUS "No clang-format or git: the format of the sources is not checked")
    return()
endif()
add_test(NAME format.clang_format
    COMMAND sh -c "'${GIT_EXECUTABLE}' ls-files -z -- '*.cpp' '*.h' | \
                   xargs -0 '${CLANG_FORMAT}' --dry-run --Werror"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
