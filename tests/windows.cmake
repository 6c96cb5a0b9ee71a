# The COM client of Jotwick.dll, for the Windows builds. It sits beside the DLL and is run by
# scripts/test-windows-com.sh once the DLL is registered, not by CTest.
if(WIN32 AND TARGET jotwick_component)
    add_executable(com_client ${CMAKE_CURRENT_LIST_DIR}/windows/com_client.cpp)
    target_include_directories(com_client PRIVATE ${PROJECT_SOURCE_DIR}/component)
    target_include_directories(com_client SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    target_compile_definitions(com_client PRIVATE UNICODE _UNICODE)
    target_link_libraries(com_client PRIVATE jotwick_warnings GTest::gtest GTest::gtest_main
                          ole32 oleaut32 uuid advapi32 psapi version)
    set_target_properties(com_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/component)
    add_dependencies(com_client jotwick_component)
endif()

# A client that binds late, by name alone, with no header of the component; both clients again,
# registration-free (they activate Jotwick.sxs.manifest and need an empty registry); and the
# check of the registry contents that regsvr32 leaves in each scope.
if(WIN32 AND TARGET jotwick_component)
    add_executable(regfree_client ${CMAKE_CURRENT_LIST_DIR}/windows/com_client.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/windows/late_client.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/windows/regfree_context.cpp)
    add_executable(late_client ${CMAKE_CURRENT_LIST_DIR}/windows/late_client.cpp)
    add_executable(registry_client ${CMAKE_CURRENT_LIST_DIR}/windows/registry_client.cpp)
    foreach(client regfree_client registry_client)
        target_include_directories(${client} PRIVATE ${PROJECT_SOURCE_DIR}/component)
        target_include_directories(${client} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    endforeach()
    foreach(client regfree_client late_client registry_client)
        target_compile_definitions(${client} PRIVATE UNICODE _UNICODE)
        target_link_libraries(${client} PRIVATE jotwick_warnings GTest::gtest GTest::gtest_main
                              ole32 oleaut32 uuid advapi32 psapi version)
        set_target_properties(${client} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/component)
        add_dependencies(${client} jotwick_component)
    endforeach()
endif()

# The Windows twin of bench/load_timer: ILog's Load through Jotwick.dll, for
# bench/bench_windows_load.sh.
if(WIN32 AND TARGET jotwick_component)
    add_executable(load_timer ${PROJECT_SOURCE_DIR}/bench/load_timer.cpp)
    target_include_directories(load_timer SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    target_link_libraries(load_timer PRIVATE jotwick_warnings ole32 oleaut32 uuid shell32)
    set_target_properties(load_timer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/component)
    add_dependencies(load_timer jotwick_component)
endif()
