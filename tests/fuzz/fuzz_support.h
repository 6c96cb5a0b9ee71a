// Shared pieces of the fuzz targets: a scratch directory, whole-file helpers,
// and a check that stops the run with a readable reason.
#pragma once

#include "../scratch.h"
#include "base/text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace jotwick::fuzz {

// Stops the run (libFuzzer then saves the input) when `condition` is false.
inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Where the scratch directory goes: TMPDIR when set; otherwise memory when
// there is a tmpfs (Save flushes every file to disk, which would slow each run
// down several times).
inline std::filesystem::path ScratchBase() {
    std::error_code ignored;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ignored))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// The one scratch directory of the process.
inline const testing::ScratchDirectory& Scratch() {
    static const testing::ScratchDirectory directory("jotwick-fuzz", ScratchBase());
    return directory;
}

inline void WriteFile(const std::u16string& path, std::string_view bytes) {
    std::ofstream out(ToUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out.flush()), "writing a scratch file");
}

inline std::string ReadFile(const std::u16string& path) {
    std::ifstream in(ToUtf8(path), std::ios::binary);
    Check(static_cast<bool>(in), "opening a scratch file");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace jotwick::fuzz
