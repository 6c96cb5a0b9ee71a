# Header-only libraries that Debian installs for the build machine serve the cross builds too.
#
# jotwick_build_machine_headers(VAR INCLUDE_DIR NAME...) sets VAR to a directory in the build tree
# that holds only the entries NAME... of the build machine's include directory INCLUDE_DIR (as
# links), so that putting VAR on a cross build's search path does not put the build machine's C
# library headers before the target's.
function(jotwick_build_machine_headers var include_dir)
    set(only ${CMAKE_CURRENT_BINARY_DIR}/build-machine-include)
    file(MAKE_DIRECTORY ${only})
    foreach(name IN LISTS ARGN)
        file(CREATE_LINK ${include_dir}/${name} ${only}/${name} SYMBOLIC)
    endforeach()
    set(${var} ${only} PARENT_SCOPE)
endfunction()
