# Installs the library into a scratch prefix, then builds and runs a consumer project against it,
# once through the CMake package and once through pkg-config; the consumer sets no language
# standard of its own. This is done for a static and for a shared library: the one this tree
# builds, and the other from a build of the library alone beside it. Last, a host builds Jotwick
# from this source tree inside its own build.
# These check what is installed and how a host finds it, which no sanitizer changes: they run in
# the plain builds only, where they do not build the library twice more under instrumentation.
# The two builds of the library made here have no build type, a host's default: what they check
# does not depend on optimisation, and unoptimised they take a third less processor time.
if(CMAKE_CROSSCOMPILING OR JOTWICK_SANITIZE OR JOTWICK_TSAN)
    return()
endif()

foreach(kind static shared)
    set(prefix ${CMAKE_BINARY_DIR}/consumer-${kind}-prefix)
    set(build ${CMAKE_BINARY_DIR}/consumer-${kind}-build)
    if(kind STREQUAL "shared")
        set(shared ON)
    else()
        set(shared OFF)
    endif()
    if((shared AND BUILD_SHARED_LIBS) OR (NOT shared AND NOT BUILD_SHARED_LIBS))
        add_test(NAME consumer.${kind}.install
            COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${prefix})
    else()
        set(library_build ${CMAKE_BINARY_DIR}/consumer-${kind}-library)
        add_test(NAME consumer.${kind}.install
            COMMAND sh -c "rm -rf '${library_build}' && \
                '${CMAKE_COMMAND}' -S '${PROJECT_SOURCE_DIR}' -B '${library_build}' -G Ninja \
                    -DBUILD_SHARED_LIBS=${shared} -DCMAKE_BUILD_TYPE= \
                    -DCMAKE_CXX_COMPILER='${CMAKE_CXX_COMPILER}' \
                    -DJOTWICK_TESTS=OFF -DJOTWICK_TOOLS=OFF -DJOTWICK_BENCHMARKS=OFF \
                    -DJOTWICK_EXAMPLES=OFF -DJOTWICK_PYTHON=OFF >/dev/null && \
                '${CMAKE_COMMAND}' --build '${library_build}' --parallel 4 && \
                '${CMAKE_COMMAND}' --install '${library_build}' --prefix '${prefix}'")
    endif()
    add_test(NAME consumer.${kind}.cmake_package
        COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS
            sh -c "rm -rf '${build}' && \
                   '${CMAKE_COMMAND}' -S '${CMAKE_CURRENT_SOURCE_DIR}/consumer' -B '${build}' \
                       -G Ninja -DCMAKE_PREFIX_PATH='${prefix}' \
                       -DCMAKE_CXX_COMPILER='${CMAKE_CXX_COMPILER}' >/dev/null && \
                   '${CMAKE_COMMAND}' --build '${build}' && '${build}/consumer'")
    add_test(NAME consumer.${kind}.pkg_config
        COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS
            sh -c "PKG_CONFIG_PATH='${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig' && export PKG_CONFIG_PATH && \
            '${CMAKE_CXX_COMPILER}' '${CMAKE_CURRENT_SOURCE_DIR}/consumer/consumer.cpp' \
                -o '${CMAKE_BINARY_DIR}/consumer-${kind}-pc' \
                $(pkg-config --cflags --libs jotwick) && \
            LD_LIBRARY_PATH='${prefix}/${CMAKE_INSTALL_LIBDIR}' '${CMAKE_BINARY_DIR}/consumer-${kind}-pc'")
    set_tests_properties(consumer.${kind}.install PROPERTIES FIXTURES_SETUP consumer_${kind})
    set_tests_properties(consumer.${kind}.cmake_package consumer.${kind}.pkg_config PROPERTIES
        FIXTURES_REQUIRED consumer_${kind} RESOURCE_LOCK consumer_${kind})
endforeach()

# The shared library exports the jotwick namespace and nothing else, none of the
# private state of its classes, and names itself by the major version.
set(shared_library ${CMAKE_BINARY_DIR}/consumer-shared-prefix/${CMAKE_INSTALL_LIBDIR}/libjotwick.so)
add_test(NAME consumer.shared.exports
    COMMAND sh -c "objdump -p '${shared_library}' | grep -qx ' *SONAME *libjotwick\\.so\\.${PROJECT_VERSION_MAJOR}' || \
                       { echo 'no SONAME libjotwick.so.${PROJECT_VERSION_MAJOR}'; exit 1; }
                   others=$(nm -D --defined-only --demangle '${shared_library}' | cut -d' ' -f3- | \
                       grep -Ev '^((typeinfo|typeinfo name|vtable) for )?jotwick::') || true
                   [ -z \"$others\" ] || { echo \"exported beside jotwick:\"; echo \"$others\"; exit 1; }
                   private=$(nm -D --defined-only --demangle '${shared_library}' | cut -d' ' -f3- | \
                       grep -E '::(State|Impl)::|[{]lambda') || true
                   [ -z \"$private\" ] || { echo \"private state exported:\"; echo \"$private\"; exit 1; }
                   nm -D --defined-only '${shared_library}' | grep -q . || { echo 'nothing exported'; exit 1; }")
set_tests_properties(consumer.shared.exports PROPERTIES FIXTURES_REQUIRED consumer_shared)

# A host that builds Jotwick inside its own build (add_subdirectory) with the development switches
# at their defaults, which leave out everything but the library.
set(subdirectory_build ${CMAKE_BINARY_DIR}/consumer-subdirectory-build)
add_test(NAME consumer.subdirectory
    COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS
        sh -c "rm -rf '${subdirectory_build}' && \
               '${CMAKE_COMMAND}' -S '${CMAKE_CURRENT_SOURCE_DIR}/consumer-subdirectory' \
                   -B '${subdirectory_build}' -G Ninja -DJOTWICK_SOURCE_DIR='${PROJECT_SOURCE_DIR}' \
                   -DCMAKE_CXX_COMPILER='${CMAKE_CXX_COMPILER}' >/dev/null && \
               '${CMAKE_COMMAND}' --build '${subdirectory_build}' --parallel 4 && \
               '${subdirectory_build}/consumer'")
