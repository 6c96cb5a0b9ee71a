# cmake -DROOT=<source tree> -P check_layer_includes.cmake
#
# Reads every #include of the layers' sources and fails, naming the file and the
# line, on one that reaches a folder the layer may not depend on, whatever the
# form: "xml/x.h", "../xml/x.h", <jotwick/xml/x.h>. The targets' include paths
# already keep such a file from compiling; this also catches the relative
# includes that a compiler resolves from the file's own folder.

cmake_minimum_required(VERSION 3.25)

# folder | what it may include besides itself
set(table
    "base|"
    "support|base"
    "xml|base"
    "log|xml,base"
    "component|log,base"
    "tools|log,support,base"
    "python|log,support,base")
set(folders "")
foreach(row ${table})
    string(REGEX REPLACE "\\|.*" "" folder "${row}")
    list(APPEND folders ${folder})
endforeach()

set(faults "")
foreach(row ${table})
    string(REGEX REPLACE "\\|.*" "" folder "${row}")
    string(REGEX REPLACE "^[^|]*\\|" "" allowed "${row}")
    string(REPLACE "," ";" allowed "${allowed}")
    file(GLOB_RECURSE sources LIST_DIRECTORIES false
        "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.in")
    foreach(source ${sources})
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${lines})
            if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
                continue()
            endif()
            set(path "${CMAKE_MATCH_1}")
            string(REGEX REPLACE "^(\\.\\./|\\./)+" "" path "${path}")
            string(REGEX REPLACE "^jotwick/" "" path "${path}")
            if(NOT path MATCHES "^([^/]+)/")
                continue()
            endif()
            set(reached "${CMAKE_MATCH_1}")
            if(reached IN_LIST folders AND NOT reached STREQUAL folder AND NOT reached IN_LIST allowed)
                file(RELATIVE_PATH name "${ROOT}" "${source}")
                list(APPEND faults "${name}: ${line} (${folder}/ may not depend on ${reached}/)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    foreach(fault ${faults})
        message(NOTICE "${fault}")
    endforeach()
    message(FATAL_ERROR "includes across the layer table")
endif()
