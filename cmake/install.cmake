# Installs the library, its public headers, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS jotwick EXPORT JotwickTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Jotwick)
install(EXPORT JotwickTargets NAMESPACE Jotwick:: DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/JotwickConfig.cmake.in
    ${PROJECT_BINARY_DIR}/JotwickConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/JotwickConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/JotwickConfig.cmake ${PROJECT_BINARY_DIR}/JotwickConfigVersion.cmake
    DESTINATION ${config_dir})

get_target_property(jotwick_pc_requires jotwick JOTWICK_PC_REQUIRES)
if(NOT jotwick_pc_requires)
    set(jotwick_pc_requires "")
endif()
# A static library needs what it links with in every link, so that a plain
# `pkg-config --libs` serves it; a shared one links it itself.
if(BUILD_SHARED_LIBS)
    set(jotwick_pc_requires_field Requires.private)
else()
    set(jotwick_pc_requires_field Requires)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/jotwick.pc.in ${PROJECT_BINARY_DIR}/jotwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/jotwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
