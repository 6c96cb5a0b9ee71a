// Fixtures for the log tests: a log whose message boxes are recorded, and a
// scratch directory with small file helpers.
#pragma once

#include "helpers.h"
#include "log/ilog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <cstring>
#include <random>
// Windows has no mkdtemp: the same, from a random suffix and create_directory.
inline char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; length >= 6 && attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i)
            pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        std::error_code error;
        if (std::filesystem::create_directory(pattern, error)) return pattern;
        if (error) return nullptr;
    }
    return nullptr;
}
#endif

namespace jotwick::testing {

// An ILog whose message boxes are kept in `boxes` instead of being shown.
struct RecordingLog {
    ILog log;
    std::vector<std::u16string> boxes;

    RecordingLog() {
        log.SetMessageHandler([this](std::u16string_view text) { boxes.emplace_back(text); });
    }
    // The boxes shown so far, as UTF-8; clears the record.
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> texts;
        for (const auto& box : boxes)
            texts.push_back(U8(box));
        boxes.clear();
        return texts;
    }
    // The names of the text (or binary) section's children, by enumeration.
    std::vector<std::string> TextTags() { return Enumerate(false); }
    std::vector<std::string> BinaryTags() { return Enumerate(true); }

private:
    std::vector<std::string> Enumerate(bool binary) {
        std::vector<std::string> names;
        for (std::u16string name = binary ? log.GetFirstBinaryTag() : log.GetFirstTextTag();
             !name.empty(); name = binary ? log.GetNextBinaryTag() : log.GetNextTextTag()) {
            names.push_back(U8(name));
        }
        return names;
    }
};

// A directory of its own for one test, removed with everything in it afterwards.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jotwick-log-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
        m_path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path of `name` inside the directory, in UTF-8 and in UTF-16.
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
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log as saved to a file.
inline std::string SavedText(ILog& log, const ScratchDirectory& scratch) {
    const std::string path = scratch.File("saved-for-inspection.xml");
    log.Save(FromUtf8(path));
    return ReadBytes(path);
}

} // namespace jotwick::testing
