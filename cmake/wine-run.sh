#!/bin/sh
# wine-run.sh LOADER PROGRAM [ARGS...]: runs a Windows program with Wine's loader and passes on
# its output (standard output and error, in the order written) and its exit status.
#
# The output goes through a file rather than straight to our own streams: a helper that Wine
# starts for the program (a console host for a child it starts without a console, say) inherits
# the program's Unix streams and can outlive it, and a reader of a pipe, such as ctest, would then
# wait for that helper too, however long ago the program ended.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
exit "$status"
