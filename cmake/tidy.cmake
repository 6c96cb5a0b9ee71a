# jotwick_tidy_as_one(<target>): clang-tidy reads the target's files as one translation unit, as a
# unity build compiles them, so that the headers they share (CLI11's, the standard library's) are
# parsed once and not once a file; it reports what it finds in each file (.clang-tidy's header
# filter names the project's folders). A file with compile options or definitions of its own, or
# kept out of unity builds, is read on its own. The target itself then compiles without
# clang-tidy; the target that clang-tidy reads, <target>_tidy, is only preprocessed by the
# compiler (its objects, the preprocessed text, are used by nothing). Call it from the folder that
# gives the target its sources, after the last of them, where their own properties are seen.
function(jotwick_tidy_as_one target)
    if(NOT JOTWICK_CLANG_TIDY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "")
    get_target_property(sources ${target} SOURCES)
    set(text "")
    set(alone "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
        set(own "")
        foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS)
            get_source_file_property(value ${source} ${property})
            if(value)
                set(own ON)
            endif()
        endforeach()
        if(own)
            list(APPEND alone ${path})
        else()
            string(APPEND text "#include \"${path}\" // NOLINT(bugprone-suspicious-include)\n")
        endif()
    endforeach()
    set(unity ${CMAKE_CURRENT_BINARY_DIR}/${target}_tidy.cpp)
    file(CONFIGURE OUTPUT ${unity} CONTENT "${text}")
    add_library(${target}_tidy OBJECT ${unity} ${alone})
    foreach(property LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES INCLUDE_DIRECTORIES)
        get_target_property(values ${target} ${property})
        if(values)
            set_property(TARGET ${target}_tidy PROPERTY ${property} ${values})
        endif()
    endforeach()
    # The unity file lies in the build tree, where clang-tidy would find no configuration of ours.
    set_target_properties(${target}_tidy PROPERTIES
        CXX_CLANG_TIDY "${CLANG_TIDY};--config-file=${PROJECT_SOURCE_DIR}/.clang-tidy"
        CXX_COMPILER_LAUNCHER "sh;-c;exec \"$@\" -E;preprocess")
endfunction()
