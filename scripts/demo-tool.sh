#!/usr/bin/env bash
# Shows the jotwick tool at work on a new log in a scratch directory.
# Usage: bash scripts/demo-tool.sh path/to/jotwick
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tool under its own name, so that the printed commands read as typed.
jotwick() { "$tool" "$@"; }

# Prints a command, then runs it.
run() {
    printf '$'
    printf ' %q' "$@"
    printf '\n'
    "$@"
}

printf 'scanned page\n' >front.txt
run jotwick set log.xml note 'hello from the demo'
printf 'two lines\r\nof text\r\n' >letter.txt
echo "\$ jotwick set log.xml letters/first - <letter.txt"
jotwick set log.xml letters/first - <letter.txt
run jotwick put log.xml scans/front front.txt
run jotwick tags log.xml
run jotwick tags log.xml --binary
run jotwick show log.xml
echo "\$ jotwick get log.xml note"
jotwick get log.xml note
echo
run jotwick extract log.xml scans/front copy.txt
run cmp front.txt copy.txt
echo "(the extracted file is identical)"
echo "\$ jotwick get log.xml missing   # fails: exit status 1"
jotwick get log.xml missing 2>&1 || echo "(exit status $?)"
