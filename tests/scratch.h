// A scratch directory of its own, for the tests, the tool's tests and the fuzz
// targets alike: created with a fresh name that no other run can hold (mkdtemp),
// removed with everything in it when the object goes.
#pragma once

#include "base/text.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <cstring>
#include <random>
#else
#include <stdlib.h> // mkdtemp
#endif

namespace jotwick::testing {

class ScratchDirectory {
public:
    // A new directory named `prefix` and a random suffix inside `base` (the
    // system's temporary directory when empty). Raises std::runtime_error when
    // it cannot be created.
    explicit ScratchDirectory(std::string_view prefix = "jotwick",
                              std::filesystem::path base = {}) {
        if (base.empty()) base = std::filesystem::temp_directory_path();
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (!MakeUnique(pattern))
            throw std::runtime_error("cannot create a directory like " + pattern);
        m_path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path of `name` inside the directory, in UTF-8 and in UTF-16 (as the log takes it).
    std::string File(std::string_view name) const { return (m_path / name).string(); }
    std::u16string File16(std::string_view name) const { return FromUtf8(File(name)); }
    // The names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    // Replaces the trailing XXXXXX of `pattern` and creates that directory.
    static bool MakeUnique(std::string& pattern) {
#ifdef _WIN32
        // No mkdtemp: random suffixes until create_directory makes a new one.
        thread_local std::mt19937 random{std::random_device{}()};
        const std::size_t length = pattern.size();
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (std::size_t i = length - 6; i < length; ++i)
                pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
            std::error_code error;
            if (std::filesystem::create_directory(pattern, error)) return true;
            if (error) return false;
        }
        return false;
#else
        return ::mkdtemp(pattern.data()) != nullptr;
#endif
    }

    std::filesystem::path m_path;
};

} // namespace jotwick::testing
