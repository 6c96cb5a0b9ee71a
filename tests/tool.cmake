# The jotwick tool's tests run the built program; they need its path. The
# demonstration script runs as a test too, so that it keeps working.
if(TARGET jotwick_tool)
    set(suites test_tool test_tool_distance test_tool_damage test_tool_console test_tool_report
        test_tool_json test_tool_answers test_tool_remove)
    if(NOT CMAKE_CROSSCOMPILING)
        # Kills, signals, mounts and owners; pseudo-terminals: POSIX only.
        list(APPEND suites test_tool_writes test_tool_progress)
    endif()
    foreach(suite ${suites})
        if(TARGET ${suite})
            if(CMAKE_CROSSCOMPILING)
                # Relative to the test program, so that the path holds however the system
                # that runs it (Wine here) names the build tree.
                target_compile_definitions(${suite} PRIVATE JOTWICK_TOOL=L"$<PATH:RELATIVE_PATH,$<TARGET_FILE:jotwick_tool>,$<TARGET_FILE_DIR:${suite}>>")
            else()
                target_compile_definitions(${suite} PRIVATE JOTWICK_TOOL="$<TARGET_FILE:jotwick_tool>")
            endif()
            add_dependencies(${suite} jotwick_tool)
            if(CMAKE_CROSSCOMPILING AND CMAKE_SIZEOF_VOID_P EQUAL 4)
                # The 32-bit tool is tried from the Windows zip (scripts/test-release.sh); its
                # suites run in the 64-bit build alone, so this build makes them only on request.
                set_target_properties(${suite} PROPERTIES EXCLUDE_FROM_ALL ON)
            endif()
        endif()
    endforeach()
    if(NOT CMAKE_CROSSCOMPILING)
        # Makes the tool save through named temporary files, as where O_TMPFILE is missing.
        add_library(refuse_unnamed_temporaries MODULE refuse_unnamed_temporaries.cpp)
        target_link_libraries(refuse_unnamed_temporaries PRIVATE jotwick_warnings ${CMAKE_DL_LIBS})
        target_compile_options(refuse_unnamed_temporaries PRIVATE -fno-sanitize=all)
        target_link_options(refuse_unnamed_temporaries PRIVATE -fno-sanitize=all)
        # Refuses renames, as over a mount point, and kills the tool at a chosen step of a save.
        add_library(rewrite_faults MODULE rewrite_faults.cpp)
        target_link_libraries(rewrite_faults PRIVATE jotwick_warnings ${CMAKE_DL_LIBS})
        target_compile_options(rewrite_faults PRIVATE -fno-sanitize=all)
        target_link_options(rewrite_faults PRIVATE -fno-sanitize=all)
        if(TARGET test_tool_writes)
            target_compile_definitions(test_tool_writes PRIVATE
                JOTWICK_REFUSE_UNNAMED="$<TARGET_FILE:refuse_unnamed_temporaries>"
                JOTWICK_REWRITE_FAULTS="$<TARGET_FILE:rewrite_faults>")
            add_dependencies(test_tool_writes refuse_unnamed_temporaries rewrite_faults)
        endif()
    endif()
    if(WIN32 AND TARGET test_tool_console)
        # The stand-in for a person's shell at a console, beside the console tests.
        add_executable(console_shell ${CMAKE_CURRENT_LIST_DIR}/windows/console_shell.cpp)
        target_link_options(console_shell PRIVATE -municode)
        target_link_libraries(console_shell PRIVATE jotwick_warnings)
        add_dependencies(test_tool_console console_shell)
        # Pseudo consoles: Windows 10 1809 and later.
        target_compile_definitions(test_tool_console PRIVATE NTDDI_VERSION=0x0A000006
            JOTWICK_CONSOLE_SHELL=L"$<TARGET_FILE_NAME:console_shell>")
    endif()
    if(NOT CMAKE_CROSSCOMPILING)
        add_test(NAME tool.demo
            COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo-tool.sh $<TARGET_FILE:jotwick_tool>)
    endif()
endif()

# The synopsis in tools/README.md agrees with the tool's --help, from which its manual page is made.
if(TARGET jotwick_tool AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME tool.readme_agrees_with_help
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:jotwick_tool> -DREADME=${PROJECT_SOURCE_DIR}/tools/README.md
                -P ${PROJECT_SOURCE_DIR}/cmake/check_tool_readme.cmake)
endif()
