// What the POSIX files of the file system share beyond file_native.h.
#pragma once

#include "file_native.h"

#include <string_view>

namespace jotwick::fs::native {

// Where a write to a path goes: a descriptor of this process, or the file
// that symbolic links lead to (which need not exist).
struct Destination {
    Path file;
    int descriptor = -1;
};

// Follows the symbolic links from `native` (named `path` by the caller);
// raises a file error for a loop.
Destination FollowLinks(Path native, std::u16string_view path);

// The directory part of `path` for opening ("." when it has none).
Path DirectoryOf(const Path& path);

// Raises the file error `err` of the directory that refused to make a file
// beside `file` (named `path` by the caller): "Permission denied: /srv (the
// directory of /srv/log.xml)".
[[noreturn]] void RaiseDirectoryRefusal(int err, const Path& file, std::u16string_view path);

} // namespace jotwick::fs::native
