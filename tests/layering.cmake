# The layer table, enforced: a source file of a folder compiles with the include
# path of the target it belongs to, where the headers of the layers it may depend
# on are found and those of the others are not. Each probe is a one-line file
# built on demand with the include path of that target (its own, and what it
# links); one that must not compile has to fail for that reason only.
# (Jotwick.dll exists in the Windows builds only, the Python module where
# pybind11 is found; their probes are made there.)
#
# folder | its target | header | builds or fails
set(layering_probes
    "base|jotwick_base|support/object.h|fails"
    "base|jotwick_base|xml/document.h|fails"
    "support|jotwick_support|base/text.h|builds"
    "support|jotwick_support|xml/document.h|fails"
    "support|jotwick_support|log/ilog.h|fails"
    "xml|jotwick_xml|base/text.h|builds"
    "xml|jotwick_xml|support/cstring.h|fails"
    "xml|jotwick_xml|log/ilog.h|fails"
    "log|jotwick_log|xml/document.h|builds"
    "log|jotwick_log|base/file_system.h|builds"
    "log|jotwick_log|support/cstring.h|fails"
    "log|jotwick_log|tools/tool.h|fails"
    "tools|jotwick_tool|log/ilog.h|builds"
    "tools|jotwick_tool|support/cstring.h|builds"
    "tools|jotwick_tool|base/file_system.h|builds"
    "tools|jotwick_tool|xml/document.h|fails"
    "component|jotwick_component|log/ilog.h|builds"
    "component|jotwick_component|support/cstring.h|fails"
    "component|jotwick_component|xml/document.h|fails"
    "python|jotwick_python|log/log.h|builds"
    "python|jotwick_python|support/cstring.h|builds"
    "python|jotwick_python|xml/document.h|fails")
set(probe_dir ${CMAKE_BINARY_DIR}/layering)
foreach(probe ${layering_probes})
    string(REPLACE "|" ";" fields "${probe}")
    list(GET fields 0 folder)
    list(GET fields 1 target)
    list(GET fields 2 header)
    list(GET fields 3 outcome)
    if(NOT TARGET ${target})
        continue()
    endif()
    # Our targets among what it links (the others bring no header of ours).
    get_target_property(linked ${target} LINK_LIBRARIES)
    set(links "")
    foreach(library ${linked})
        if(library MATCHES "^jotwick_")
            list(APPEND links ${library})
        endif()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND links ${target}) # a layer's own include path
    endif()
    string(MAKE_C_IDENTIFIER "${folder}_${header}" name)
    file(WRITE ${probe_dir}/${name}.cpp "#include \"${header}\"\n")
    add_library(layering_${name} OBJECT EXCLUDE_FROM_ALL ${probe_dir}/${name}.cpp)
    target_link_libraries(layering_${name} PRIVATE ${links})
    string(REPLACE "." "\\." header_pattern "${header}")
    set(test layering.${folder}_${outcome}_with_${header})
    add_test(NAME ${test}
        COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target layering_${name})
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK build_tree)
    if(outcome STREQUAL "fails")
        # GCC: "x.h: No such file or directory"; clang: "'x.h' file not found".
        set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION
            "${header_pattern}'?:? (No such file or directory|file not found)")
    endif()
endforeach()

# Every include of the tree, read: no file reaches a folder that its layer may
# not depend on, by any form of include. The fixture shows the reader catching
# a relative one.
set(include_checker ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake)
add_test(NAME layering.includes_follow_the_table
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${include_checker})
add_test(NAME layering.includes_reader_catches_relative_include
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/data/layering -P ${include_checker})
set_tests_properties(layering.includes_reader_catches_relative_include PROPERTIES PASS_REGULAR_EXPRESSION
    "tools/reaches_xml\\.cpp: #include \"\\.\\./xml/document\\.h\" \\(tools/ may not depend on xml/\\)")
