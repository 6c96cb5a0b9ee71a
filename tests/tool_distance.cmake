# The distance subcommand's tests run the built tool; they need its path.
if(TARGET test_tool_distance AND TARGET jotwick_tool AND NOT CMAKE_CROSSCOMPILING)
    target_compile_definitions(test_tool_distance PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
    add_dependencies(test_tool_distance jotwick_tool)
endif()
