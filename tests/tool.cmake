# The jotwick tool's tests run the built program; they need its path. The
# demonstration script runs as a test too, so that it keeps working.
if(TARGET test_tool AND TARGET jotwick_tool AND NOT CMAKE_CROSSCOMPILING)
    target_compile_definitions(test_tool PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
    add_dependencies(test_tool jotwick_tool)
    add_test(NAME tool.demo
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo-tool.sh $<TARGET_FILE:jotwick_tool>)
endif()
