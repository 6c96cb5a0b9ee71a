// The temporary files that saves make beside their target: ".NAME.PID-UNIQUE.tmp".
// The process number tells a later writer whether the file's writer still runs.
#pragma once

#include "file_native.h"

#include <cstdint>
#include <string_view>

namespace jotwick::fs::detail {

// ".NAME." for the temporary files beside `target`: at most 200 units of NAME,
// which keeps the whole name within the usual limit of 255 for a directory entry.
native::Path TemporaryPrefix(const native::Path& target);

// A new name for a temporary file beside `target` that no other writer picks.
native::Path TemporaryName(const native::Path& target);

// The writer's process number in a temporary file's name after its prefix
// ("PID-16 hex digits" and `suffix`); 0 when the rest is not of that form.
std::uint64_t WriterOf(std::string_view rest, std::string_view suffix = ".tmp") noexcept;

// Calls `create(name)` with new temporary names beside `target` until it answers
// anything but a taken name (0 when it made the file), at most 101 times; answers
// that, with the name last tried in `name`.
template <class Create>
native::Error CreateTemporary(const native::Path& target, native::Path& name, Create create) {
    for (int attempt = 0;; ++attempt) {
        name = TemporaryName(target);
        const native::Error error = create(name);
        if (error == 0 || !native::NameTaken(error) || attempt == 100) return error;
    }
}

} // namespace jotwick::fs::detail
