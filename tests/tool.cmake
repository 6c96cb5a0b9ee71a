# The jotwick tool's tests run the built program; they need its path. The
# demonstration script runs as a test too, so that it keeps working.
if(TARGET jotwick_tool AND NOT CMAKE_CROSSCOMPILING)
    foreach(suite test_tool test_tool_distance test_tool_json test_tool_progress test_tool_report)
        if(TARGET ${suite})
            target_compile_definitions(${suite} PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
            add_dependencies(${suite} jotwick_tool)
        endif()
    endforeach()
    add_test(NAME tool.demo
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo-tool.sh $<TARGET_FILE:jotwick_tool>)
endif()
