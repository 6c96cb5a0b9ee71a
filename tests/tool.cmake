# The jotwick tool's tests run the built program; they need its path. The
# demonstration script runs as a test too, so that it keeps working.
if(TARGET jotwick_tool AND NOT CMAKE_CROSSCOMPILING)
    foreach(suite test_tool test_tool_distance test_tool_writes test_tool_damage)
        if(TARGET ${suite})
            target_compile_definitions(${suite} PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
            add_dependencies(${suite} jotwick_tool)
        endif()
    endforeach()
    # Makes the tool save through named temporary files, as where O_TMPFILE is missing.
    add_library(refuse_unnamed_temporaries MODULE refuse_unnamed_temporaries.cpp)
    target_link_libraries(refuse_unnamed_temporaries PRIVATE jotwick_warnings ${CMAKE_DL_LIBS})
    target_compile_options(refuse_unnamed_temporaries PRIVATE -fno-sanitize=all)
    target_link_options(refuse_unnamed_temporaries PRIVATE -fno-sanitize=all)
    if(TARGET test_tool_writes)
        target_compile_definitions(test_tool_writes PRIVATE
            JOTWICK_REFUSE_UNNAMED="$<TARGET_FILE:refuse_unnamed_temporaries>")
        add_dependencies(test_tool_writes refuse_unnamed_temporaries)
    endif()
    add_test(NAME tool.demo
        COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo-tool.sh $<TARGET_FILE:jotwick_tool>)
endif()
