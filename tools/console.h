// The tool's edge to the system it runs on: the command line as UTF-8, the
// standard streams as bytes, and the terminal. One implementation per platform
// (console_posix.cpp, console_win32.cpp) over what is the same everywhere
// (console.cpp); nothing else in the tool needs to know which.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace jotwick::tool::console {

// Readies the standard streams: on Windows they carry bytes as they are (no
// line-break translation, no end at Ctrl+Z); on POSIX a stream that the
// caller closed keeps its number taken (reading or writing it fails as
// before), so that no file the tool opens later becomes standard input or
// output. Call once, before any I/O.
void Prepare() noexcept;

// True when the tool was started with standard input closed.
bool InputClosed() noexcept;

// The program's arguments, the program's name first, each as UTF-8. On Windows
// they are read as UTF-16 from the system and `argv` is not used. False, with
// the reason in `problem`, when an argument is not well-formed text (a lone
// surrogate on Windows; bytes that are not UTF-8 are let through on POSIX and
// checked with the rest of the command line).
bool Arguments(int argc, const char* const* argv, std::vector<std::string>& arguments,
               std::string& problem);

// Writes `utf8` to `stream` (stdout or stderr) and flushes it; false when that failed.
// A console is written through its wide interface, so that every character shows
// as itself; a pipe or a file receives the UTF-8 bytes.
bool Write(std::FILE* stream, std::string_view utf8);

// Appends all of standard input to `bytes`; false, with the system's reason in
// `problem`, when it could not be read. The tool's one reader of standard input.
// Text typed at a Windows console (ended by Ctrl+Z) arrives as UTF-8, as it does
// through a pipe; a lone surrogate typed there arrives in its three-byte form,
// which no UTF-8 check accepts.
bool ReadAll(std::string& bytes, std::string& problem);

// Appends the rest of `stream`'s bytes to `bytes`, as ReadAll does for a pipe or a
// file (console.cpp, the same on every platform).
bool ReadStream(std::FILE* stream, std::string& bytes, std::string& problem);

// True when `stream` (stdout or stderr) is a terminal or console.
bool IsTerminal(std::FILE* stream) noexcept;

// The name through which a file written by name reaches standard output
// ("/dev/stdout", at the stream's own position), or "" where standard output
// has none (Windows): there its bytes go through Write.
std::string_view OutputName() noexcept;

} // namespace jotwick::tool::console
