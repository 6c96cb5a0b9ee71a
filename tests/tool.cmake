# The jotwick tool's tests run the built program; they need its path.
if(TARGET test_tool AND TARGET jotwick_tool AND NOT CMAKE_CROSSCOMPILING)
    target_compile_definitions(test_tool PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
    add_dependencies(test_tool jotwick_tool)
endif()
