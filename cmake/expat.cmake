# expat for the Windows builds: Debian's expat source package with Debian's patches, compiled
# with expat's own CMake project as a static library, so that Jotwick.dll parses as the Linux
# build does and still needs only Windows' own DLLs. scripts/expat-source.sh fetches and
# unpacks the source on first use. Defines the target `expat`.
set(JOTWICK_EXPAT_SOURCE ${PROJECT_SOURCE_DIR}/build/expat-source CACHE PATH
    "Debian's expat source package, unpacked with its patches applied")
if(NOT EXISTS ${JOTWICK_EXPAT_SOURCE}/expat/CMakeLists.txt)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/expat-source.sh ${JOTWICK_EXPAT_SOURCE}
                    RESULT_VARIABLE jotwick_expat_fetched)
    if(NOT jotwick_expat_fetched EQUAL 0 OR NOT EXISTS ${JOTWICK_EXPAT_SOURCE}/expat/CMakeLists.txt)
        message(FATAL_ERROR "No expat sources in ${JOTWICK_EXPAT_SOURCE}: "
                            "bash scripts/expat-source.sh ${JOTWICK_EXPAT_SOURCE} fetches them")
    endif()
endif()
file(STRINGS ${JOTWICK_EXPAT_SOURCE}/.debian-version jotwick_expat_version LIMIT_COUNT 1)
message(STATUS "expat: Debian source package ${jotwick_expat_version}, built static")

# What the document layer relies on, as the Linux build has it: namespace processing, UTF-8
# texts, the DTD code that carries the entity-expansion protection, and the library alone.
set(EXPAT_SHARED_LIBS OFF)
set(EXPAT_NS ON)
set(EXPAT_DTD ON)
set(EXPAT_CHAR_TYPE char)
set(EXPAT_CONTEXT_BYTES 1024)
foreach(part TOOLS EXAMPLES TESTS DOCS FUZZERS PKGCONFIG)
    set(EXPAT_BUILD_${part} OFF)
endforeach()
set(EXPAT_ENABLE_INSTALL OFF)
add_subdirectory(${JOTWICK_EXPAT_SOURCE}/expat ${CMAKE_BINARY_DIR}/expat EXCLUDE_FROM_ALL)

# expat's CMake writes a bare "#define XML_DTD", but the patched sources also test
# "#if XML_DTD == 1", as the autotools build that Debian uses defines it.
set(jotwick_expat_config ${CMAKE_BINARY_DIR}/expat/expat_config.h)
file(READ ${jotwick_expat_config} jotwick_expat_text)
string(REGEX REPLACE "#define XML_DTD[ \t]*\n" "#define XML_DTD 1\n" jotwick_expat_fixed
       "${jotwick_expat_text}")
if(NOT jotwick_expat_fixed MATCHES "#define XML_DTD 1\n")
    message(FATAL_ERROR "${jotwick_expat_config} does not define XML_DTD")
endif()
if(NOT jotwick_expat_fixed STREQUAL jotwick_expat_text)
    file(WRITE ${jotwick_expat_config} "${jotwick_expat_fixed}")
endif()

# The library is static: its archive goes with Jotwick's own in an installed package.
install(TARGETS expat EXPORT JotwickTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
