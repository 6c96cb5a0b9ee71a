# The COM client of Jotwick.dll, for the Windows builds, which sits beside the DLL and is run by
# scripts/test-windows-com.sh once the DLL is registered, not by CTest; a client that binds late,
# by name alone, with no header of the component; both clients again, registration-free (they
# activate Jotwick.sxs.manifest and need an empty registry); and the check of the registry
# contents that regsvr32 leaves in each scope. Each client's code is compiled once, for its own
# program and for the registration-free one.
if(WIN32 AND TARGET jotwick_component)
    add_library(com_client_code OBJECT ${CMAKE_CURRENT_LIST_DIR}/windows/com_client.cpp)
    add_library(late_client_code OBJECT ${CMAKE_CURRENT_LIST_DIR}/windows/late_client.cpp)
    add_executable(com_client)
    target_link_libraries(com_client PRIVATE com_client_code)
    add_executable(late_client)
    target_link_libraries(late_client PRIVATE late_client_code)
    add_executable(regfree_client ${CMAKE_CURRENT_LIST_DIR}/windows/regfree_context.cpp)
    target_link_libraries(regfree_client PRIVATE com_client_code late_client_code)
    add_executable(registry_client ${CMAKE_CURRENT_LIST_DIR}/windows/registry_client.cpp)
    set(com_libraries GTest::gtest GTest::gtest_main ole32 oleaut32 uuid advapi32 psapi version)
    foreach(code com_client_code regfree_client registry_client)
        target_include_directories(${code} PRIVATE ${PROJECT_SOURCE_DIR}/component)
        target_include_directories(${code} SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    endforeach()
    foreach(code com_client_code late_client_code regfree_client registry_client)
        target_compile_definitions(${code} PRIVATE UNICODE _UNICODE)
        target_link_libraries(${code} PRIVATE jotwick_warnings jotwick_test_code ${com_libraries})
    endforeach()
    foreach(client com_client late_client regfree_client registry_client)
        target_link_libraries(${client} PRIVATE ${com_libraries})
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

# The COM object's out-of-memory paths: the component's code (but its exports) linked into a
# program whose operator new fails the allocation it chooses. Run beside Jotwick.dll by
# scripts/test-windows-com.sh.
if(WIN32 AND TARGET jotwick_component)
    add_executable(component_memory ${CMAKE_CURRENT_LIST_DIR}/windows/component_memory.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/failing_allocation.cpp)
    target_include_directories(component_memory PRIVATE ${PROJECT_SOURCE_DIR}/component
                               ${CMAKE_CURRENT_LIST_DIR})
    target_include_directories(component_memory SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/component/generated)
    target_compile_definitions(component_memory PRIVATE UNICODE _UNICODE)
    target_link_libraries(component_memory PRIVATE jotwick_component_code jotwick_log
                          jotwick_warnings GTest::gtest GTest::gtest_main ole32 oleaut32 uuid
                          advapi32)
    set_target_properties(component_memory PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/component)
    add_dependencies(component_memory jotwick_component)
endif()
