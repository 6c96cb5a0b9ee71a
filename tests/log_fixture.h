// Fixtures for the log tests: a log whose message boxes are recorded, and a
// scratch directory with small file helpers.
#pragma once

#include "helpers.h"
#include "log/ilog.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::string ReadBytes(const std::string& path) {
    // Read in bulk, not a character at a time: the tests read files of tens of MB.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// The log as saved to a file.
inline std::string SavedText(ILog& log, const ScratchDirectory& scratch) {
    const std::string path = scratch.File("saved-for-inspection.xml");
    log.Save(FromUtf8(path));
    return ReadBytes(path);
}

} // namespace jotwick::testing
