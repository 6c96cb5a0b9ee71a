# The jotwick tool's tests run the built program; they need its path. The
# demonstration script runs as a test too, so that it keeps working.
if(TARGET jotwick_tool)
    foreach(suite test_tool test_tool_distance)
        if(TARGET ${suite})
            if(CMAKE_CROSSCOMPILING)
                # Relative to the test program, so that the path holds however the system
                # that runs it (Wine here) names the build tree.
                target_compile_definitions(${suite} PRIVATE JOTWICK_TOOL=L"$<PATH:RELATIVE_PATH,$<TARGET_FILE:jotwick_tool>,$<TARGET_FILE_DIR:${suite}>>")
            else()
                target_compile_definitions(${suite} PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
            endif()
            add_dependencies(${suite} jotwick_tool)
        endif()
    endforeach()
    if(NOT CMAKE_CROSSCOMPILING)
        add_test(NAME tool.demo
            COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo-tool.sh $<TARGET_FILE:jotwick_tool>)
    endif()
endif()
