# The Debian package (JOTWICK_DEB, the preset "deb"): CPack's DEB generator packs what
# `cmake --install` installs under /usr (the shared library, the headers, the CMake package, the
# pkg-config file, the tool and its manual page, the Python package for Debian's python3) with
# a copyright file naming the licence of each part. dpkg-shlibdeps derives the dependencies from
# what the binaries link; the Python package adds Debian's python3 of the version it was built
# for. `cpack --preset deb` writes build/deb/package/jotwick_<version>_<architecture>.deb.
option(JOTWICK_DEB "Configure the Debian package (cpack --preset deb)" OFF)
if(NOT JOTWICK_DEB)
    return()
endif()
if(NOT BUILD_SHARED_LIBS OR NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package holds the shared library under /usr: configure it with the preset deb")
endif()
set(jotwick_package_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/jotwick)

# The copyright file: Jotwick's part, then each library built into the package or linked by it.
set(jotwick_parts "expat|the XML reader, linked as libexpat.so.1 from Debian's libexpat1|/usr/share/doc/libexpat1/copyright"
    "xxHash|compiled into the library from Debian's libxxhash-dev (the digests of stored files left in a log's file)|/usr/share/doc/libxxhash-dev/copyright")
if(TARGET jotwick_tool)
    list(APPEND jotwick_parts
        "CLI11|compiled into /usr/bin/jotwick (its command line)|/usr/share/doc/libcli11-dev/copyright"
        "RapidJSON|compiled into /usr/bin/jotwick (export and import)|/usr/share/doc/rapidjson-dev/copyright")
endif()
if(TARGET jotwick_python)
    list(APPEND jotwick_parts "pybind11|compiled into the Python module jotwick._jotwick|/usr/share/doc/pybind11-dev/copyright")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -DOUT=${PROJECT_BINARY_DIR}/copyright -DHEAD=${PROJECT_BINARY_DIR}/copyright-head
            "-DPARTS=${jotwick_parts}" -P ${PROJECT_SOURCE_DIR}/cmake/licenses.cmake
    COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${jotwick_package_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jotwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The ILog library (libjotwick.so.${PROJECT_VERSION_MAJOR}) with its headers, CMake package and "
    "pkg-config file, the jotwick command-line tool, and the Python package jotwick for Debian's python3.")
set(CPACK_PACKAGE_CONTACT "The Jotwick developers <jotwick@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
get_property(jotwick_python_version GLOBAL PROPERTY JOTWICK_PYTHON_VERSION)
if(jotwick_python_version)
    # The module is built for this python3 alone; byte-compiled on installation, its caches
    # removed before removal, as Debian's Python packages do.
    string(REPLACE "." ";" jotwick_python_parts ${jotwick_python_version})
    list(GET jotwick_python_parts 0 jotwick_python_major)
    list(GET jotwick_python_parts 1 jotwick_python_minor)
    math(EXPR jotwick_python_next "${jotwick_python_minor} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "python3 (>= ${jotwick_python_version}~), python3 (<< ${jotwick_python_major}.${jotwick_python_next})")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm)
endif()
include(CPack)
