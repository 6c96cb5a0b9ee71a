// Temporary names, and the removal of those that killed writers left.
#include "file_temporary.h"

#include "file_rewrite.h"
#include "file_system.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace jotwick::fs {
namespace detail {

native::Path TemporaryPrefix(const native::Path& target) {
    std::string_view base = std::string_view(target).substr(native::NameStart(target));
    base = base.substr(0, native::PrefixOfUnits(base, 200));
    native::Path prefix = ".";
    prefix += base;
    prefix += '.';
    return prefix;
}

native::Path TemporaryName(const native::Path& target) {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t unique = random() ^ (counter.fetch_add(1) << 40);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%llu-%016llx.tmp",
                  static_cast<unsigned long long>(native::ProcessNumber()),
                  static_cast<unsigned long long>(unique));
    return target.substr(0, native::NameStart(target)) + TemporaryPrefix(target) + suffix;
}

std::uint64_t WriterOf(std::string_view rest, std::string_view suffix) noexcept {
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10) return 0;
    const std::string_view unique = rest.substr(dash + 1);
    if (unique.size() != 16 + suffix.size() || !unique.ends_with(suffix)) return 0;
    for (const char c : unique.substr(0, 16)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    std::uint64_t pid = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return pid;
}

} // namespace detail

namespace {

// True when the files `one` and `other` hold the same bytes.
bool SameContent(const native::Path& one, const native::Path& other) {
    const native::File a = native::OpenQuietly(one, false);
    const native::File b = native::OpenQuietly(other, false);
    std::uint64_t size = 0;
    std::uint64_t otherSize = 0;
    if (!a || !b || native::SizeOf(a.Get(), size) != 0 || native::SizeOf(b.Get(), otherSize) != 0 ||
        size != otherSize) {
        return false;
    }
    std::vector<char> left(65536);
    std::vector<char> right(65536);
    for (std::uint64_t done = 0; done < size;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 65536));
        if (detail::ReadAt(a.Get(), left.data(), piece, done) != 0 ||
            detail::ReadAt(b.Get(), right.data(), piece, done) != 0 ||
            std::memcmp(left.data(), right.data(), piece) != 0) {
            return false;
        }
        done += piece;
    }
    return true;
}

} // namespace

std::size_t RemoveStaleTemporaryFiles(std::u16string_view path) noexcept {
    try {
        native::Path target;
        if (!native::ResolveTarget(path, target)) return 0;
        const native::Path directory = target.substr(0, native::NameStart(target));
        const native::Path prefix = detail::TemporaryPrefix(target);
        std::size_t removed = 0;
        native::ListDirectory(directory, [&](std::string_view name) {
            if (!name.starts_with(prefix)) return;
            const std::string_view rest = name.substr(prefix.size());
            const std::uint64_t writer = detail::WriterOf(rest);
            // Earlier versions kept a copy of the new content beside a file that
            // they rewrote in place, ".NAME.PID-UNIQUE.saving": it goes once the
            // file holds it; otherwise it may be the one whole copy of that content.
            const std::uint64_t keeper = writer == 0 ? detail::WriterOf(rest, ".saving") : 0;
            if (writer == 0 && keeper == 0) return;
            // Keep the files of this process and of any process that still runs:
            // a file that its writer has closed before its rename is still that
            // writer's.
            if (native::MayStillRun(writer != 0 ? writer : keeper)) return;
            const native::Path file = directory + std::string(name);
            if (keeper != 0 && !SameContent(file, target)) return;
            if (native::RemoveFile(file)) ++removed;
        });
        return removed;
    } catch (...) {
        return 0;
    }
}

} // namespace jotwick::fs
