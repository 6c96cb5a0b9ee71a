# Installs the library into a scratch prefix, then builds and runs a consumer project against it,
# once through the CMake package and once through pkg-config.
if(CMAKE_CROSSCOMPILING)
    return()
endif()
set(consumer_flags "")
if(JOTWICK_SANITIZE)
    set(consumer_flags "-fsanitize=address,undefined")
elseif(JOTWICK_TSAN)
    set(consumer_flags "-fsanitize=thread")
endif()
set(consumer_prefix ${CMAKE_BINARY_DIR}/consumer-prefix)
set(consumer_build ${CMAKE_BINARY_DIR}/consumer-build)
add_test(NAME consumer.install
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${consumer_prefix})
add_test(NAME consumer.cmake_package
    COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS
        sh -c "rm -rf '${consumer_build}' && \
               '${CMAKE_COMMAND}' -S '${CMAKE_CURRENT_SOURCE_DIR}/consumer' -B '${consumer_build}' \
                   -G Ninja -DCMAKE_PREFIX_PATH='${consumer_prefix}' \
                   -DCMAKE_CXX_COMPILER='${CMAKE_CXX_COMPILER}' \
                   -DCMAKE_CXX_FLAGS='${consumer_flags}' >/dev/null && \
               '${CMAKE_COMMAND}' --build '${consumer_build}' && '${consumer_build}/consumer'")
add_test(NAME consumer.pkg_config
    COMMAND sh -c "PKG_CONFIG_PATH='${consumer_prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig' && export PKG_CONFIG_PATH && \
        '${CMAKE_CXX_COMPILER}' -std=c++20 ${consumer_flags} '${CMAKE_CURRENT_SOURCE_DIR}/consumer/consumer.cpp' \
            -o '${CMAKE_BINARY_DIR}/consumer-pc' $(pkg-config --cflags --libs --static jotwick) && \
        '${CMAKE_BINARY_DIR}/consumer-pc'")
set_tests_properties(consumer.install PROPERTIES FIXTURES_SETUP consumer_prefix)
set_tests_properties(consumer.cmake_package consumer.pkg_config PROPERTIES
    FIXTURES_REQUIRED consumer_prefix RESOURCE_LOCK consumer_prefix)
