# cmake -DOUT=<file> -DHEAD=<file> "-DPARTS=<name>|<where it is>|<licence file>;..." -P licenses.cmake
#
# Writes the licences of a release into one file: HEAD (Jotwick's own part, configured with the
# project's version), then for each part that ends up in the release its name, where it is in
# the release, and the whole licence file that Debian ships with it (the copyright file of the
# Debian package whose sources were built in). Fails when a licence file is missing.
cmake_minimum_required(VERSION 3.25)

file(READ ${HEAD} text)
foreach(part IN LISTS PARTS)
    string(REPLACE "|" ";" fields "${part}")
    list(GET fields 0 name)
    list(GET fields 1 where)
    list(GET fields 2 licence)
    if(NOT EXISTS ${licence})
        message(FATAL_ERROR "No licence file for ${name}: ${licence}")
    endif()
    file(READ ${licence} licence_text)
    string(APPEND text "\n\n==== ${name}: ${where}\n(${licence})\n\n${licence_text}")
endforeach()
file(WRITE ${OUT} "${text}")
