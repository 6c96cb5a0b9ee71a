# The layers of the library. Each folder of the library is a static library,
# jotwick_<folder>, whose include path shows that folder alone, as
# "<folder>/name.h": a source file sees the headers of its own layer and of the
# layers its target links, and a file that includes across the layer table does
# not compile. The installed library, jotwick, is built from the layers' objects.

set(JOTWICK_LAYER_INCLUDE_DIR ${PROJECT_BINARY_DIR}/layers)

# jotwick_add_layer(<folder>): the target jotwick_<folder>, for the folder's own
# CMakeLists to give its sources and dependencies.
function(jotwick_add_layer folder)
    set(target jotwick_${folder})
    # A directory that holds only a link to the folder.
    set(include_dir ${JOTWICK_LAYER_INCLUDE_DIR}/${folder})
    file(MAKE_DIRECTORY ${include_dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${include_dir}/${folder} SYMBOLIC)

    add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${include_dir}>)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_link_libraries(${target} PRIVATE jotwick_warnings)
    # Only what carries JOTWICK_API leaves a shared library.
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        POSITION_INDEPENDENT_CODE ON)
    set_property(GLOBAL APPEND PROPERTY JOTWICK_LAYERS ${target})
endfunction()

# jotwick_public_headers(<folder> <header>...): adds headers of a layer to the
# installed API, which is this list and nothing else. Built against in the tree
# or installed, they are reached the same way, as <jotwick/<folder>/name.h>.
set(JOTWICK_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/public)
function(jotwick_public_headers folder)
    set(include_dir ${JOTWICK_PUBLIC_INCLUDE_DIR})
    file(MAKE_DIRECTORY ${include_dir}/jotwick)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${include_dir}/jotwick/${folder} SYMBOLIC)
    list(TRANSFORM ARGN PREPEND ${include_dir}/jotwick/${folder}/)
    target_sources(jotwick PUBLIC FILE_SET HEADERS BASE_DIRS ${include_dir} FILES ${ARGN})
endfunction()

# Builds jotwick from the objects of every layer, with the libraries those link
# outside the project.
#
# A layer's headers reach the layers that it shows its users by relative includes
# ("../base/export.h", as the installed tree has them). Its include directory
# links those folders too, beside its own: Ninja reads the included path without
# following the link (layers/log/base/export.h), and a dependency that is no
# file would rebuild every object that includes the header on every build.
function(jotwick_assemble_library)
    get_property(layers GLOBAL PROPERTY JOTWICK_LAYERS)
    foreach(layer ${layers})
        get_target_property(shown ${layer} INTERFACE_LINK_LIBRARIES)
        foreach(dependency ${shown})
            if(dependency IN_LIST layers)
                string(REGEX REPLACE "^jotwick_" "" folder ${layer})
                string(REGEX REPLACE "^jotwick_" "" shown_folder ${dependency})
                file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${shown_folder}
                     ${JOTWICK_LAYER_INCLUDE_DIR}/${folder}/${shown_folder} SYMBOLIC)
            endif()
        endforeach()
        target_sources(jotwick PRIVATE $<TARGET_OBJECTS:${layer}>)
        get_target_property(dependencies ${layer} LINK_LIBRARIES)
        foreach(dependency ${dependencies})
            if(NOT dependency IN_LIST layers AND NOT dependency STREQUAL "jotwick_warnings")
                target_link_libraries(jotwick PRIVATE ${dependency})
            endif()
        endforeach()
    endforeach()
endfunction()
