// Where a command writes what it makes: a file named with -o, replaced
// atomically once all is written, or standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jotwick::tool {

class Output {
public:
    // Standard output when `path` is empty; otherwise a replacement of the
    // file `path` (raises jotwick::Error when it cannot be made).
    explicit Output(const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The text being made; Write() hands it on when it has grown.
    std::string& Buffer() { return m_buffer; }
    // Hands on the buffer once it holds more than a few hundred kilobytes.
    void Write() {
        if (m_buffer.size() >= kChunk) Flush();
    }
    // Writes the rest and puts the file in place; raises jotwick::Error on failure.
    void Commit();

    // Bytes written so far.
    std::uint64_t Written() const { return m_written; }

private:
    static constexpr std::size_t kChunk = 1 << 19;
    void Flush();

    struct File;
    std::unique_ptr<File> m_file; // none for standard output
    std::string m_buffer;
    std::uint64_t m_written = 0;
};

} // namespace jotwick::tool
