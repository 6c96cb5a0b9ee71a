# cmake -DTOOL=<jotwick> -DHELP2MAN=<help2man> -DOUT=<jotwick.1> -P man_page.cmake (also writes OUT.gz)
#
# The manual page of the tool, made from the tool's own texts: help2man turns `jotwick --help`
# and `jotwick --version` into the page, and a section "SUBCOMMANDS" holds each subcommand's
# `--help` as the tool prints it.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\nSubcommands:\n(.*)\n\n" listed "${help}")
string(REGEX MATCHALL "\n  ([a-z]+) " names "\n${CMAKE_MATCH_1}")

set(include "[SUBCOMMANDS]\n")
foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    execute_process(COMMAND ${TOOL} ${name} --help OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
    # The exit status closes every subcommand's text; the page says it once.
    string(REGEX REPLACE "\n*Exit status:[^\n]*\n*$" "" text "${text}")
    # roff: a backslash is written \e; a line that starts with "." or "'" is escaped.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(APPEND include ".SS ${name}\n.nf\n${text}\n.fi\n")
endforeach()
string(APPEND include "[SEE ALSO]\nThe JSON form of a log and the details of each subcommand: tools/README.md in the Jotwick sources.\n")
file(WRITE ${OUT}.include "${include}")

execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 "--name=store texts and files in a Jotwick log"
            --include=${OUT}.include --output=${OUT} ${TOOL}
    COMMAND_ERROR_IS_FATAL ANY)
# Installed compressed, as manual pages are on Debian (-n: no file name or time inside).
execute_process(COMMAND gzip -n -9 -f -k ${OUT} COMMAND_ERROR_IS_FATAL ANY)
