// Rewriting a file in place through a journal at its own end, for a target
// that cannot be renamed over.
//
// A rewrite cut short at any point must leave a file that loads as the old
// content or the new one, or not at all until the next writer finishes it. So
// the new content goes first to the file's own end, as a journal:
//
//     [old content, O bytes][hole][journal: new content, N bytes, at J][record]
//
// J lies past both O and N, so the copy to the front never overwrites the
// journal. The record (64 bytes, the file's last) tells O, J and N and whether
// the journal is whole; its NUL bytes keep any XML parser from taking the file
// while it is there. The steps, each synced before the next:
//  1. the record, "staged": from here the file does not load;
//  2. the journal;
//  3. the record says "complete";
//  4. the new content over the front;
//  5. the file cut to N bytes: it loads as the new content.
// Cut short in 1 or 2, the file is cut back to its old O bytes; in 3 to 5, the
// copy is done again from the journal (FinishRewrite). Writers of one file in
// place take turns through a lock on the file itself (a lock of its open file,
// which the tool's lock on LOG.lock does not meet).
#pragma once

#include "file_native.h"

#include <cstddef>
#include <cstdint>

namespace jotwick::fs::detail {

// A rewrite in place as its record tells it.
struct Rewrite {
    std::uint64_t oldSize = 0;
    std::uint64_t journal = 0;
    std::uint64_t newSize = 0;
    bool complete = false;
};

// Reads exactly `size` bytes at `offset` (native::EndedEarly when the file ends first).
native::Error ReadAt(native::Handle file, char* data, std::size_t size,
                     std::uint64_t offset) noexcept;

// The rewrite that the record at the end of `file` tells of; false when there is none.
bool FindRewrite(native::Handle file, Rewrite& rewrite) noexcept;

// Rewrites the file open for reading and writing at `target` in place with the
// whole of the file open at `source`. A failure before the journal is complete
// leaves the old content.
native::Error RewriteInPlace(native::Handle target, native::Handle source) noexcept;

} // namespace jotwick::fs::detail
