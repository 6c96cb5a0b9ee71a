# The COM client of Jotwick.dll, for the Windows builds. It sits beside the DLL and is run by
# scripts/test-windows-com.sh once the DLL is registered, not by CTest.
if(WIN32 AND TARGET jotwick_component)
    add_executable(com_client ${CMAKE_CURRENT_LIST_DIR}/windows/com_client.cpp)
    target_include_directories(com_client PRIVATE ${PROJECT_SOURCE_DIR}/component)
    target_include_directories(com_client SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    target_compile_definitions(com_client PRIVATE UNICODE _UNICODE)
    target_link_libraries(com_client PRIVATE jotwick_warnings jotwick_test_code GTest::gtest GTest::gtest_main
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
        target_link_libraries(${client} PRIVATE jotwick_warnings jotwick_test_code GTest::gtest GTest::gtest_main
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

# The COM object's out-of-memory paths: the component's sources (but its exports) linked into a
# program whose operator new fails the allocation it chooses. Run beside Jotwick.dll by
# scripts/test-windows-com.sh.
if(WIN32 AND TARGET jotwick_component)
    get_target_property(component_sources jotwick_component SOURCES)
    list(FILTER component_sources INCLUDE REGEX "^[a-z_]+\\.cpp$")
    list(REMOVE_ITEM component_sources dllmain.cpp)
    list(TRANSFORM component_sources PREPEND ${PROJECT_SOURCE_DIR}/component/)
    add_executable(component_memory ${CMAKE_CURRENT_LIST_DIR}/windows/component_memory.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/failing_allocation.cpp ${component_sources})
    target_include_directories(component_memory PRIVATE ${PROJECT_SOURCE_DIR}/component
                               ${CMAKE_CURRENT_LIST_DIR})
    target_include_directories(component_memory SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    target_compile_definitions(component_memory PRIVATE UNICODE _UNICODE)
    target_link_libraries(component_memory PRIVATE jotwick_log jotwick_warnings GTest::gtest
                          GTest::gtest_main ole32 oleaut32 uuid advapi32)
    set_target_properties(component_memory PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/component)
    add_dependencies(component_memory jotwick_component)
endif()
